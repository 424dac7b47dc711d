// The load-time and install-time token passes, against stand-ins for the system.
#include "definition/folder_tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folder_fakes.h"
#include "log/install_log.h"
#include "pipeline/install_pipeline.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "startup/interpretation.h"
#include "test_support.h"

using namespace testing_support;
using namespace folder_fakes;
using definition::InstallTokenGroup;
using definition::InstallTokenValues;
using definition::kFolderNotFound;
using definition::LineList;
using platform::Hive;
using platform::View;
using Lines = std::vector<std::wstring>;

namespace {

// A std::wstring copy, so expected values can be built with +, as in kNotFound + L"\\x".
const std::wstring kNotFound = kFolderNotFound;

// Joins each byte pair, low byte first, into one character and drops an odd last byte. A
// byte-order mark stays as U+FEFF, which the return-error checks expect.
std::wstring FromUtf16(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

// Each platform service the token passes use is replaced for the fixture's lifetime. The swaps are
// declared after the objects they point to, so they are destroyed first and put the real services
// back before those objects go away.
struct TokenFixture : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    run::RunState& run = t.Setup.Run;
    FakeShell shell;
    FakeEnvironment environment;
    FakeClock clock;
    FakeRegistry registry;
    FakeVersion version;
    FakeFiles files;
    platform::PlatformSwap<platform::Shell> shellSwap{setup.Platform.shell, shell};
    platform::PlatformSwap<platform::Processes> environmentSwap{setup.Platform.processes, environment};
    platform::PlatformSwap<platform::Clock> clockSwap{setup.Platform.clock, clock};
    platform::PlatformSwap<platform::Registry> registrySwap{setup.Platform.registry, registry};
    platform::PlatformSwap<platform::Version> versionSwap{setup.Platform.version, version};
    platform::PlatformSwap<platform::Files> filesSwap{setup.Platform.files, files};

    // The shell folders are keyed by CSIDL number: per-user folders and the common ones they pair
    // with, which the link and write tests below rely on.
    TokenFixture() {
        setup.Files.UseFiles(files);
        run.WindowsFolder = L"C:\\WINDOWS";
        run.SystemFolder = L"C:\\WINDOWS\\system32";
        run.SysWow64Folder = L"C:\\WINDOWS\\SysWOW64";
        run.FontsFolder = L"C:\\WINDOWS\\Fonts";
        run.ProgramFilesFolder = L"C:\\Program Files";
        run.CommonFilesFolder = L"C:\\Program Files\\Common Files";
        run.RunningAccount = L"VM\\root";
        run.LoggedOnUser = L"VM\\alice";
        run.IsAdmin = true;
        run.Is64BitWindows = true;
        run.WindowsMajor = 10;
        shell.Folders = {{0x00, L"C:\\Users\\alice\\Desktop"},
                         {0x02, L"C:\\Users\\alice\\Programs"},
                         {0x05, L"C:\\Users\\alice\\Documents"},
                         {0x06, L"C:\\Users\\alice\\Favorites"},
                         {0x07, L"C:\\Users\\alice\\Startup"},
                         {0x0B, L"C:\\Users\\alice\\Start Menu"},
                         {0x15, L"C:\\Users\\alice\\Templates"},
                         {0x16, L"C:\\ProgramData\\Start Menu"},
                         {0x17, L"C:\\ProgramData\\Programs"},
                         {0x18, L"C:\\ProgramData\\Startup"},
                         {0x19, L"C:\\Users\\Public\\Desktop"},
                         {0x1A, L"C:\\Users\\alice\\AppData\\Roaming"},
                         {0x1C, L"C:\\Users\\alice\\AppData\\Local"},
                         {0x1F, L"C:\\Users\\Public\\Favorites"},
                         {0x23, L"C:\\ProgramData"},
                         {0x26, L"C:\\Shell Program Files"},
                         {0x2D, L"C:\\ProgramData\\Templates"},
                         {0x2E, L"C:\\Users\\Public\\Documents"}};
        environment.Set(L"MYVAR", L"D:\\Data");
    }
    // setup lives in t, which is destroyed after files, so setup.Files must point back at the real
    // files before files is gone.
    ~TokenFixture() override { setup.Files.UseFiles(platform::RealFiles()); }

    // Uses the stage form, which ends the run on failure; the tests below catch that with
    // ExitCodeOf.
    std::wstring Expand(const std::wstring& line) {
        run.DefinitionLines = {line};
        startup::ExpandLoadTimeTokensOrEnd(setup, LineList::Definition);
        return run.DefinitionLines.at(0);
    }
    Lines ExpandAll(const Lines& lines) {
        run.DefinitionLines = lines;
        startup::ExpandLoadTimeTokensOrEnd(setup, LineList::Definition);
        return run.DefinitionLines;
    }
    // Makes the run a non-administrator install that the settings allow.
    void PerUserInstall() {
        setup.Settings.AllowNonAdmin = 1;
        run.IsAdmin = false;
    }
    // An install log in the scratch folder, open as the run's log.
    std::wstring OpenLog() {
        std::wstring path = t.Scratch / L"log.txt";
        // The log is written through setup.Files as UTF-16 LE, which is why LogText decodes it
        // with FromUtf16.
        int number = setup.Files.FreeFileNumber();
        EXPECT_TRUE(setup.Files.OpenForOutput(path, number, foundation::codepage::Utf16Le, true));
        setup.Log.LogHandle = number;
        setup.Log.LogPath = path;
        return path;
    }
    std::wstring LogText(const std::wstring& path) {
        // The log is closed first so that everything written is in the file before it is read.
        logging::CloseInstallLog(setup);
        return FromUtf16(ReadFileBytes(path));
    }
};

struct Case {
    std::wstring In;
    std::wstring Out;
};

TEST_F(TokenFixture, SimpleTokensAreReplacedInAnyCaseAtEveryOccurrence) {
    run.DistributionFolder = L"E:\\Dist";
    run.TempFolder = L"C:\\Temp";
    const Case cases[] = {
        {L"a<TO><WINDOWSFOLDER>\\x.txt", L"a<TO>C:\\WINDOWS\\x.txt"},
        {L"<windowsfolder>\\a;<WindowsFolder>\\b", L"C:\\WINDOWS\\a;C:\\WINDOWS\\b"},
        {L"<SYSTEMFOLDER>\\x.dll", L"C:\\WINDOWS\\system32\\x.dll"},
        {L"<SETUPFOLDER>\\setup.ini", L"E:\\Dist\\setup.ini"},
        {L"<TEMPFOLDER>\\t", L"C:\\Temp\\t"},
        {L"<FUNCTION:DATE>", L"5.3.2024"},
        {L"<FUNCTION:DATESTD>", L"2024-03-05"},
        {L"<FUNCTION:TIME>", L"1:04 PM"},
        {L"<FUNCTION:TIMESTD>", L"13:04:05"},
        {L"log <FUNCTION:TIMESTD2>.txt", L"log 13.04.05.txt"},
        {L"<CURRENTUSER> and <LOUSER>", L"VM\\root and VM\\alice"},
        {L"<ROOTDRIVE>", L"C:\\"},
        {L"x<TO><ROOTDRIVE>\\Data", L"x<TO>C:\\Data"},
        {L"<ROOTDRIVE>\\a;<rootdrive>", L"C:\\a;C:\\"},
        // Tokens this engine does not know, and tokens without their end, stay as written.
        {L"<NOSUCHTOKEN>\\x", L"<NOSUCHTOKEN>\\x"},
        {L"<WINDOWSFOLDER\\x", L"<WINDOWSFOLDER\\x"},
        {L"<SYSTEMFOLDER64BIT>\\a.dll", L"<SYSTEMFOLDER64BIT>\\a.dll"},
        {L"<PROGRAMFOLDER>\\a.exe", L"<PROGRAMFOLDER>\\a.exe"},
        {L"no tokens at all", L"no tokens at all"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;
}

// The redirected engine folder wins over the distribution folder whenever it is set.
TEST_F(TokenFixture, SetupFolderPrefersTheRedirectedEngineFolder) {
    run.DistributionFolder = L"E:\\Dist";
    run.RedirectedEngineFolder = L"F:\\Engine";
    EXPECT_EQ(Expand(L"<SETUPFOLDER>\\a"), L"F:\\Engine\\a");
}

TEST_F(TokenFixture, OneMomentServesEveryDateAndTimeTokenOfThePass) {
    Lines out = ExpandAll({L"<FUNCTION:DATESTD>", L"<FUNCTION:TIMESTD>", L"<FUNCTION:TIMESTD2>"});
    EXPECT_EQ(out, (Lines{L"2024-03-05", L"13:04:05", L"13.04.05"}));
    // The clock is read once per pass, so tokens on different lines cannot show different seconds.
    EXPECT_EQ(clock.NowCalls, 1);
}

TEST_F(TokenFixture, EnvironmentTokens) {
    // Names match in any case and also work inside the <&H...> form. An unset or empty name gives
    // the not-found text, and a token without its closing %> stays as written.
    const Case cases[] = {
        {L"<%MYVAR%>\\x", L"D:\\Data\\x"},
        {L"<%myvar%>", L"D:\\Data"},
        {L"<&H%MYVAR%>\\y", L"D:\\Data\\y"},
        {L"<%MYVAR%>;<%MYVAR%>", L"D:\\Data;D:\\Data"},
        {L"<%NOTSET%>\\x", kNotFound + L"\\x"},
        {L"<%%>", kNotFound},
        {L"<%MYVAR", L"<%MYVAR"},
        // The name runs to the first "%>": nesting is not a form, and gives no folder.
        {L"<%A<%MYVAR%>%>", kNotFound + L"%>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;
}

// On Windows major version 5, <%PUBLIC%> takes ALLUSERSPROFILE when PUBLIC is unset; from version
// 6 on, no such fallback is made.
TEST_F(TokenFixture, PublicFallsBackToTheAllUsersProfileBeforeVista) {
    environment.Set(L"ALLUSERSPROFILE", L"C:\\Documents and Settings\\All Users");
    run.WindowsMajor = 5;
    EXPECT_EQ(Expand(L"<%Public%>"), L"C:\\Documents and Settings\\All Users");
    run.WindowsMajor = 6;
    EXPECT_EQ(Expand(L"<%PUBLIC%>"), kNotFound);
}

TEST_F(TokenFixture, EnvironmentOfTheLoggedOnUserIsNotTakenFromTheEnginesOwn) {
    // The engine's own environment belongs to the administrator, not to the user the install is for.
    run.ImpersonationMode = true;
    // MYVAR is set in the engine's environment, yet impersonation makes the token resolve to the
    // not-found text.
    EXPECT_EQ(Expand(L"<%MYVAR%>"), kNotFound);
}

TEST_F(TokenFixture, RegistryValueTokens) {
    const std::wstring key = L"Software\\Vendor\\Product";
    registry.PutString(Hive::CurrentUser, key, View::Bits32, L"Path", L"D:\\Product");
    registry.PutString(Hive::LocalMachine, key, View::Bits32, L"Path", L"E:\\Machine");
    registry.PutString(Hive::ClassesRoot, L".abc", View::Bits32, L"", L"abcfile");
    registry.PutString(Hive::Users, L".DEFAULT\\Env", View::Bits32, L"Home", L"F:\\Home");
    registry.PutString(Hive::CurrentUser, key, View::Bits32, L"Expand", L"%MYVAR%\\sub;%%;50%");
    registry.PutString(Hive::CurrentUser, key, View::Bits32, L"Empty", L"");
    registry.PutDword(Hive::CurrentUser, key, View::Bits32, L"Count", 42);
    // A path without a hive reads HKEY_LOCAL_MACHINE, a trailing backslash reads the default
    // value, and a DWORD comes out in decimal. %NAME% parts are expanded while %% and a lone %
    // stay. An empty value counts as missing, so both missing and empty values fall back to the
    // text after |, while a present value ignores it. An unclosed token stays as written.
    const Case cases[] = {
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Path>\\bin", L"D:\\Product\\bin"},
        {L"<regval:hkey_current_user\\software\\vendor\\product\\path>", L"D:\\Product"},
        {L"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product\\Path>", L"E:\\Machine"},
        {L"<REGVAL:Software\\Vendor\\Product\\Path>", L"E:\\Machine"},
        {L"<REGVAL:HKEY_CLASSES_ROOT\\.abc\\>", L"abcfile"},
        {L"<REGVAL:HKEY_USERS\\.DEFAULT\\Env\\Home>", L"F:\\Home"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Count>", L"42"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Expand>", L"D:\\Data\\sub;%%;50%"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Missing>", kNotFound},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Empty>", kNotFound},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Nowhere\\Path>\\x", kNotFound + L"\\x"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Missing|C:\\Default>", L"C:\\Default"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Empty|C:\\Default>", L"C:\\Default"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Path|C:\\Default>", L"D:\\Product"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Path",
         L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Path"},
        {L"<REGVAL:>", kNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;
}

TEST_F(TokenFixture, RegistryValuesAreReadInTheRunsView) {
    registry.PutString(Hive::LocalMachine, L"Software\\V", View::Bits32, L"P", L"C:\\Thirty-two");
    registry.PutString(Hive::LocalMachine, L"Software\\V", View::Bits64, L"P", L"C:\\Sixty-four");
    run.RegistryView.Bits = View::Bits32;
    // The view comes from run.RegistryView.Bits at expansion time, not from the key path.
    EXPECT_EQ(Expand(L"<REGVAL:Software\\V\\P>"), L"C:\\Thirty-two");
    run.RegistryView.Bits = View::Bits64;
    EXPECT_EQ(Expand(L"<REGVAL:Software\\V\\P>"), L"C:\\Sixty-four");
}

TEST_F(TokenFixture, SpecialFolderTokens) {
    // The number is hex in any case, with leading zeros allowed and at most eight digits, so
    // 123456789 is rejected. 0x26 and 0x2B take the run's Program Files and Common Files folders
    // even though the shell reports its own 0x26 folder.
    const Case cases[] = {
        {L"<&H1C>\\Vendor", L"C:\\Users\\alice\\AppData\\Local\\Vendor"},
        {L"<&h1c>", L"C:\\Users\\alice\\AppData\\Local"},
        {L"<&H0>", L"C:\\Users\\alice\\Desktop"},
        {L"<&H0000001A>", L"C:\\Users\\alice\\AppData\\Roaming"},
        // The run's own Program Files folders come before what the shell says.
        {L"<&H26>", L"C:\\Program Files"},
        {L"<&H2B>", L"C:\\Program Files\\Common Files"},
        {L"<&H77>\\x", kNotFound + L"\\x"},
        {L"<&HZZ>", kNotFound},
        {L"<&H>", kNotFound},
        {L"<&H123456789>", kNotFound},
        {L"<&H%NOTCLOSED>", kNotFound},
        {L"<&H1C", L"<&H1C"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;
}

TEST_F(TokenFixture, SpecialFoldersTheShellCannotGiveFallBack) {
    // With no shell folders at all, some numbers are built from the run's folders: 0x2A takes
    // ProgramFilesFolder, 0x2C takes CommonFilesFolder and 0x29 takes SysWow64Folder. 0x5 gets a
    // fixed path on C:, and 0x27 depends on whether C:\My Pictures exists.
    shell.Folders.clear();
    const bool myPictures = PathExists(L"C:\\My Pictures");
    const Case cases[] = {
        {L"<&H2B>", L"C:\\Program Files\\Common Files"},
        {L"<&H2A>", L"C:\\Program Files"},
        {L"<&H2C>", L"C:\\Program Files\\Common Files"},
        {L"<&H29>", L"C:\\WINDOWS\\SysWOW64"},
        {L"<&H5>", L"C:\\My Documents"},
        {L"<&H27>", myPictures ? L"C:\\My Pictures" : L"C:\\My Documents\\My Pictures"},
        {L"<&H26>", L"C:\\Program Files"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;

    // Once cleared, Common Files is rebuilt from Program Files, and the SysWOW64 number falls back
    // to the system folder.
    run.CommonFilesFolder.clear();
    run.SysWow64Folder.clear();
    EXPECT_EQ(Expand(L"<&H2B>"), L"C:\\Program Files\\Common Files");
    EXPECT_EQ(Expand(L"<&H2C>"), L"C:\\Program Files\\Common Files");
    EXPECT_EQ(Expand(L"<&H29>"), L"C:\\WINDOWS\\system32");
    // With Program Files also cleared, every number derived from it has nothing to build on.
    run.ProgramFilesFolder.clear();
    for (const wchar_t* token : {L"<&H26>", L"<&H2A>", L"<&H2B>", L"<&H2C>"})
        EXPECT_EQ(Expand(token), kNotFound) << token;
}

TEST_F(TokenFixture, LinkLinesOfAPerUserInstallUseTheUsersOwnFolders) {
    setup.Settings.NaBypassChecks = true;  // the write test is not the subject here
    // Each row pairs a common folder number with the per-user folder that replaces it.
    const struct {
        const wchar_t* Common;
        int CommonNumber;
        int Own;
    } pairs[] = {{L"19", 0x19, 0x00}, {L"16", 0x16, 0x0B}, {L"17", 0x17, 0x02}, {L"18", 0x18, 0x07},
                 {L"1F", 0x1F, 0x06}, {L"2E", 0x2E, 0x05}, {L"2D", 0x2D, 0x15}, {L"23", 0x23, 0x1A}};
    for (const auto& p : pairs) {
        const std::wstring link = L"t.exe<LOCATION><&H" + std::wstring(p.Common) + L"><NAME>A";
        const std::wstring common = shell.Folders.at(p.CommonNumber);
        // Reapplied in each iteration, because the last step of the previous iteration made the
        // run an administrator.
        PerUserInstall();
        // In a link's <LOCATION> a per-user install gets the user's own folder. The same token
        // after <TO> keeps the common folder, and an administrator keeps it in links too.
        EXPECT_EQ(Expand(link), L"t.exe<LOCATION>" + shell.Folders.at(p.Own) + L"<NAME>A") << p.Common;
        EXPECT_EQ(Expand(L"x<TO><&H" + std::wstring(p.Common) + L">"), L"x<TO>" + common) << p.Common;
        run.IsAdmin = true;
        EXPECT_EQ(Expand(link), L"t.exe<LOCATION>" + common + L"<NAME>A") << p.Common;
    }
}

TEST_F(TokenFixture, SystemAndWindowsFoldersOutsidePrerequisitesAndMiscellaneousNeedAnAdministrator) {
    // The flag is set by <SYSTEMFOLDER> or <WINDOWSFOLDER>, in any case, outside <PREREQUISITES>
    // and <MISCELLANEOUS>; the fifth case shows that once </MISCELLANEOUS> closes, a later <LINKS>
    // line sets it. Other folders do not set it for an administrator.
    const struct {
        Lines In;
        bool Needs;
    } cases[] = {
        {{L"<INSTALL>", L"a.dll<TO><SYSTEMFOLDER>\\a.dll", L"</INSTALL>"}, true},
        {{L"<INSTALL>", L"a.ini<TO><windowsfolder>\\a.ini", L"</INSTALL>"}, true},
        {{L"<MISCELLANEOUS>", L"OPENPROGRAM:<SYSTEMFOLDER>\\a.exe", L"</MISCELLANEOUS>"}, false},
        {{L"<PREREQUISITES>", L"FILE:<WINDOWSFOLDER>\\a.dll", L"</PREREQUISITES>"}, false},
        {{L"<MISCELLANEOUS>", L"</MISCELLANEOUS>", L"<LINKS>", L"<SYSTEMFOLDER>\\a.exe<LOCATION>x", L"</LINKS>"}, true},
        {{L"<INSTALL>", L"a<TO><TEMPFOLDER>\\a", L"b<TO><&H1C>\\b", L"</INSTALL>"}, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since the pass itself never resets the flag.
        run.NeedsAdminFolders = false;
        ExpandAll(c.In);
        EXPECT_EQ(run.NeedsAdminFolders, c.Needs) << c.In[1];
    }
    // Once set, a later pass without such tokens does not clear it.
    ExpandAll({L"<INSTALL>", L"a<TO><SYSTEMFOLDER>", L"</INSTALL>"});
    ExpandAll({L"nothing"});
    EXPECT_TRUE(run.NeedsAdminFolders);
}

TEST_F(TokenFixture, PerUserInstallsNeedAnAdministratorForSpecialFoldersTheUserCannotWrite) {
    const std::wstring open = t.Scratch / L"open";
    const std::wstring locked = t.Scratch / L"locked";
    MakeFolder(open);
    MakeFolder(locked);
    // The fixture's files refuse writes below the locked folder, so 0x31 is a folder the user
    // cannot write.
    files.DenyBelow = locked;
    shell.Folders[0x30] = open;
    shell.Folders[0x31] = locked;
    const std::wstring lockedLine = L"a<TO><&H31>\\a";
    const struct {
        // Each case starts from a per-user install with checks on, fonts not allowed and the usual
        // fonts folder, and then Arrange changes one thing.
        const wchar_t* Name;
        std::function<void()> Arrange;
        Lines In;
        bool Needs;
    } cases[] = {
        {L"writable", [] {}, {L"a<TO><&H30>\\a"}, false},
        {L"not writable", [] {}, {lockedLine}, true},
        {L"inside <MISCELLANEOUS>", [] {}, {L"<MISCELLANEOUS>", L"X:" + lockedLine, L"</MISCELLANEOUS>"}, false},
        {L"checks bypassed", [&] { setup.Settings.NaBypassChecks = true; }, {lockedLine}, false},
        {L"administrator", [&] { run.IsAdmin = true; }, {lockedLine}, false},
        {L"fonts allowed",
         [&] {
             // With FontNonAdmin set, the locked folder as the fonts folder no longer calls for an
             // administrator.
             run.FontsFolder = locked;
             setup.Settings.FontNonAdmin = true;
         },
         {lockedLine},
         false},
        {L"fonts not allowed", [&] { run.FontsFolder = locked; }, {lockedLine}, true},
    };
    for (const auto& c : cases) {
        // Everything the cases change is reset before Arrange, so no case inherits the previous
        // case's state.
        PerUserInstall();
        setup.Settings.NaBypassChecks = false;
        setup.Settings.FontNonAdmin = false;
        run.FontsFolder = L"C:\\WINDOWS\\Fonts";
        run.NeedsAdminFolders = false;
        c.Arrange();
        ExpandAll(c.In);
        EXPECT_EQ(run.NeedsAdminFolders, c.Needs) << c.Name;
    }
    // The open folder must still exist after the write checks and must hold no file of that name.
    EXPECT_TRUE(PathExists(open));
    EXPECT_FALSE(PathExists(open + L"\\1928283Test"));
}

// Values from the environment and the registry are data: text that would read as item syntax never reaches
// the line.
TEST_F(TokenFixture, UnusableValuesBecomeFolderNotFoundAndAreLogged) {
    // Values holding '<', '>', CR or LF are rejected, and the text after | is not used in place of
    // a rejected value. A variable inside a registry value is checked on its own: %ANGLE%\x gives
    // the not-found text followed by \x.
    const std::wstring key = L"Software\\Vendor";
    environment.Set(L"ANGLE", L"C:\\a<NOWAIT>");
    environment.Set(L"CLOSE", L"C:\\a>b");
    environment.Set(L"BREAK", L"C:\\a\r\nSETKEYVALUE:HKEY_LOCAL_MACHINE\\x");
    environment.Set(L"LF", L"C:\\a\nb");
    registry.PutString(Hive::CurrentUser, key, View::Bits32, L"Angle", L"C:\\p<TO>C:\\Windows\\evil.dll");
    registry.PutString(Hive::CurrentUser, key, View::Bits32, L"Refers", L"%ANGLE%\\x");
    const std::wstring log = OpenLog();
    const Case cases[] = {
        {L"run.exe<TO><%ANGLE%>\\x", L"run.exe<TO>" + kNotFound + L"\\x"},
        {L"<%CLOSE%>", kNotFound},
        {L"<&H%BREAK%>", kNotFound},
        {L"<%LF%>", kNotFound},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Angle>\\x", kNotFound + L"\\x"},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Angle|C:\\Default>", kNotFound},
        {L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Refers>", kNotFound + L"\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.In), c.Out) << c.In;

    run.LoggedOnUser = L"DOMAIN\\a<RUN>b";
    // User names are checked like any other value.
    EXPECT_EQ(Expand(L"<LOUSER>"), kNotFound);
    run.RunningAccount = L"DOMAIN\\a\rb";
    EXPECT_EQ(Expand(L"<CURRENTUSER>"), kNotFound);

    const std::wstring text = LogText(log);
    // Each rejection logs a warning naming the token, and the rejected text itself never reaches
    // the log.
    for (const wchar_t* token : {L"<%ANGLE%>", L"<%BREAK%>", L"<LOUSER>", L"<CURRENTUSER>",
                                 L"<REGVAL:HKEY_CURRENT_USER\\Software\\Vendor\\Angle>"})
        EXPECT_NE(text.find(std::wstring(L" - Warning: The value for ") + token), std::wstring::npos) << token;
    EXPECT_EQ(text.find(L"evil.dll"), std::wstring::npos);
}

TEST_F(TokenFixture, DesignatedWorkFolderIsCreatedOnceAndShared) {
    // One folder, TempFolder\KWBTF1-1, serves every occurrence in the pass, whatever the token's
    // case, and is recorded for removal at exit.
    Lines out = ExpandAll({L"a<TO><TEMPFOLDERDESIGNATED>\\a", L"no token", L"<tempfolderdesignated>\\b"});
    const std::wstring folder = run.TempFolder + L"\\KWBTF1-1";
    EXPECT_EQ(out, (Lines{L"a<TO>" + folder + L"\\a", L"no token", folder + L"\\b"}));
    EXPECT_EQ(run.RemoveAtExitFolder, folder);
    EXPECT_TRUE(PathExists(folder));
    // The upgrade lines, expanded later in the same run, get the same folder.
    run.UpgradeFileLines = {L"<TEMPFOLDERDESIGNATED>\\c"};
    startup::ExpandLoadTimeTokensOrEnd(setup, LineList::UpgradeFiles);
    EXPECT_EQ(run.UpgradeFileLines, (Lines{folder + L"\\c"}));
    // No second folder is made for the later pass.
    EXPECT_FALSE(PathExists(run.TempFolder + L"\\KWBTF1-2"));
}

TEST_F(TokenFixture, WithoutTheTokenNoWorkFolderIsMade) {
    ExpandAll({L"a<TO><TEMPFOLDER>\\a"});
    EXPECT_TRUE(run.RemoveAtExitFolder.empty());
    // Without the token, the pass never tries to create a folder.
    EXPECT_EQ(files.CreateAttempts, 0);
}

TEST_F(TokenFixture, FoldersThatExistedBeforeAreNeverAdoptedNorRemoved) {
    const std::wstring temp = run.TempFolder;
    // The existing KWBTF1-1 folder and the file named KWBTF1-2 are skipped, so the pass takes -3.
    MakeFolder(temp + L"\\KWBTF1-1");
    WriteFileBytes(temp + L"\\KWBTF1-1\\someone-elses.txt", "keep");
    WriteFileBytes(temp + L"\\KWBTF1-2", "a file of that name");
    EXPECT_EQ(Expand(L"<TEMPFOLDERDESIGNATED>"), temp + L"\\KWBTF1-3");
    WriteFileBytes(run.RemoveAtExitFolder + L"\\ours.txt", "x");

    // EndSetup removes the work folder with its contents and leaves both earlier names alone.
    EXPECT_EQ(ExitCodeOf([&] { run::EndSetup(setup, 0); }), 0u);
    EXPECT_FALSE(PathExists(temp + L"\\KWBTF1-3"));
    EXPECT_EQ(ReadFileBytes(temp + L"\\KWBTF1-1\\someone-elses.txt"), "keep");
    EXPECT_EQ(ReadFileBytes(temp + L"\\KWBTF1-2"), "a file of that name");
}

TEST_F(TokenFixture, NoFreeWorkFolderNameEndsTheRunWithTheCorrectFoldersError) {
    // Every create reports that the name exists, so the pass tries all kMaxWorkFolders names and
    // then ends with the last error's code, 183, in the message.
    files.RefuseAllCreates = platform::error::AlreadyExists;
    EXPECT_EQ(ExitCodeOf([&] { Expand(L"<TEMPFOLDERDESIGNATED>"); }), exitcode::CorrectFoldersError);
    EXPECT_EQ(files.CreateAttempts, definition::kMaxWorkFolders);
    EXPECT_TRUE(run.RemoveAtExitFolder.empty());
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text,
              L"Setup Error: An error occurred while working with the folders on your computer (correctfolders "
              L"error).  Error Code: 183");
}

TEST_F(TokenFixture, AWorkFolderThatCannotBeMadeEndsTheRunAtOnce) {
    // Access denied stops at the first attempt; only a name that already exists leads on to the
    // next one.
    files.RefuseAllCreates = platform::error::AccessDenied;
    // The pass returns the failure with its number and shows nothing; the stage shows it and ends the run.
    run.DefinitionLines = {L"<TEMPFOLDERDESIGNATED>"};
    const foundation::Result expanded = definition::ExpandLoadTimeTokens(setup, LineList::Definition);
    EXPECT_FALSE(expanded);
    EXPECT_EQ(expanded.SystemError, platform::error::AccessDenied);
    EXPECT_TRUE(t.Ui.Shown.empty());
    // Reset so that the count below covers only the stage call.
    files.CreateAttempts = 0;
    EXPECT_EQ(ExitCodeOf([&] { Expand(L"<TEMPFOLDERDESIGNATED>"); }), exitcode::CorrectFoldersError);
    EXPECT_EQ(files.CreateAttempts, 1);
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text.substr(t.Ui.Shown[0].Text.rfind(L"Error Code: ")), L"Error Code: 5");
}

TEST_F(TokenFixture, CorrectFoldersErrorInAVerySilentRunWritesTheReturnErrorFile) {
    // A very silent run shows nothing and instead writes the message, without its prefix, as the
    // first line of kwbreturnerror.dat in the temp folder, in UTF-16 with a byte-order mark.
    run.Mode = run::DisplayMode::VerySilent;
    files.RefuseAllCreates = platform::error::AccessDenied;
    EXPECT_EQ(ExitCodeOf([&] { Expand(L"<TEMPFOLDERDESIGNATED>"); }), exitcode::CorrectFoldersError);
    EXPECT_TRUE(t.Ui.Shown.empty());
    const std::wstring text = FromUtf16(ReadFileBytes(run.TempFolder + L"\\kwbreturnerror.dat"));
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")),
              L"\xFEFF"
              L"An error occurred while working with the folders on your computer (correctfolders error).");
}

TEST_F(TokenFixture, ProgramPathsErrorLogsTheCriticalBlockClosesTheLogAndEnds) {
    const std::wstring log = OpenLog();
    // The number 8 and its description go into a critical-error block in the log, and the log is
    // closed before the run ends, so its handle reads 0.
    EXPECT_EQ(ExitCodeOf([&] { pipeline::EndWithProgramPathsError(setup, 8, L"Out of memory"); }),
              exitcode::ProgramPathsError);
    EXPECT_EQ(setup.Log.LogHandle, 0);
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text,
              L"Setup error: An error occurred while working with the folders on your computer (programpaths "
              L"error). Setup has been aborted.");
    const std::wstring text = FromUtf16(ReadFileBytes(log));
    EXPECT_NE(text.find(L"**CRITICAL ERROR ENCOUNTERED!**\r\nERROR NUMBER: 8\r\nERROR DESCRIPTION: Out of memory\r\n"),
              std::wstring::npos);

    // A second setup without a log checks the very silent path: no message is shown, and the text
    // is written to the return-error file.
    TestSetup silent;
    silent.Setup.Run.Mode = run::DisplayMode::VerySilent;
    EXPECT_EQ(ExitCodeOf([&] { pipeline::EndWithProgramPathsError(silent.Setup, 8, L"Out of memory"); }),
              exitcode::ProgramPathsError);
    EXPECT_TRUE(silent.Ui.Shown.empty());
    const std::wstring file = FromUtf16(ReadFileBytes(silent.Setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
    EXPECT_EQ(file.substr(0, file.find(L"\r\n")),
              L"\xFEFF"
              L"An error occurred while working with the folders on your computer (programpaths error).");
}

// Install time.

struct InstallTokenFixture : TokenFixture {
    // Every text the install-time pass fills, by name.
    std::vector<std::pair<const wchar_t*, std::wstring*>> Texts() {
        auto& items = setup.Items;
        auto& s = setup.Settings;
        return {{L"file target", &items.Files[0].TargetPath},
                {L"upgrade old", &items.UpgradeFiles[0].OldPath},
                {L"upgrade new", &items.UpgradeFiles[0].NewPath},
                {L"link target", &items.Links[0].Target},
                {L"link arguments", &items.Links[0].Arguments},
                {L"link icon", &items.Links[0].IconFile},
                {L"run command", &items.RunPrograms[0].Command},
                {L"uninstall run line", &items.UninstallRunLines[0]},
                {L"delete value name", &items.DeleteValues[0].ValueName},
                {L"set value name", &items.SetValues[0].ValueName},
                {L"set value data", &items.SetValues[0].Data},
                {L"set value condition", &items.SetValues[0].Condition},
                {L"set value using", &items.SetValues[0].UsingText},
                {L"keep file", &items.KeepFiles[0]},
                {L"uninstall remove line", &items.UninstallRemoveLines[0]},
                {L"uninstall registry statement", &items.UninstallRegistryStatements[0]},
                {L"task text", &items.Tasks[0].TaskText},
                {L"acl object", &items.AclItems[0].Object},
                {L"OPENPROGRAM:", &s.OpenProgram},
                {L"OPENREADME:", &s.OpenReadme},
                {L"ARPICON:", &s.ArpIcon}};
    }
    void FillEvery(const std::wstring& text) {
        auto& items = setup.Items;
        // One element per list, so that every [0] in Texts exists.
        items.Files.resize(1);
        items.UpgradeFiles.resize(1);
        items.Links.resize(1);
        items.RunPrograms.resize(1);
        items.UninstallRunLines.resize(1);
        items.DeleteValues.resize(1);
        items.SetValues.resize(1);
        items.KeepFiles.resize(1);
        items.UninstallRemoveLines.resize(1);
        items.UninstallRegistryStatements.resize(1);
        items.Tasks.resize(1);
        items.AclItems.resize(1);
        for (auto& [name, field] : Texts()) *field = text;
        // The link's location and name get the same text, so the tests can show that the pass
        // leaves them alone.
        items.Links[0].Location = text;
        items.Links[0].Name = text;
    }
};

TEST_F(InstallTokenFixture, ProgramFoldersFillEveryInstallText) {
    // Token names match in any case; <ACCESSFOLDER> is outside the ProgramFolders group and stays.
    FillEvery(L"<programfolder>\\a|<UPGRADEFOLDER>\\b|<PROGRAMFOLDER>|<ACCESSFOLDER>");
    EXPECT_TRUE(
        definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::ProgramFolders,
                                            {.ProgramFolder = L"C:\\Apps\\New", .UpgradeFolder = L"C:\\Apps\\Old"}));
    for (auto& [name, field] : Texts())
        EXPECT_EQ(*field, L"C:\\Apps\\New\\a|C:\\Apps\\Old\\b|C:\\Apps\\New|<ACCESSFOLDER>") << name;
    // Locations and names of shortcuts are not paths of this kind.
    EXPECT_EQ(setup.Items.Links[0].Location, L"<programfolder>\\a|<UPGRADEFOLDER>\\b|<PROGRAMFOLDER>|<ACCESSFOLDER>");
}

TEST_F(InstallTokenFixture, EmptyUpgradeAndAccessValuesLeaveTheirTokens) {
    FillEvery(L"<PROGRAMFOLDER>|<UPGRADEFOLDER>|<ACCESSFOLDER>|<FUNCTION:ACCNUMBIT>");
    // An empty UpgradeFolder leaves <UPGRADEFOLDER> in place.
    EXPECT_TRUE(definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::ProgramFolders, {.ProgramFolder = L"P"}));
    EXPECT_EQ(setup.Items.Files[0].TargetPath, L"P|<UPGRADEFOLDER>|<ACCESSFOLDER>|<FUNCTION:ACCNUMBIT>");
    // The Access group fills ACCNUMBIT from AccessBits, while its empty AccessFolder leaves
    // <ACCESSFOLDER> in place.
    EXPECT_TRUE(definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::Access,
                                                    {.ProgramFolder = L"X", .AccessBits = L"64"}));
    EXPECT_EQ(setup.Items.Files[0].TargetPath, L"P|<UPGRADEFOLDER>|<ACCESSFOLDER>|64");
    // Once AccessFolder is given, that token is filled in every text; <UPGRADEFOLDER> is still
    // left.
    EXPECT_TRUE(
        definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::Access, {.AccessFolder = L"C:\\Office\\Access"}));
    for (auto& [name, field] : Texts()) EXPECT_EQ(*field, L"P|<UPGRADEFOLDER>|C:\\Office\\Access|64") << name;
}

TEST_F(InstallTokenFixture, UninstallRemoveLinesCarryTheViewOfTheirSystemFolder) {
    // Both system tokens become the system folder, with a <64BIT> or <32BIT> mark appended for the
    // view that was named; other lines get no mark.
    setup.Items.UninstallRemoveLines = {L"<SYSTEMFOLDER64BIT>\\a.dll", L"<systemfolder32bit>\\b.dll",
                                        L"<PROGRAMFOLDER>\\c.dll"};
    EXPECT_TRUE(definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::ProgramFolders, {.ProgramFolder = L"P"}));
    EXPECT_EQ(setup.Items.UninstallRemoveLines,
              (Lines{L"C:\\WINDOWS\\system32\\a.dll<64BIT>", L"C:\\WINDOWS\\system32\\b.dll<32BIT>", L"P\\c.dll"}));
}

TEST_F(InstallTokenFixture, PermissionObjectsReachTheSystemFolderAsThisProcessSeesIt) {
    // The 32-bit folder is system32 on 32-bit Windows and SysWOW64 otherwise. The 64-bit folder is
    // system32, except for a 32-bit engine under WOW64, which reaches it through Sysnative; even
    // then, forcing 64-bit use or processing a 64-bit product with the 32-bit registry keeps
    // system32.
    const struct {
        const wchar_t* Name;
        bool Windows64, Wow64, InstallAs64, Registry64, Force64;
        const wchar_t* For64;
        const wchar_t* For32;
    } cases[] = {
        {L"32-bit Windows", false, false, false, false, false, L"C:\\WINDOWS\\system32", L"C:\\WINDOWS\\system32"},
        {L"64-bit engine", true, false, false, false, false, L"C:\\WINDOWS\\system32", L"C:\\WINDOWS\\SysWOW64"},
        {L"32-bit engine, 32-bit product", true, true, false, false, false, L"C:\\WINDOWS\\Sysnative",
         L"C:\\WINDOWS\\SysWOW64"},
        {L"32-bit engine, forced 64", true, true, false, false, true, L"C:\\WINDOWS\\system32",
         L"C:\\WINDOWS\\SysWOW64"},
        {L"32-bit engine, 64-bit product", true, true, true, true, false, L"C:\\WINDOWS\\Sysnative",
         L"C:\\WINDOWS\\SysWOW64"},
        {L"32-bit engine, 64-bit product, 32-bit registry", true, true, true, false, false, L"C:\\WINDOWS\\system32",
         L"C:\\WINDOWS\\SysWOW64"},
    };
    for (const auto& c : cases) {
        run.Is64BitWindows = c.Windows64;
        version.Wow64 = c.Wow64;
        setup.Settings.InstallAs64Bit = c.InstallAs64;
        setup.Settings.ProcessRegistryAs64Bit = c.Registry64;
        setup.Settings.AclForce64Use = c.Force64;
        // Set anew for each case, because the pass rewrites Object in place.
        setup.Items.AclItems = {{.Object = L"<SYSTEMFOLDER64BIT>\\a.dll"}, {.Object = L"<SYSTEMFOLDER32BIT>\\b.dll"}};
        EXPECT_TRUE(
            definition::ExpandInstallTimeTokens(setup, InstallTokenGroup::ProgramFolders, {.ProgramFolder = L"P"}));
        EXPECT_EQ(setup.Items.AclItems[0].Object, c.For64 + std::wstring(L"\\a.dll")) << c.Name;
        EXPECT_EQ(setup.Items.AclItems[1].Object, c.For32 + std::wstring(L"\\b.dll")) << c.Name;
    }
}

}  // namespace
