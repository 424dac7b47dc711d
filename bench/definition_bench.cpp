// Loads generated setup definitions of 3,000 and 30,000 lines (nearly all of them file items) through the
// definition container and both key passes with the item parser, and prints the time ratio. Loading must grow
// linearly with the definition: the ratio must stay at most 12 (ten times the lines).
// Run: wine definition_bench.exe  (exit code 0 when the ratio holds, 1 when it does not)
//
// The figure that counts is the first load in a fresh process, which is how the engine loads its definition.
// Repeated loads in one process are printed too: there the small definition is served from warm memory while
// the large one gets fresh pages again every time, which measures the memory system rather than the loader.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "definition/definition_container.h"
#include "definition/key_reader.h"
#include "definition/scramble.h"
#include "foundation/encoding.h"
#include "run/end_setup.h"
#include "run/setup.h"
#include "run/ui.h"
#include "startup/windows_identification.h"

namespace {

constexpr int kSmallLines = 3000;
constexpr int kLargeLines = 30000;
constexpr double kMaxRatio = 12.0;
constexpr int kRounds = 7;

class SilentUi : public ui::Ui {
public:
    ui::Answer ShowMessage(const ui::MessageRequest&) override { return ui::Answer::Ok; }
};

// A definition of about the given number of lines with what real ones hold: sections, keys, item lines,
// conditional blocks for several Windows versions and an upgrade-files block.
std::wstring GenerateDefinition(int lines) {
    std::wstring text = L"<PROGRAMINFO>\r\nNAME:Benchmark Product\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n";
    int written = 6;
    for (int i = 0; written < lines - 8; ++i) {
        if (i % 40 == 0) {
            text +=
                (i % 80 == 0) ? L"IFCONDITION: OS-7, OS-81, OS-10SP19045\r\n" : L"IFCONDITION:OS-XPSP3,OS-2012R2\r\n";
            text += L"files\\conditional" + std::to_wstring(i) + L".dll<TO><PROGRAMFOLDER>\\bin<FLAGS>overwrite\r\n";
            text += L"/IFCONDITION\r\n";
            written += 3;
        } else {
            text += L"files\\folder" + std::to_wstring(i % 97) + L"\\file" + std::to_wstring(i) +
                    L".dat<TO><PROGRAMFOLDER>\\data\\folder" + std::to_wstring(i % 97) + L"\r\n";
            ++written;
        }
    }
    text += L"</INSTALL>\r\n<UPGRADEFILES>\r\nold\\a.dat<TO>new\\a.dat\r\n</UPGRADEFILES>\r\n";
    return text;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One load of the definition in the folder, timed in microseconds; -1 when loading failed.
long long TimeOneLoad(const std::wstring& folder, std::size_t& keptLines) {
    SilentUi silent;
    run::Setup setup(silent);
    setup.Run.DistributionFolder = folder;
    setup.Run.BuilderKeyPresent = true;  // use the file beside the engine
    startup::IdentifyWindows(setup);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!definition::ReadSetupDefinition(setup) ||
        definition::RunKeyPass(setup, setup.Run.DefinitionLines, definition::KeyPass::Startup).Stopped ||
        definition::RunKeyPass(setup, setup.Run.DefinitionLines, definition::KeyPass::LoadTime).Stopped)
        return -1;
    QueryPerformanceCounter(&end);
    keptLines = setup.Items.Files.size();
    return static_cast<long long>(Seconds(start, end) * 1e6);
}

void WriteDefinition(const std::wstring& folder, int lines) {
    bool ok = true;
    std::string stored = definition::ScrambleDefinition(
        foundation::ByteOrderMark(foundation::codepage::Utf16Le) +
        foundation::EncodeText(GenerateDefinition(lines), foundation::codepage::Utf16Le, ok));
    WriteFileBytes(folder + L"\\KWBset.dat", stored);
}

// The engine loads its definition once, at start-up, in a fresh process: each sample is such a first load in a
// child process of its own. The exit code carries the microseconds.
long long ColdLoadInChild(const std::wstring& folder) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --load \"" + folder + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0xFFFFFFFF ? -1 : static_cast<long long>(code);
}

struct Timing {
    double ColdMs = -1;  // median of first loads in fresh processes
    double WarmMs = -1;  // best of repeated loads in this process
    std::size_t Kept = 0;
};

Timing Measure(const std::wstring& folder, int lines) {
    WriteDefinition(folder, lines);
    Timing timing;
    std::vector<long long> cold;
    for (int i = 0; i < kRounds; ++i) cold.push_back(ColdLoadInChild(folder));
    std::sort(cold.begin(), cold.end());
    if (cold.front() >= 0) timing.ColdMs = static_cast<double>(cold[cold.size() / 2]) / 1000.0;
    long long best = -1;
    for (int i = 0; i < kRounds; ++i) {
        long long micros = TimeOneLoad(folder, timing.Kept);
        if (micros < 0) return timing;
        if (best < 0 || micros < best) best = micros;
    }
    timing.WarmMs = static_cast<double>(best) / 1000.0;
    return timing;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--load") {
        std::size_t kept = 0;
        long long micros = TimeOneLoad(argv[2], kept);
        return micros < 0 ? -1 : static_cast<int>(micros);
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"definition-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    Timing small = Measure(folder, kSmallLines);
    Timing large = Measure(folder, kLargeLines);
    DeleteFileW((folder + L"\\KWBset.dat").c_str());
    RemoveDirectoryW(folder.c_str());
    if (small.ColdMs <= 0 || large.ColdMs <= 0 || small.WarmMs <= 0 || large.WarmMs <= 0) {
        std::printf("definition_bench: loading failed\n");
        return 1;
    }
    double ratio = large.ColdMs / small.ColdMs;
    for (const auto& [lines, timing] : {std::pair{kSmallLines, small}, std::pair{kLargeLines, large}})
        std::printf(
            "%6d lines (%zu file items): first load in a fresh process %.2f ms (median of %d), "
            "repeated in one process %.2f ms (best of %d)\n",
            lines, timing.Kept, timing.ColdMs, kRounds, timing.WarmMs, kRounds);
    std::printf("repeated-load ratio %.2f (for information: the small definition stays in warm memory)\n",
                large.WarmMs / small.WarmMs);
    std::printf("ratio %.2f (limit %.0f): %s\n", ratio, kMaxRatio, ratio <= kMaxRatio ? "linear" : "TOO SLOW");
    return ratio <= kMaxRatio ? 0 : 1;
}
