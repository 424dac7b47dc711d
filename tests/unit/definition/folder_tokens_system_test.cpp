// Standard folders and tokens against the real system: its shell folders, a scratch registry key, the
// process environment and the user's date and time formats.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <utility>

#include "definition/folder_tokens.h"
#include "folder_fakes.h"
#include "foundation/text.h"
#include "startup/standard_folders.h"
#include "test_support.h"

using namespace testing_support;
using namespace folder_fakes;
using definition::kFolderNotFound;
using foundation::EqualsNoCase;

namespace {

// Asks the shell directly for the folder's current path and returns an empty string when the call
// fails, so a comparison with it fails instead of matching.
std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

// HKEY_CURRENT_USER\Software\<unique name>, removed with everything below it at the end.
class ScratchKey {
public:
    // The process id and tick count make the name differ between processes and between runs, so a
    // key left over from an earlier run is not reused.
    ScratchKey() {
        path_ = L"Software\\SetupEngineTokenTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount());
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    ~ScratchKey() {
        if (key_) RegCloseKey(key_);
        // The handle is closed before the whole tree under the scratch path is deleted, values
        // included.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::wstring& Path() const { return path_; }
    // The byte size includes the terminating NUL: L"D:\\Product", ten characters, is stored as 22
    // bytes. The type parameter lets the same call write REG_EXPAND_SZ.
    void Text(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void Number(const wchar_t* name, DWORD value) {
        RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// A process environment variable set for the test's duration.
class ScratchVariable {
public:
    ScratchVariable(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    // A null value deletes the variable, so it does not reach later tests in the same process.
    ~ScratchVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }
    ScratchVariable(const ScratchVariable&) = delete;
    ScratchVariable& operator=(const ScratchVariable&) = delete;

private:
    std::wstring name_;
};

// Runs the load-time pass over a one-line definition and returns that line. Success is only an
// expectation, so a failing pass still reports what the line became.
std::wstring Expand(run::Setup& setup, const std::wstring& line) {
    setup.Run.DefinitionLines = {line};
    EXPECT_TRUE(definition::ExpandLoadTimeTokens(setup, definition::LineList::Definition));
    return setup.Run.DefinitionLines.at(0);
}

TEST(StandardFoldersOnTheSystem, MatchWhatTheSystemReports) {
    TestSetup t;
    auto& run = t.Setup.Run;
    // The bitness comes from the platform so that InitStandardFolders sees the machine as it
    // really is; the major version is fixed at 10.
    run.Is64BitWindows = t.Setup.Platform.version->Is64BitWindows();
    run.WindowsMajor = 10;
    startup::InitStandardFolders(t.Setup);

    // Folder holds references into the run state, so each entry reads the value that
    // InitStandardFolders wrote.
    const struct {
        const wchar_t* Name;
        const std::wstring& Folder;
        int Csidl;
    } folders[] = {{L"Windows", run.WindowsFolder, CSIDL_WINDOWS},
                   {L"System", run.SystemFolder, CSIDL_SYSTEM},
                   {L"Fonts", run.FontsFolder, CSIDL_FONTS},
                   {L"CommonAppData", run.CommonAppDataFolder, CSIDL_COMMON_APPDATA},
                   {L"LocalAppData", run.LocalAppDataFolder, CSIDL_LOCAL_APPDATA},
                   {L"ProgramFiles", run.ProgramFilesFolder, CSIDL_PROGRAM_FILES},
                   {L"CommonFiles", run.CommonFilesFolder, CSIDL_PROGRAM_FILES_COMMON}};
    for (const auto& f : folders) {
        EXPECT_TRUE(EqualsNoCase(f.Folder, ShellFolder(f.Csidl))) << f.Name;
        EXPECT_TRUE(t.Setup.Files.FolderExists(f.Folder)) << f.Name;
        // The folders are kept without a trailing backslash; tokens and callers add it themselves.
        EXPECT_NE(f.Folder.back(), L'\\') << f.Name;
    }
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW ends its path with a backslash and the run's temp folder does not, hence the
    // one appended here.
    EXPECT_EQ(run.TempFolder + L"\\", temp);
    EXPECT_EQ(run.WorkFolder, run.TempFolder);
#if defined(_WIN64)
    // The 64-bit engine runs on 64-bit Windows: its system folder is the 64-bit one, and the 32-bit one is the
    // folder a 32-bit engine would be shown as its system folder.
    EXPECT_TRUE(run.Is64BitWindows);
    EXPECT_TRUE(EqualsNoCase(run.SysWow64Folder, ShellFolder(CSIDL_SYSTEMX86)));
    EXPECT_TRUE(t.Setup.Files.FolderExists(run.SysWow64Folder));
    EXPECT_FALSE(EqualsNoCase(run.SysWow64Folder, run.SystemFolder));
    EXPECT_FALSE(t.Setup.Platform.version->RunsUnderWow64());
#endif
}

TEST(StandardFoldersOnTheSystem, SixtyFourBitProductOfAThirtyTwoBitEngineGetsTheNativeProgramFiles) {
    // The shell answers as it answers a 32-bit process; the registry's 64-bit view is the real one.
    TestSetup t;
    FakeShell shell;
    // The swap puts the shell into the platform only until it goes out of scope at the end of the
    // test.
    platform::PlatformSwap<platform::Shell> swap{t.Setup.Platform.shell, shell};
    const std::wstring native = ShellFolder(CSIDL_PROGRAM_FILES);
    // Appending " (x86)" gives the answer a 32-bit process would get. The expected result is the
    // unaltered path, so it cannot have come from this shell.
    shell.Folders[CSIDL_PROGRAM_FILES] = native + L" (x86)";
    t.Setup.Run.Is64BitWindows = true;
    t.Setup.Settings.InstallAs64Bit = true;
    startup::FindProgramFilesFolders(t.Setup);
    EXPECT_TRUE(EqualsNoCase(t.Setup.Run.ProgramFilesFolder, native));
    EXPECT_TRUE(EqualsNoCase(t.Setup.Run.CommonFilesFolder, ShellFolder(CSIDL_PROGRAM_FILES_COMMON)));
}

TEST(TokensOnTheSystem, RegistryValuesFromAScratchKey) {
    TestSetup t;
    ScratchKey key;
    key.Text(L"Folder", L"D:\\Product");
    key.Text(L"Expandable", L"%WINDIR%\\sub", REG_EXPAND_SZ);
    key.Text(L"Injected", L"D:\\x<TO>C:\\y");
    key.Number(L"Count", 7);
    // An empty name writes the key's default value, which is read back below through a path ending
    // in a backslash.
    key.Text(L"", L"D:\\Default value");
    // Each case appends a value name and ">" to this prefix; with no name, as in prefix + ">", the
    // key's default value is read.
    const std::wstring prefix = L"<REGVAL:HKEY_CURRENT_USER\\" + key.Path() + L"\\";
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const struct {
        std::wstring In;
        std::wstring Out;
    } cases[] = {
        {prefix + L"Folder>\\bin", L"D:\\Product\\bin"},
        {prefix + L"Count>", L"7"},
        {prefix + L">", L"D:\\Default value"},
        {prefix + L"Missing>", kFolderNotFound},
        {prefix + L"Missing|C:\\Fallback>", L"C:\\Fallback"},
        {prefix + L"Injected>", kFolderNotFound},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\NoSuchKeyForTokens\\Folder>", kFolderNotFound},
    };
    // The Injected value holds <TO>, so it comes back as the not-found text rather than reaching
    // the line as item syntax.
    for (const auto& c : cases) EXPECT_EQ(Expand(t.Setup, c.In), c.Out) << c.In;
    // An expandable value comes unexpanded from the registry and is expanded from the environment.
    std::wstring expanded = Expand(t.Setup, prefix + L"Expandable>");
    // Compared without case, because the expanded %WINDIR% and the shell's path may differ only in
    // case.
    EXPECT_TRUE(EqualsNoCase(expanded, windows + L"\\sub")) << expanded;
}

TEST(TokensOnTheSystem, EnvironmentVariablesAndShellFolders) {
    TestSetup t;
    ScratchVariable variable(L"SETUP_TOKEN_TEST_VAR", L"D:\\From Environment");
    // The lower-case token finds the upper-case variable, since Windows environment names match
    // regardless of case.
    EXPECT_EQ(Expand(t.Setup, L"<%setup_token_test_var%>\\x"), L"D:\\From Environment\\x");
    EXPECT_EQ(Expand(t.Setup, L"<%SETUP_TOKEN_TEST_UNSET%>"), kFolderNotFound);
    // With the run's own Program Files folder cleared, <&H26> has to come from the shell.
    t.Setup.Run.ProgramFilesFolder.clear();
    EXPECT_TRUE(EqualsNoCase(Expand(t.Setup, L"<&H1C>"), ShellFolder(CSIDL_LOCAL_APPDATA)));
    EXPECT_TRUE(EqualsNoCase(Expand(t.Setup, L"<&H26>"), ShellFolder(CSIDL_PROGRAM_FILES)));
}

// Only the parts are looked for, because their order, separators and year width follow the user's
// regional settings. "31" matches either a two- or a four-digit year, and the hour is left out
// because it depends on a 12- or 24-hour format.
TEST(TokensOnTheSystem, DateAndTimeInTheUsersFormats) {
    platform::Clock& clock = platform::RealClock();
    const platform::LocalTime moment{2031, 11, 27, 14, 38, 59};
    const std::wstring date = clock.ShortDateText(moment);
    const std::wstring time = clock.TimeText(moment);
    EXPECT_NE(date.find(L"27"), std::wstring::npos) << date;
    EXPECT_NE(date.find(L"11"), std::wstring::npos) << date;
    EXPECT_NE(date.find(L"31"), std::wstring::npos) << date;
    EXPECT_NE(time.find(L"38"), std::wstring::npos) << time;
    EXPECT_NE(time.find(L"59"), std::wstring::npos) << time;
    const platform::LocalTime now = clock.Now();
    SYSTEMTIME local;
    GetLocalTime(&local);
    // Only the year is compared, since finer fields can change between the two reads.
    EXPECT_EQ(now.Year, local.wYear);
}

}  // namespace
