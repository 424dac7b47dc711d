// The uninstaller that Setup.exe carries as its resource 10/5: a program of the engine's own architecture with
// a version resource, started the way the system's list of installed programs and the engine start it.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

std::string ResourceBytes(const std::wstring& module, WORD type, WORD id) {
    HMODULE loaded = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!loaded) return {};
    std::string bytes;
    if (HRSRC found = FindResourceW(loaded, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type))) {
        HGLOBAL data = LoadResource(loaded, found);
        const char* start = data ? static_cast<const char*>(LockResource(data)) : nullptr;
        if (start) bytes.assign(start, SizeofResource(loaded, found));
    }
    FreeLibrary(loaded);
    return bytes;
}

// The machine field of a PE image's file header; 0 when the bytes are no PE image.
WORD Machine(const std::string& image) {
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return 0;
    DWORD header = *reinterpret_cast<const DWORD*>(image.data() + 0x3C);
    if (image.size() < header + 6 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return *reinterpret_cast<const WORD*>(image.data() + header + 4);
}

// The file version in the fixed part of a version resource: after its signature, the structure version,
// then the most and least significant halves.
bool FixedFileVersion(const std::string& resource, DWORD& most, DWORD& least) {
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    size_t at = resource.find(signature);
    if (at == std::string::npos || resource.size() < at + 16) return false;
    std::memcpy(&most, resource.data() + at + 8, 4);
    std::memcpy(&least, resource.data() + at + 12, 4);
    return true;
}

std::string Utf16WithMark(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = L"";
    GetWindowTextW(window, text, 2048);
    return text;
}

struct StandInRun {
    DWORD ExitCode = 0;
    bool TimedOut = false;
    std::vector<std::wstring> Boxes;  // the text of each message box shown
    bool MutexWhileShown = false;     // the uninstall mutex existed while the box was up
};

struct DialogSearch {
    DWORD ProcessId;
    HWND Found = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[16] = L"";
    GetClassNameW(window, cls, 16);
    if (pid != search->ProcessId || !IsWindowVisible(window) || std::wstring(cls) != L"#32770") return TRUE;
    search->Found = window;
    return FALSE;
}

// Starts the program with exactly this command line (as the system does with an uninstall command), answers
// each message box with OK, and kills the program when it outlives the limit.
StandInRun RunStandIn(const std::wstring& program, const std::wstring& commandLine, unsigned timeoutMs = 30000) {
    StandInRun run;
    std::wstring line = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start the uninstaller";
        return run;
    }
    CloseHandle(pi.hThread);
    std::vector<HWND> answered;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(pi.hProcess, 50) != WAIT_OBJECT_0) {
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(pi.hProcess, 0xDEAD);
            WaitForSingleObject(pi.hProcess, 5000);
            run.TimedOut = true;
            break;
        }
        DialogSearch search{pi.dwProcessId};
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (!search.Found || std::find(answered.begin(), answered.end(), search.Found) != answered.end()) continue;
        HWND label = GetDlgItem(search.Found, 0xFFFF);
        std::wstring text = label ? WindowText(label) : std::wstring();
        if (text.empty()) continue;  // not drawn yet
        run.Boxes.push_back(text);
        run.MutexWhileShown = UninstallMutexExists();
        answered.push_back(search.Found);
        if (HWND ok = GetDlgItem(search.Found, IDOK)) PostMessageW(ok, BM_CLICK, 0, 0);
    }
    GetExitCodeProcess(pi.hProcess, &run.ExitCode);
    CloseHandle(pi.hProcess);
    return run;
}

// An installed product as the engine leaves it: a program folder with blanks in its name holding the
// uninstaller, taken from the engine's resource, and its uninstall definition.
class InstalledStandIn : public testing::Test {
protected:
    void SetUp() override {
        image_ = ResourceBytes(dist_.Path(L"Setup.exe"), 10, 5);
        ASSERT_FALSE(image_.empty()) << "Setup.exe carries no resource 10/5";
        folder_ = dist_.Path(L"My App");
        CreateDirectoryW(folder_.c_str(), nullptr);
        uninstaller_ = folder_ + L"\\Uninstall-My App.exe";
        definition_ = folder_ + L"\\KWBun.dat";
        WriteFileBytes(uninstaller_, image_);
        WriteFileBytes(definition_,
                       Utf16WithMark(L"****************************************************************\r\n"
                                     L"*UNINSTALL DEFINITION FILE                                     *\r\n"
                                     L"\r\n"
                                     L"<PROGRAMINFO>\r\n"
                                     L"NAME:My App\r\n"
                                     L"VERSION:2.5\r\n"
                                     L"TYPE:Application\r\n"
                                     L"</PROGRAMINFO>\r\n"
                                     L"<UNINSTALLFILES>\r\n"
                                     L"</UNINSTALLFILES>\r\n"));
    }

    // The command the engine registers: uninstaller path, a blank, definition path, neither quoted.
    std::wstring UninstallString() const { return uninstaller_ + L" " + definition_; }

    Distribution dist_;
    std::string image_;
    std::wstring folder_;
    std::wstring uninstaller_;
    std::wstring definition_;
};

TEST_F(InstalledStandIn, IsAProgramOfTheEngineArchitectureWithItsOwnVersion) {
    EXPECT_EQ(image_.compare(0, 2, "MZ"), 0);
    const WORD machine = Machine(image_);
    EXPECT_NE(machine, 0);
    EXPECT_EQ(machine, Machine(ReadBytes(dist_.Path(L"Setup.exe"))));

    DWORD most = 0, least = 0;
    ASSERT_TRUE(FixedFileVersion(ResourceBytes(uninstaller_, 16, 1), most, least));
    EXPECT_EQ(most, 0x00010000u);  // 1.0
    EXPECT_EQ(least, 0u);          // .0.0
}

TEST_F(InstalledStandIn, UnattendedRunsShowNothingAndSucceed) {
    for (const wchar_t* switches : {L" /AUTO", L" /AUTO /NS", L" /AUTO /NS /NR", L" /auto"}) {
        StandInRun run = RunStandIn(uninstaller_, UninstallString() + switches);
        EXPECT_FALSE(run.TimedOut) << testing::PrintToString(switches);
        EXPECT_EQ(run.ExitCode, 0u) << testing::PrintToString(switches);
        EXPECT_TRUE(run.Boxes.empty()) << testing::PrintToString(switches);
    }
    EXPECT_TRUE(Exists(definition_)) << "the stand-in removes nothing";
    EXPECT_TRUE(Exists(uninstaller_));
}

TEST_F(InstalledStandIn, AttendedRunNamesTheProductAndHoldsTheMutexWhileItRuns) {
    StandInRun run = RunStandIn(uninstaller_, UninstallString());
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].rfind(L"My App 2.5\r\n", 0), 0u) << testing::PrintToString(run.Boxes[0]);
    EXPECT_NE(run.Boxes[0].find(L"stand-in"), std::wstring::npos);
    EXPECT_TRUE(run.MutexWhileShown);
    // No other stand-in runs meanwhile (the tests that start one share a lock), so the mutex went with it.
    EXPECT_FALSE(UninstallMutexExists());
    EXPECT_TRUE(Exists(definition_));
}

TEST_F(InstalledStandIn, AttendedRunSaysWhenTheDefinitionIsMissing) {
    const std::wstring missing = folder_ + L"\\KWBun7.dat";
    StandInRun run = RunStandIn(uninstaller_, L"\"" + uninstaller_ + L"\" " + missing);
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_NE(run.Boxes[0].find(L"could not be read:\r\n" + missing + L"\r\n"), std::wstring::npos)
        << testing::PrintToString(run.Boxes[0]);
}

}  // namespace
