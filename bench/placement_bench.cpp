// Places a generated tree of 5,000 files (about 500 MB) with the engine's file placement and with a plain
// CopyFileW loop in the same process, alternating and repeated, and prints the median times and their ratio.
// The engine is measured twice: with one install item per file, and with one recursive wildcard item (how real
// definitions ship big trees). The engine logs every file to its install log; that stays in the measured cost.
//
// Run: wine placement_bench.exe <data folder>
//        generates <data folder>\dist (the payload under "payload", a KWBset.dat installing it with one recursive
//        wildcard line) unless it is there already, then measures.
//      wine placement_bench.exe --generate <data folder>
//      wine placement_bench.exe --profile <data folder>
//        one engine placement of each kind with its file-system calls and clock readings timed by kind.
//      wine placement_bench.exe --whole-run <Setup.exe> <distribution folder> [rounds]
//        times a whole very silent Setup.exe run (process start to exit) against the CopyFileW loop.
//      wine placement_bench.exe --profile-run <Setup.exe> <distribution folder>
//        one whole very silent run inside this process with its calls timed by kind.
//      wine placement_bench.exe --whole-runs <Setup.exe> <data folder>
//        whole runs on the big tree and on a tree a tenth of its size (each with one recursive wildcard line),
//        and on the big tree with one line per file, against the CopyFileW loop; the peak working set of
//        Setup.exe. Exits non-zero when a run failed or did not place every file.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_placement.h"
#include "foundation/encoding.h"
#include "run/end_setup.h"
#include "run/setup.h"
#include "run/ui.h"
#include "startup/startup.h"

namespace {

// The shape of a generated tree: mostly small files, some medium ones, a few large ones and real executables.
struct Shape {
    int Files;
    int Large;   // LargeLow to LargeHigh bytes
    int Medium;  // 256 KB to 1.25 MB
    int Pe;      // real executables with version resources
    std::uint64_t LargeLow, LargeHigh;
};
// About 500 MB, and a tenth of it with the same mix.
constexpr Shape kBigTree{5000, 6, 400, 20, 15ull << 20, 35ull << 20};
constexpr Shape kSmallTree{500, 1, 40, 2, 8ull << 20, 12ull << 20};
constexpr int kRounds = 5;
// The small tree's whole runs take a fraction of a second, where the machine's own noise moves a median of five
// by a tenth of the ratio from one benchmark run to the next: it gets more rounds, which cost little.
constexpr int kSmallTreeRounds = 15;
constexpr double kTargetRatio = 1.15;
constexpr const wchar_t* kProduct = L"Bench Product";
constexpr DWORD kWholeRunTimeoutMs = 30 * 60 * 1000;
constexpr DWORD kMemorySampleMs = 50;

class SilentUi : public ui::Ui {
public:
    ui::Answer ShowMessage(const ui::MessageRequest&) override { return ui::Answer::Ok; }
};

// splitmix64: the same tree on every computer.
struct Random {
    std::uint64_t State;
    std::uint64_t Next() {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Next() % (high - low + 1); }
};

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool IsFolder(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    std::wstring full = n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : path;
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

// The folders (relative, parents first) and files (relative) below a root.
struct Tree {
    std::vector<std::wstring> Folders;
    std::vector<std::wstring> Files;
};

void ListInto(const std::wstring& root, const std::wstring& relative, Tree& tree) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + relative + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subfolders;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            subfolders.push_back(relative + L"\\" + name);
        else
            tree.Files.push_back(relative + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& folder : subfolders) {
        tree.Folders.push_back(folder);
        ListInto(root, folder, tree);
    }
}

Tree ListTree(const std::wstring& root) {
    Tree tree;
    ListInto(root, L"", tree);
    return tree;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// A file of pseudo-random bytes: deterministic, and no file system can shrink it.
bool WriteGenerated(const std::wstring& path, std::uint64_t size, std::uint64_t seed) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Random random{seed};
    std::vector<std::uint64_t> chunk(1 << 17);  // 1 MB
    bool ok = true;
    for (std::uint64_t left = size; left > 0 && ok;) {
        for (auto& word : chunk) word = random.Next();
        DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(left, chunk.size() * 8));
        DWORD written = 0;
        ok = WriteFile(file, chunk.data(), part, &written, nullptr) && written == part;
        left -= part;
    }
    CloseHandle(file);
    return ok;
}

// Executables with version resources: the test fixtures beside this program when they were built, else system
// libraries (real PE files with versions too).
std::vector<std::wstring> VersionedSources() {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring bin = ParentOf(module);
    std::vector<std::wstring> found;
    for (const wchar_t* name : {L"versioned_version_a.exe", L"versioned_version_b.exe"})
        if (GetFileAttributesW((bin + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            found.push_back(bin + L"\\" + name);
    if (found.size() == 2) return found;
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return {std::wstring(system) + L"\\kernel32.dll", std::wstring(system) + L"\\user32.dll"};
}

std::string Utf8Definition() {
    const char* lines[] = {"<PROGRAMINFO>",
                           "NAME:Bench Product",
                           "VERSION:1.0",
                           "TYPE:APPLICATION",
                           "</PROGRAMINFO>",
                           "<INSTALL>",
                           "payload\\*.*<RECURSIVE><TO><PROGRAMFOLDER>",
                           "</INSTALL>"};
    std::string text = "\xEF\xBB\xBF";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// The distribution folder: the payload under "payload" and a definition installing it with one recursive line.
bool Generate(const std::wstring& dist, const Shape& shape = kBigTree) {
    const std::wstring payload = dist + L"\\payload";
    if (IsFolder(payload) && ListTree(payload).Files.size() == static_cast<std::size_t>(shape.Files) &&
        GetFileAttributesW((dist + L"\\KWBset.dat").c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::printf("payload present: %ls\n", payload.c_str());
        return true;
    }
    RemoveTree(payload);
    CreateDirectoryW(ParentOf(dist).c_str(), nullptr);
    CreateDirectoryW(dist.c_str(), nullptr);
    CreateDirectoryW(payload.c_str(), nullptr);

    // A dozen top folders with two subfolders each, beside files in the payload folder itself.
    std::vector<std::wstring> folders{L""};
    for (int top = 0; top < 12; ++top) {
        wchar_t name[32];
        swprintf(name, 32, L"\\part%02d", top);
        folders.push_back(name);
        folders.push_back(std::wstring(name) + L"\\assets");
        folders.push_back(std::wstring(name) + L"\\modules");
    }
    for (const auto& folder : folders)
        if (!folder.empty()) CreateDirectoryW((payload + folder).c_str(), nullptr);

    enum Kind { Small, Medium, Large, Pe };
    std::vector<Kind> kinds(static_cast<std::size_t>(shape.Files), Small);
    std::fill_n(kinds.begin(), shape.Large, Large);
    std::fill_n(kinds.begin() + shape.Large, shape.Medium, Medium);
    std::fill_n(kinds.begin() + shape.Large + shape.Medium, shape.Pe, Pe);
    Random random{20240501};
    for (std::size_t i = kinds.size() - 1; i > 0; --i) std::swap(kinds[i], kinds[random.Next() % (i + 1)]);

    const std::vector<std::wstring> versioned = VersionedSources();
    const wchar_t* smallExtensions[] = {L"dat", L"txt", L"xml", L"ini", L"json", L"png"};
    std::uint64_t total = 0;
    int peIndex = 0;
    for (int i = 0; i < shape.Files; ++i) {
        const std::wstring folder = payload + folders[(static_cast<std::size_t>(i) * 7) % folders.size()];
        wchar_t name[64];
        std::uint64_t size = 0;
        switch (kinds[i]) {
            case Small:
                swprintf(name, 64, L"item%04d.%ls", i, smallExtensions[i % 6]);
                size = random.Between(1024, 16 * 1024);
                break;
            case Medium:
                swprintf(name, 64, L"data%04d.bin", i);
                size = random.Between(256 * 1024, 1280 * 1024);
                break;
            case Large:
                swprintf(name, 64, L"archive%04d.pak", i);
                size = random.Between(shape.LargeLow, shape.LargeHigh);
                break;
            case Pe: swprintf(name, 64, peIndex % 2 == 0 ? L"tool%04d.exe" : L"library%04d.dll", i); break;
        }
        const std::wstring path = folder + L"\\" + name;
        if (kinds[i] == Pe) {
            if (!CopyFileW(versioned[peIndex++ % versioned.size()].c_str(), path.c_str(), FALSE)) {
                std::printf("cannot copy a versioned file to %ls\n", path.c_str());
                return false;
            }
            continue;
        }
        if (!WriteGenerated(path, size, 1000003ull * static_cast<std::uint64_t>(i + 1))) {
            std::printf("cannot write %ls\n", path.c_str());
            return false;
        }
        total += size;
    }
    if (!WriteBytes(dist + L"\\KWBset.dat", Utf8Definition()) ||
        !WriteBytes(dist + L"\\bp-kwbsetflag.dat", "use KWBset.dat\r\n"))
        return false;
    std::printf("generated %d files (%.0f MB, versioned files from %ls) in %ls\n", shape.Files,
                static_cast<double>(total) / 1048576.0, versioned[0].c_str(), payload.c_str());
    return true;
}

// The baseline: the folders, then CopyFileW for every file. Seconds, or -1 when a copy failed.
double CopyLoop(const std::wstring& from, const std::wstring& to, const Tree& tree) {
    const double start = Now();
    CreateDirectoryW(to.c_str(), nullptr);
    for (const auto& folder : tree.Folders) CreateDirectoryW((to + folder).c_str(), nullptr);
    for (const auto& file : tree.Files)
        if (!CopyFileW((from + file).c_str(), (to + file).c_str(), FALSE)) return -1;
    return Now() - start;
}

enum class Variant { PerFileItems, RecursiveWildcard };

// One engine placement into a fresh program folder; the time covers InstallFiles only.
double EnginePlacement(const std::wstring& data, const std::wstring& dist, const Tree& tree, Variant variant,
                       platform::Platform system = {}) {
    const std::wstring work = data + L"\\engine";
    const std::wstring program = work + L"\\Programs\\" + kProduct;
    for (const wchar_t* folder : {L"", L"\\Programs", L"\\System32", L"\\Fonts", L"\\temp"})
        CreateDirectoryW((work + folder).c_str(), nullptr);
    CreateDirectoryW(program.c_str(), nullptr);

    SilentUi silent;
    run::Setup setup(silent, system);
    auto& run = setup.Run;
    setup.Files.LongPathsOn = true;
    setup.Files.PlainFormForCallersThatAsk = true;
    run.DistributionFolder = dist;
    run.ProgramFolder = program;
    run.SystemFolder = work + L"\\System32";
    run.FontsFolder = work + L"\\Fonts";
    run.TempFolder = work + L"\\temp";
    run.Is64BitWindows = true;
    run.InstallScope = run::InstallScope::Machine;
    run.DefinedType = run::InstallType::Application;
    run.RunMode = run::InstallType::Application;
    run.DefinitionEncoding = foundation::codepage::Utf16Le;
    run.Mode = run::DisplayMode::VerySilent;
    setup.Settings.Name = kProduct;
    setup.Settings.InstallAs64Bit = false;

    const std::wstring logPath = work + L"\\temp\\install.log";
    const int number = setup.Files.FreeFileNumber();
    if (!setup.Files.OpenForOutput(logPath, number, foundation::codepage::Utf16Le, true)) return -1;
    setup.Log.LogHandle = number;
    setup.Log.LogPath = logPath;

    auto item = [](std::wstring source, std::wstring target) {
        definition::FileItem file;
        file.SourcePath = std::move(source);
        file.TargetPath = std::move(target);
        file.ErrorMode = 1;
        return file;
    };
    if (variant == Variant::PerFileItems) {
        setup.Items.Files.reserve(tree.Files.size());
        for (const auto& file : tree.Files)
            setup.Items.Files.push_back(item(dist + L"\\payload" + file, program + file));
    } else {
        setup.Items.Files.push_back(item(dist + L"\\payload\\*.*<RECURSIVE>", program + L"\\*.*"));
    }

    const double start = Now();
    try {
        engine::InstallFiles(setup);
    } catch (const run::SetupEnded& ended) {
        std::printf("  the engine ended the run with exit code %u\n", static_cast<unsigned>(ended.ExitCode));
        return -1;
    }
    const double seconds = Now() - start;
    if (run.InstallAborted || run.ExitCode != 0) {
        std::printf("  the engine's placement stopped (exit code %u)\n", static_cast<unsigned>(run.ExitCode));
        return -1;
    }
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void PrintRatio(const char* what, double engine, double copy) {
    const double ratio = engine / copy;
    std::printf("placement %s: engine %.2f s, CopyFileW %.2f s, ratio %.2f (target %.2f: %s)\n", what, engine, copy,
                ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "ABOVE");
}

int Measure(const std::wstring& data) {
    const std::wstring dist = data + L"\\dist";
    if (!Generate(dist)) return 2;
    const Tree tree = ListTree(dist + L"\\payload");
    const std::wstring copyTarget = data + L"\\copy";
    const std::wstring engineWork = data + L"\\engine";
    RemoveTree(copyTarget);
    RemoveTree(engineWork);

    const char* names[] = {"CopyFileW loop", "engine, per-file items", "engine, recursive wildcard item"};
    std::vector<int> order{0, 1, 2};
    std::vector<std::vector<double>> times(3);
    for (int round = 0; round < kRounds; ++round) {
        for (int which : order) {
            double seconds = -1;
            if (which == 0) {
                seconds = CopyLoop(dist + L"\\payload", copyTarget, tree);
                RemoveTree(copyTarget);
            } else {
                platform::Platform system;
                seconds = EnginePlacement(data, dist, tree,
                                          which == 2 ? Variant::RecursiveWildcard : Variant::PerFileItems, system);
                RemoveTree(engineWork);
            }
            times[which].push_back(seconds);
            std::printf("round %d: %s %.2f s\n", round + 1, names[which], seconds);
            std::fflush(stdout);
            if (seconds < 0) return 1;
        }
        // Alternating order, so that no side always runs on a warmer or a more loaded system.
        std::reverse(order.begin(), order.end());
    }
    const double copy = Median(times[0]);
    PrintRatio("per-file items", Median(times[1]), copy);
    PrintRatio("recursive wildcard item", Median(times[2]), copy);
    return 0;
}

// One very silent Setup.exe run from process start to exit: seconds (or -1), its exit code and the peak
// working set seen while it ran (sampled, since a process that ended reports nothing on every system).
double RunSetup(const std::wstring& engine, const std::wstring& dist, const std::wstring& definition,
                const std::wstring& program, DWORD& exitCode, std::uint64_t& peakBytes) {
    std::wstring commandLine =
        L"\"" + engine + L"\" \"" + dist + L"\\" + definition + L"\" /VERYSILENT /D=\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double start = Now();
    if (!CreateProcessW(engine.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dist.c_str(), &si,
                        &pi)) {
        std::printf("cannot start %ls (error %lu)\n", engine.c_str(), GetLastError());
        return -1;
    }
    CloseHandle(pi.hThread);
    bool ended = false;
    for (DWORD waited = 0; !ended && waited < kWholeRunTimeoutMs; waited += kMemorySampleMs) {
        ended = WaitForSingleObject(pi.hProcess, kMemorySampleMs) == WAIT_OBJECT_0;
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (!ended && K32GetProcessMemoryInfo(pi.hProcess, &memory, sizeof memory))
            peakBytes = std::max<std::uint64_t>(peakBytes, memory.PeakWorkingSetSize);
    }
    const double seconds = Now() - start;
    if (!ended) TerminateProcess(pi.hProcess, 0xFFFFFFFF);
    exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    return ended ? seconds : -1;
}

// The payload files missing from the program folder or placed with another size.
std::size_t MissingFiles(const std::wstring& payload, const std::wstring& program, const Tree& tree) {
    std::size_t missing = 0;
    for (const auto& file : tree.Files) {
        WIN32_FILE_ATTRIBUTE_DATA source{}, placed{};
        if (!GetFileAttributesExW((program + file).c_str(), GetFileExInfoStandard, &placed) ||
            !GetFileAttributesExW((payload + file).c_str(), GetFileExInfoStandard, &source) ||
            source.nFileSizeLow != placed.nFileSizeLow || source.nFileSizeHigh != placed.nFileSizeHigh)
            ++missing;
    }
    return missing;
}

struct WholeRunResult {
    bool Complete = false;  // every run ended with exit code 0 and placed every file
    double Ratio = -1;
    std::uint64_t PeakBytes = 0;
};

// Whole very silent runs on one distribution folder against the CopyFileW loop over its payload: a warm-up
// pair, then paired rounds in alternating order, the median of each side.
WholeRunResult WholeRun(const std::wstring& engine, const std::wstring& distribution, const std::wstring& definition,
                        const char* what, int rounds = kRounds) {
    WholeRunResult result;
    const std::wstring dist = FullPath(distribution);
    const std::wstring payload = dist + L"\\payload";
    const Tree tree = ListTree(payload);
    if (tree.Files.empty()) {
        std::printf("no payload under %ls (generate it with --generate)\n", payload.c_str());
        return result;
    }
    // The targets sit beside the distribution folder; the program folder holds the product's name so that the
    // engine may overwrite in it, as a real program folder does.
    const std::wstring copyTarget = dist + L"-copy";
    const std::wstring installRoot = dist + L"-install";
    const std::wstring program = installRoot + L"\\" + kProduct;
    RemoveTree(copyTarget);
    RemoveTree(installRoot);

    std::vector<double> copies, runs;
    bool complete = true;
    for (int round = 0; round <= rounds; ++round) {
        const bool warmUp = round == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                const double seconds = CopyLoop(payload, copyTarget, tree);
                RemoveTree(copyTarget);
                if (!warmUp) copies.push_back(seconds);
                std::printf("%s, %s: CopyFileW loop %.2f s\n", what, warmUp ? "warm-up" : "round", seconds);
            } else {
                CreateDirectoryW(installRoot.c_str(), nullptr);
                DWORD exitCode = 0;
                const double seconds =
                    RunSetup(FullPath(engine), dist, definition, program, exitCode, result.PeakBytes);
                const std::size_t missing = MissingFiles(payload, program, tree);
                RemoveTree(installRoot);
                if (exitCode != 0 || missing != 0 || seconds < 0) complete = false;
                if (!warmUp) runs.push_back(seconds);
                std::printf("%s, %s: Setup.exe /VERYSILENT %.2f s, exit code %lu, %zu of %zu files not placed\n", what,
                            warmUp ? "warm-up" : "round", seconds, exitCode, missing, tree.Files.size());
            }
            std::fflush(stdout);
        }
    }
    const double copy = Median(copies);
    const double whole = Median(runs);
    if (whole < 0 || copy < 0) complete = false;
    result.Complete = complete;
    result.Ratio = whole / copy;
    std::printf("%s: whole very silent run %.2f s, CopyFileW loop %.2f s, ratio %.2f, peak working set %.1f MB%s\n",
                what, whole, copy, result.Ratio, static_cast<double>(result.PeakBytes) / 1048576.0,
                complete ? "" : " -- INCOMPLETE: a run failed or did not place every file");
    return result;
}

// A definition installing the same payload with one single-file line per file.
bool WritePerFileDefinition(const std::wstring& dist, const std::wstring& name) {
    const Tree tree = ListTree(dist + L"\\payload");
    std::wstring text =
        L"<PROGRAMINFO>\r\nNAME:Bench Product\r\nVERSION:1.0\r\nTYPE:APPLICATION\r\n</PROGRAMINFO>\r\n"
        L"<INSTALL>\r\n";
    for (const auto& file : tree.Files) text += L"payload" + file + L"<TO><PROGRAMFOLDER>" + file + L"\r\n";
    text += L"</INSTALL>\r\n";
    bool encoded = true;
    const std::string bytes = foundation::EncodeText(text, foundation::codepage::Utf8, encoded);
    return !tree.Files.empty() && encoded && WriteBytes(dist + L"\\" + name, "\xEF\xBB\xBF" + bytes);
}

// The three whole-run figures: the big tree and the small one each with one recursive wildcard line, and the
// big tree with one line per file. Non-zero when any run failed or left a file out.
int WholeRuns(const std::wstring& engine, const std::wstring& data) {
    const std::wstring big = data + L"\\dist", small = data + L"\\dist-small";
    const wchar_t* perFile = L"KWBset-files.dat";
    if (!Generate(big, kBigTree) || !Generate(small, kSmallTree) || !WritePerFileDefinition(big, perFile)) return 2;
    // The engine takes a definition named on its command line only by the name "KWBset.dat": the definition
    // with a line per file stands in for the wildcard one during its runs.
    const std::wstring wildcard = big + L"\\KWBset.dat", kept = big + L"\\KWBset-wildcard.dat";
    auto swap = [&](const std::wstring& from, const std::wstring& to) {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    };
    const WholeRunResult wildcardBig = WholeRun(engine, big, L"KWBset.dat", "big tree, one recursive wildcard line");
    const WholeRunResult wildcardSmall =
        WholeRun(engine, small, L"KWBset.dat", "small tree, one recursive wildcard line", kSmallTreeRounds);
    WholeRunResult lines;
    if (swap(wildcard, kept) && swap(big + L"\\" + perFile, wildcard)) {
        lines = WholeRun(engine, big, L"KWBset.dat", "big tree, one line per file");
        swap(wildcard, big + L"\\" + perFile);
    }
    swap(kept, wildcard);
    const WholeRunResult results[] = {wildcardBig, wildcardSmall, lines};
    std::printf(
        "whole runs against the CopyFileW loop: big tree %.2f (target at most 1.0), small tree %.2f (at most "
        "1.3), per-file lines %.2f (%+.0f%% against the wildcard line; within 10%%)\n",
        results[0].Ratio, results[1].Ratio, results[2].Ratio, (results[2].Ratio / results[0].Ratio - 1) * 100);
    std::uint64_t peak = 0;
    for (const auto& r : results) peak = std::max(peak, r.PeakBytes);
    std::printf("peak working set of Setup.exe: %.1f MB (target under 64 MB)\n", static_cast<double>(peak) / 1048576.0);
    for (const auto& r : results)
        if (!r.Complete) return 1;
    return 0;
}

// The engine's file-system calls and clock readings, each kind timed and counted: where placement time goes.
// The engine's copy workers call the file system beside its loop: the tally takes one call at a time. Calls made
// at the same time count in full each, so the kinds can add up to more than the run took.
struct CallTimes {
    std::vector<std::pair<const char*, std::pair<double, long>>> Kinds;
    std::mutex Mutex;
    void Add(const char* kind, double seconds) {
        std::lock_guard lock(Mutex);
        for (auto& [name, total] : Kinds)
            if (name == kind) {
                total.first += seconds;
                ++total.second;
                return;
            }
        Kinds.push_back({kind, {seconds, 1}});
    }
};

template <typename Call>
auto Timed(CallTimes& times, const char* kind, Call&& call) {
    struct Stop {
        CallTimes& Times;
        const char* Kind;
        double Start;
        ~Stop() { Times.Add(Kind, Now() - Start); }
    } stop{times, kind, Now()};
    return call();
}

class TimingFiles : public platform::Files {
public:
    explicit TimingFiles(CallTimes& times) : times_(times) {}
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        const char* kind =
            access == platform::FileAccess::Read ? "Open for reading (CreateFileW)" : "Open for writing (CreateFileW)";
        return Timed(times_, kind, [&] { return Files::Open(path, access, create, error); });
    }
    platform::Status Read(platform::FileHandle f, void* b, std::uint32_t n, std::uint32_t& r) override {
        return Timed(times_, "Read", [&] { return Files::Read(f, b, n, r); });
    }
    platform::Status Write(platform::FileHandle f, const void* d, std::uint32_t n) override {
        return Timed(times_, "Write (log lines)", [&] { return Files::Write(f, d, n); });
    }
    void Close(platform::FileHandle f) override {
        Timed(times_, "Close", [&] { Files::Close(f); });
    }
    std::int64_t Size(platform::FileHandle f) override {
        return Timed(times_, "Size of an open file", [&] { return Files::Size(f); });
    }
    bool EntrySize(const std::wstring& p, std::int64_t& size) override {
        return Timed(times_, "EntrySize (GetFileAttributesExW)", [&] { return Files::EntrySize(p, size); });
    }
    std::uint32_t GetAttributes(const std::wstring& p, platform::Status& e) override {
        return Timed(times_, "GetAttributes", [&] {
            std::uint32_t a = Files::GetAttributes(p, e);
            if (a == platform::attr::Invalid) {
                times_.Add("  of which: missing paths", 0);
                if (Missing.size() < 12) Missing.push_back(p);
            }
            return a;
        });
    }
    platform::Status SetAttributes(const std::wstring& p, std::uint32_t a) override {
        return Timed(times_, "SetAttributes", [&] { return Files::SetAttributes(p, a); });
    }
    platform::Status CreateFolder(const std::wstring& p) override {
        return Timed(times_, "CreateFolder", [&] { return Files::CreateFolder(p); });
    }
    platform::Status Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) override {
        return Timed(times_, "Copy (CopyFileW)", [&] { return Files::Copy(from, to, failIfExists); });
    }
    platform::Status Find(const std::wstring& pattern, std::vector<platform::FoundEntry>& entries) override {
        return Timed(times_, "Find (FindFirstFileW)", [&] { return Files::Find(pattern, entries); });
    }
    platform::Status Delete(const std::wstring& p) override {
        return Timed(times_, "Delete", [&] { return Files::Delete(p); });
    }
    platform::Status Move(const std::wstring& from, const std::wstring& to, std::uint32_t flags) override {
        return Timed(times_, "Move (MoveFileExW)", [&] { return Files::Move(from, to, flags); });
    }
    platform::Status ShellMove(const std::wstring& from, const std::wstring& to) override {
        return Timed(times_, "ShellMove (SHFileOperationW)", [&] { return Files::ShellMove(from, to); });
    }
    platform::Status Flush(platform::FileHandle f) override {
        return Timed(times_, "Flush (FlushFileBuffers)", [&] { return Files::Flush(f); });
    }
    // A whole run in this process takes the engine's name and folder from the Setup.exe it stands for.
    std::wstring ModuleFileName() override { return Module.empty() ? Files::ModuleFileName() : Module; }
    std::wstring Module;
    std::vector<std::wstring> Missing;

private:
    CallTimes& times_;
};

class TimingClock : public platform::Clock {
public:
    explicit TimingClock(CallTimes& times) : times_(times) {}
    std::wstring NowText() override {
        return Timed(times_, "clock NowText (log time stamps)", [&] { return Clock::NowText(); });
    }

private:
    CallTimes& times_;
};

// One engine placement of each kind with every file-system call and clock reading timed.
int Profile(const std::wstring& data) {
    const std::wstring dist = data + L"\\dist";
    if (!Generate(dist)) return 2;
    const Tree tree = ListTree(dist + L"\\payload");
    const std::wstring engineWork = data + L"\\engine";
    RemoveTree(engineWork);
    for (Variant variant : {Variant::PerFileItems, Variant::RecursiveWildcard}) {
        CallTimes times;
        TimingFiles files(times);
        TimingClock clock(times);
        platform::Platform system;
        system.files = &files;
        system.clock = &clock;
        const double seconds = EnginePlacement(data, dist, tree, variant, system);
        RemoveTree(engineWork);
        std::printf("engine, %s: %.2f s\n",
                    variant == Variant::PerFileItems ? "per-file items" : "recursive wildcard item", seconds);
        double calls = 0;
        for (const auto& [kind, total] : times.Kinds) {
            if (kind[0] != ' ') calls += total.first;
            std::printf("  %-40s %7ld calls %8.3f s %8.1f us each\n", kind, total.second, total.first,
                        total.first * 1e6 / static_cast<double>(total.second));
        }
        std::printf("  %-40s               %8.3f s\n", "everything else (the engine's own work)", seconds - calls);
    }
    return 0;
}

class TimingRegistry : public platform::Registry {
public:
    explicit TimingRegistry(CallTimes& times) : times_(times) {}
    bool KeyExists(platform::Hive h, const std::wstring& p, platform::View v) override {
        return Timed(times_, kKind, [&] { return Registry::KeyExists(h, p, v); });
    }
    platform::Status CreateKey(platform::Hive h, const std::wstring& p, platform::View v) override {
        return Timed(times_, kKind, [&] { return Registry::CreateKey(h, p, v); });
    }
    platform::Status SetString(platform::Hive h, const std::wstring& p, platform::View v, const std::wstring& n,
                               const std::wstring& value) override {
        return Timed(times_, kKind, [&] { return Registry::SetString(h, p, v, n, value); });
    }
    platform::Status SetDword(platform::Hive h, const std::wstring& p, platform::View v, const std::wstring& n,
                              std::uint32_t value) override {
        return Timed(times_, kKind, [&] { return Registry::SetDword(h, p, v, n, value); });
    }
    platform::Status GetString(platform::Hive h, const std::wstring& p, platform::View v, const std::wstring& n,
                               std::wstring& value) override {
        return Timed(times_, kKind, [&] { return Registry::GetString(h, p, v, n, value); });
    }
    platform::Status OpenKeyHandle(const platform::KeyRoot& r, const std::wstring& p, platform::View v, std::uint32_t a,
                                   platform::OwnedKey& k) override {
        return Timed(times_, kKind, [&] { return Registry::OpenKeyHandle(r, p, v, a, k); });
    }
    platform::Status CreateKeyHandle(const platform::KeyRoot& r, const std::wstring& p, platform::View v,
                                     std::uint32_t a, platform::OwnedKey& k) override {
        return Timed(times_, kKind, [&] { return Registry::CreateKeyHandle(r, p, v, a, k); });
    }
    platform::Status ReadValue(platform::KeyHandle k, const std::wstring& n, platform::RawValue& value) override {
        return Timed(times_, kKind, [&] { return Registry::ReadValue(k, n, value); });
    }
    platform::Status WriteValue(platform::KeyHandle k, const std::wstring& n,
                                const platform::RawValue& value) override {
        return Timed(times_, kKind, [&] { return Registry::WriteValue(k, n, value); });
    }

private:
    static constexpr const char* kKind = "registry calls";
    CallTimes& times_;
};

// The command line of a whole very silent run, and the programs it starts timed.
class TimingProcesses : public platform::Processes {
public:
    TimingProcesses(CallTimes& times, std::wstring commandLine) : times_(times), commandLine_(std::move(commandLine)) {}
    std::wstring CommandLine() override { return commandLine_; }
    platform::Status RunHiddenAndWait(const std::wstring& program, const std::wstring& arguments,
                                      std::uint32_t& exitCode) override {
        return Timed(times_, "programs run and waited for",
                     [&] { return Processes::RunHiddenAndWait(program, arguments, exitCode); });
    }
    void Pause(std::uint32_t milliseconds) override {
        Timed(times_, "pauses (Sleep)", [&] { Processes::Pause(milliseconds); });
    }
    EntryPointRun RunLibraryEntryPoint(const std::wstring& library, const char* entryPoint,
                                       std::uint32_t timeoutMs) override {
        return Timed(times_, "library entry points run",
                     [&] { return Processes::RunLibraryEntryPoint(library, entryPoint, timeoutMs); });
    }
    platform::WaitOutcome Wait(platform::ProcessHandle process, std::uint32_t milliseconds) override {
        return Timed(times_, "waits for programs", [&] { return Processes::Wait(process, milliseconds); });
    }
    platform::Status List(bool withPaths, std::vector<platform::RunningProcess>& processes) override {
        return Timed(times_, "process list", [&] { return Processes::List(withPaths, processes); });
    }

private:
    CallTimes& times_;
    std::wstring commandLine_;
};

// The engine's own resources (its language table, its companions) come from the Setup.exe the run stands for.
class EngineResources : public platform::Resources {
public:
    explicit EngineResources(std::wstring engine) : engine_(std::move(engine)) {}
    std::optional<std::vector<std::uint8_t>> ReadOwn(std::uint16_t type, std::uint16_t id) override {
        return ReadOther(engine_, type, id);
    }
    std::optional<std::vector<std::uint8_t>> ReadOwnNamed(const std::wstring& type, std::uint16_t id) override {
        HMODULE module =
            LoadLibraryExW(engine_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type.c_str())) {
            const DWORD size = SizeofResource(module, found);
            if (HGLOBAL loaded = LoadResource(module, found)) {
                const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
                if (data) bytes.emplace(data, data + size);
            }
        }
        FreeLibrary(module);
        return bytes;
    }

private:
    std::wstring engine_;
};

void PrintTimes(const CallTimes& times, double seconds) {
    double calls = 0;
    for (const auto& [kind, total] : times.Kinds) {
        if (kind[0] != ' ') calls += total.first;
        std::printf("  %-40s %7ld calls %8.3f s %8.1f us each\n", kind, total.second, total.first,
                    total.first * 1e6 / static_cast<double>(total.second));
    }
    std::printf("  %-40s               %8.3f s\n", "everything else (the engine's own work)", seconds - calls);
}

// A whole very silent run of the engine inside this process (start-up, every install phase, the exit routine)
// with its file-system, clock, registry and process calls timed by kind: where a user's waiting goes, apart
// from starting and ending the process.
int ProfileRun(const std::wstring& engine, const std::wstring& distribution) {
    const std::wstring dist = FullPath(distribution);
    const std::wstring installRoot = dist + L"-install";
    const std::wstring program = installRoot + L"\\" + kProduct;
    RemoveTree(installRoot);
    CreateDirectoryW(installRoot.c_str(), nullptr);
    SetCurrentDirectoryW(dist.c_str());
    CallTimes times;
    TimingFiles files(times);
    files.Module = FullPath(engine);
    TimingClock clock(times);
    TimingRegistry registry(times);
    TimingProcesses processes(
        times, L"\"" + files.Module + L"\" \"" + dist + L"\\KWBset.dat\" /VERYSILENT /D=\"" + program + L"\"");
    EngineResources resources(files.Module);
    platform::Platform system;
    system.files = &files;
    system.clock = &clock;
    system.registry = &registry;
    system.resources = &resources;
    system.processes = &processes;
    SilentUi silent;
    run::Setup setup(silent, system);
    std::uint32_t exitCode = 0xFFFFFFFF;
    const double start = Now();
    try {
        startup::StartSetup(setup);
        run::EndSetup(setup);
    } catch (const run::SetupEnded& ended) {
        exitCode = ended.ExitCode;
    }
    const double seconds = Now() - start;
    const std::size_t placed = IsFolder(program) ? ListTree(program).Files.size() : 0;
    RemoveTree(installRoot);
    std::printf("whole very silent run in this process: %.2f s, exit code %u, %zu files in the program folder\n",
                seconds, exitCode, placed);
    PrintTimes(times, seconds);
    for (const auto& path : files.Missing) std::printf("  a missing path asked for: %ls\n", path.c_str());
    return exitCode == 0 ? 0 : 1;
}

// Windows always has a desktop. Under Wine the first program that needs one (a very silent run does: its
// language check asks for a screen device context) starts it, and it ends with the last program that holds it:
// the benchmark holds it with a window that is never shown, so that no engine run pays for that start.
class DesktopHold {
public:
    DesktopHold() : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) {}
    ~DesktopHold() {
        if (window_) DestroyWindow(window_);
    }
    DesktopHold(const DesktopHold&) = delete;
    DesktopHold& operator=(const DesktopHold&) = delete;

private:
    HWND window_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const DesktopHold desktop;
    if ((argc == 4 || argc == 5) && mode == L"--whole-run") {
        const int rounds = argc == 5 ? std::max(kRounds, _wtoi(argv[4])) : kRounds;
        return WholeRun(argv[2], argv[3], L"KWBset.dat", "whole run", rounds).Complete ? 0 : 1;
    }
    if (argc == 4 && mode == L"--whole-runs") return WholeRuns(argv[2], FullPath(argv[3]));
    if (argc == 3 && mode == L"--profile") return Profile(FullPath(argv[2]));
    if (argc == 4 && mode == L"--profile-run") return ProfileRun(argv[2], argv[3]);
    if (argc == 3 && mode == L"--generate") return Generate(FullPath(argv[2]) + L"\\dist") ? 0 : 2;
    if (argc == 2 && mode.rfind(L"--", 0) != 0) return Measure(FullPath(argv[1]));
    std::printf(
        "usage: placement_bench <data folder>\n"
        "       placement_bench --profile <data folder>\n"
        "       placement_bench --generate <data folder>\n"
        "       placement_bench --whole-run <Setup.exe> <distribution folder> [rounds, at least 5]\n"
        "       placement_bench --whole-runs <Setup.exe> <data folder>\n"
        "       placement_bench --profile-run <Setup.exe> <distribution folder>\n");
    return 2;
}
