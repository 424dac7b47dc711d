// The load-time interpretation on computers the fakes make up: who runs the engine, for whom, and which
// install mode, scope and default program folder follow.
#include "startup/interpretation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "definition/key_reader.h"
#include "log/install_log.h"
#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "startup/definition_faults.h"
#include "startup/windows_identification.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The fakes and t are declared before the swaps, so they are built first. Because members are
// destroyed in reverse order, the swaps restore the platform before the fakes go away.
struct Interpretation : ::testing::Test {
    FakeSecurity security;
    FakeShell shell{security};
    TestSetup t;
    platform::PlatformSwap<platform::Security> securitySwap{t.Setup.Platform.security, security};
    platform::PlatformSwap<platform::Shell> shellSwap{t.Setup.Platform.shell, shell};
    run::Setup& setup = t.Setup;
    run::RunState& run = t.Setup.Run;

    // IdentifyWindows fills in the Windows facts before any interpretation. By default the
    // engine's own account sits at the console. Bob is registered with a profile folder under the
    // scratch folder and his own TMP, so a test can make him the logged-on user just by moving him
    // to the console.
    void SetUp() override {
        startup::IdentifyWindows(setup);
        security.ConsoleNames = {security.Own.Name};
        security.Privileges[L"ADMIN"] = 2;
        MakeFolder(t.Scratch / L"bob");
        security.AddAccount(
            {L"PC\\bob", L"S-1-5-21-7-7-7-1001", t.Scratch / L"bob", {{L"TMP", L"C:\\users\\bob\\Temp"}}});
        security.Privileges[L"BOB"] = 1;
        UiStrings();
    }

    // The language strings the refusals show.
    void UiStrings() {
        run.UiStrings[26] = L"string 26";
        run.UiStrings[27] = L"string 27";
        run.UiStrings[64] = L"string 64";
    }

    // Leaves the engine's token with one enabled group and no elevation, and has the shell answer
    // no, so the engine no longer counts as an administrator.
    void StandardUserRunsTheEngine() {
        security.Groups = {{L"S-1-1-0", platform::group_attr::Enabled}};
        security.Elevated = false;
        security.ShellSays = false;
        security.Privileges[L"ADMIN"] = 1;
    }

    // Bob's explorer.exe is the process the impersonation cases depend on. Without it, the test
    // below gets no impersonation and falls back to the all-users method.
    void BobAtTheConsole(bool explorerRunning = true) {
        security.ConsoleNames = {L"PC\\bob"};
        if (explorerRunning) security.Run(1300, L"explorer.exe", L"PC\\bob");
        security.Run(1400, L"svchost.exe", L"", 0);
    }

    // A minimal definition is built, with the caller's lines between the program info and the
    // install section. The startup key pass runs on the stored lines before InterpretDefinition,
    // so keys such as ALLOWNONADMIN are in place when the mode is chosen.
    void Interpret(std::vector<std::wstring> extraLines = {}) {
        std::vector<std::wstring> lines = {L"<PROGRAMINFO>", L"NAME:Example", L"VERSION:1.0", L"</PROGRAMINFO>"};
        lines.insert(lines.end(), extraLines.begin(), extraLines.end());
        lines.insert(lines.end(), {L"<INSTALL>", L"files\\a.txt<TO><PROGRAMFOLDER>\\a.txt", L"</INSTALL>", L"<LINKS>",
                                   L"<PROGRAMFOLDER>\\a.txt<LOCATION>DESKTOPUSER<NAME>Example", L"</LINKS>"});
        run.DefinitionLines = lines;
        startup::RunKeyPassOrEnd(setup, run.DefinitionLines, definition::KeyPass::Startup);
        startup::InterpretDefinition(setup);
    }

    // Writes the short log header into a scratch log and returns the line that starts with the
    // prefix (rfind at position 0 tests for a prefix), or empty text when no such line exists.
    std::wstring ModeLine() {
        OpenTestLog(setup, t.Scratch / L"header.txt");
        logging::WriteLogHeader(setup, logging::HeaderForm::Short);
        auto lines = LoggedLines(setup);
        auto found = std::find_if(lines.begin(), lines.end(),
                                  [](const std::wstring& l) { return l.rfind(L"Installation Mode: ", 0) == 0; });
        return found == lines.end() ? L"" : *found;
    }
};

}  // namespace

TEST_F(Interpretation, AdministratorInstallingForHimself) {
    Interpret();
    EXPECT_TRUE(run.IsAdmin);
    EXPECT_EQ(run.InstallMode, run::InstallMode::Admin);
    EXPECT_EQ(run.InstallScope, run::InstallScope::Machine);
    EXPECT_EQ(run.ScopeRoot, platform::Hive::LocalMachine);
    EXPECT_FALSE(run.ImpersonationMode);
    // The folder name joins NAME and VERSION: Example and 1.0 give "Example 1.0".
    EXPECT_EQ(run.DefaultProgramFolder, run.ProgramFilesFolder + L"\\Example 1.0");
    EXPECT_EQ(ModeLine(), L"Installation Mode: Admin/Normal install");
}

TEST_F(Interpretation, FolderFromTheCommandLine) {
    run.SwitchText = L"/D=\"C:\\Apps\\My Tool\" /SILENT";
    Interpret();
    EXPECT_EQ(run.DefaultProgramFolder, L"C:\\Apps\\My Tool");
}

TEST_F(Interpretation, StandardUserAllowedToInstallForHimself) {
    StandardUserRunsTheEngine();
    Interpret({L"<PREREQUISITES>", L"ALLOWNONADMIN:1", L"</PREREQUISITES>"});
    EXPECT_FALSE(run.IsAdmin);
    EXPECT_EQ(run.InstallMode, run::InstallMode::NonAdmin);
    EXPECT_EQ(run.InstallScope, run::InstallScope::CurrentUser);
    EXPECT_EQ(run.ScopeRoot, platform::Hive::CurrentUser);
    EXPECT_EQ(run.DefaultProgramFolder, run.NonAdminBaseFolder + L"\\Example 1.0");
    EXPECT_EQ(ModeLine(), L"Installation Mode: NON-ADMIN INSTALL");
}

TEST_F(Interpretation, StandardUserWithoutPermissionIsRefused) {
    StandardUserRunsTheEngine();
    run.SwitchText = L"/VERYSILENT";
    run.Mode = run::DisplayMode::VerySilent;
    EXPECT_EQ(ExitCodeOf([&] { Interpret(); }), exitcode::AdminRequired);
    EXPECT_TRUE(t.Ui.Shown.empty());
    // The return file is checked as UTF-16LE, where each character is followed by a zero byte.
    // "Administrator account" has 21 characters, or 42 bytes; 41 drops the last zero. The explicit
    // length is needed because the const char* constructor would stop at the first zero byte.
    std::string bytes = ReadFileBytes(run::TempFolderOf(setup) + L"\\kwbreturnerror.dat");
    EXPECT_NE(bytes.find(std::string("A\0d\0m\0i\0n\0i\0s\0t\0r\0a\0t\0o\0r\0 \0a\0c\0c\0o\0u\0n\0t", 41)),
              std::string::npos);
}

TEST_F(Interpretation, AdministratorInstallingForAnotherStandardUser) {
    BobAtTheConsole();
    Interpret();
    EXPECT_TRUE(run.IsAdmin);
    EXPECT_TRUE(run.ImpersonationMode);
    EXPECT_EQ(run.InstallMode, run::InstallMode::AdminForUserProfile);
    EXPECT_EQ(run.InstallScope, run::InstallScope::Machine);
    EXPECT_EQ(ModeLine(), L"Installation Mode: Admin install by non-admin; non-admin profile used");
}

// Bob is at the console without explorer.exe, so impersonation stays off and the install runs for
// all users. The link-change option is turned off, and the DESKTOPUSER link is moved to
// DESKTOPALL.
TEST_F(Interpretation, WithoutTheUsersTokenTheBackupMethodMakesShortcutsForAllUsers) {
    BobAtTheConsole(false);
    Interpret({L"<GUI>", L"SHOWLINKCHANGEOPTION:1", L"</GUI>"});
    EXPECT_FALSE(run.ImpersonationMode);
    EXPECT_EQ(run.InstallMode, run::InstallMode::AdminForAllUsers);
    EXPECT_FALSE(setup.Settings.ShowLinkChangeOption);
    ASSERT_EQ(setup.Items.Links.size(), 1u);
    EXPECT_EQ(setup.Items.Links[0].Location, L"DESKTOPALL");
}

// With bob at the console and ADMINBYNONADMIN:0, the run is refused. ALLOWNONADMIN:1 ends with
// CannotRunAsAdmin and shows string 26; ALLOWNONADMIN:0 ends with AdminRequired and shows string
// 27.
TEST_F(Interpretation, MethodZeroForAnotherStandardUserIsRefused) {
    struct Case {
        const wchar_t* allowNonAdmin;
        std::uint32_t exitCode;
        const wchar_t* shown;
    } cases[] = {{L"ALLOWNONADMIN:1", exitcode::CannotRunAsAdmin, L"string 26"},
                 {L"ALLOWNONADMIN:0", exitcode::AdminRequired, L"string 27"}};
    BobAtTheConsole();
    for (const auto& c : cases) {
        t.Ui.Shown.clear();
        // The same setup serves both cases, so the value written by the first case is reset before
        // the second.
        run.AllowNonAdminAsWritten = 0;
        EXPECT_EQ(ExitCodeOf([&] {
                      Interpret({L"<PREREQUISITES>", c.allowNonAdmin, L"ADMINBYNONADMIN:0", L"</PREREQUISITES>"});
                  }),
                  c.exitCode);
        ASSERT_EQ(t.Ui.Shown.size(), 1u);
        EXPECT_EQ(t.Ui.Shown[0].Text, c.shown);
    }
}

// A single SP token is extended through SP3: 7SP1 adds SP2 and SP3, and 81SP0 adds SP1 to SP3. The
// list 7sp1,7SP2 comes back unchanged, and a token without an SP part is left alone.
TEST_F(Interpretation, ServicePackTokensExtendToLaterPacks) {
    EXPECT_EQ(startup::ExtendServicePackTokens(L"7SP1"), L"7SP1,7SP2,7SP3");
    EXPECT_EQ(startup::ExtendServicePackTokens(L"7sp1,7SP2"), L"7sp1,7SP2");
    EXPECT_EQ(startup::ExtendServicePackTokens(L"81SP0"), L"81SP0,81SP1,81SP2,81SP3");
    EXPECT_EQ(startup::ExtendServicePackTokens(L"XP"), L"XP");
}

// The definition's own list comes first. Each prerequisite's tokens are trimmed, and those already
// present in any case, xp/XP and the second 2003, are skipped. Added tokens are upper-cased, as
// vista becomes VISTA, while the existing xp keeps its case.
TEST_F(Interpretation, PrerequisiteExclusionsJoinTheDefinitionsList) {
    setup.Settings.NoInstallOs = L"xp";
    setup.Items.CustomPrerequisites.resize(2);
    setup.Items.CustomPrerequisites[0].NoInstallOs = L" XP, 2003";
    setup.Items.CustomPrerequisites[1].NoInstallOs = L"2003,vista";
    startup::MergePrerequisiteNoInstallOs(setup);
    EXPECT_EQ(setup.Settings.NoInstallOs, L"xp,2003,VISTA");
}
