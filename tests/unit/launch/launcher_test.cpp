// The launcher on made-up processes: waiting, time limits that end only what was started, the finish-run
// choice, and starting programs as the desktop user.
#include "launch/launcher.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launch/desktop_user.h"
#include "launch/run_at_finish.h"
#include "privilege_fakes.h"
#include "process_fakes.h"
#include "test_support.h"

namespace {

using testing_support::FakeProcesses;
using testing_support::FakeSecurity;
using testing_support::TestSetup;

// Members are built in declaration order: processes and t exist before setup refers into t and
// before processSwap refers to both. On destruction the swap goes first, while the fake is still
// alive.
struct Launcher : ::testing::Test {
    FakeProcesses processes;
    TestSetup t;
    run::Setup& setup = t.Setup;
    platform::PlatformSwap<platform::Processes> processSwap{setup.Platform.processes, processes};

    // Sets only the command, wait and time limit; every other field keeps LaunchRequest's default.
    launch::LaunchRequest Request(const std::wstring& command, bool wait, std::int32_t timeout = 0) {
        launch::LaunchRequest request;
        request.Command = command;
        request.Wait = wait;
        request.TimeoutSeconds = timeout;
        return request;
    }
};

TEST_F(Launcher, ATimeLimitEndsOnlyTheStartedProcessAndWhatItStarted) {
    // Another program of the same name, an older process whose parent id happens to match the started one's,
    // and the started program's own child (the started program gets id 500, created at 11).
    processes.Add(600, L"C:\\started\\program500.exe", 3);
    // Process 502 names 500 as its parent but was created at 5, before the started process at 11,
    // so it is not treated as a child. Process 501, created at 50, is a child.
    processes.Add(502, L"C:\\Windows\\old.exe", 5, 500);
    processes.Add(501, L"C:\\Windows\\system32\\child.exe", 50, 500);
    processes.Now = 10;
    auto request = Request(L"C:\\started\\program500.exe /quiet", true, 5);
    request.KillOnTimeout = true;

    const launch::LaunchResult result = launch::RunProgram(setup, request);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_TRUE(result.TimedOut);
    // Only the started process and then its child are ended. Process 600, with the same path, and
    // process 502 are left running.
    EXPECT_EQ(processes.Terminated, (std::vector<std::uint32_t>{500, 501}));
    EXPECT_TRUE(processes.IsRunning(600));
    EXPECT_TRUE(processes.IsRunning(502));
    // OpenHandles back at 0 shows that every handle opened during the run was closed, on the
    // timeout path too.
    EXPECT_EQ(processes.OpenHandles, 0);
    // Five seconds of 250-millisecond waits on the process, never a spin.
    EXPECT_EQ(processes.Waits, 20);

    // Without KillOnTimeout the program is left running.
    request.KillOnTimeout = false;
    // Terminated is cleared so the second run shows it ends nothing.
    processes.Terminated.clear();
    EXPECT_TRUE(launch::RunProgram(setup, request).TimedOut);
    EXPECT_TRUE(processes.Terminated.empty());
}

TEST_F(Launcher, WaitsOnTheProcessAndReadsItsExitCode) {
    struct Case {
        std::uint32_t code;
        bool restart;
    } cases[] = {{0, false}, {259, false}, {3010, true}};
    // RestartNeeded is reset for each case because setup outlives the loop. Of these codes only
    // 3010 sets it, and 259 comes back as an ordinary exit code with success.
    for (const auto& c : cases) {
        processes.EndAtOnce = true;
        processes.ExitCodeOfStarted = c.code;
        setup.Run.RestartNeeded = false;
        const launch::LaunchResult result = launch::RunProgram(setup, Request(L"C:\\p\\tool.exe /x", true));
        EXPECT_TRUE(result.Succeeded) << c.code;
        EXPECT_EQ(result.ExitCode, c.code);
        EXPECT_EQ(setup.Run.RestartNeeded, c.restart) << c.code;
    }
    EXPECT_EQ(processes.OpenHandles, 0);
}

TEST_F(Launcher, MethodsStartAsAsked) {
    processes.EndAtOnce = true;
    auto request = Request(L"C:\\Program Files\\Tool\\tool.exe /x", false);
    request.Elevate = true;
    // With Elevate and the default method, the shell's runas verb is used. The fake records such
    // shell starts as program|arguments, with the program's own folder as the working folder.
    ASSERT_TRUE(launch::RunProgram(setup, request).Succeeded);
    request.Method = launch::StartMethod::Direct;
    ASSERT_TRUE(launch::RunProgram(setup, request).Succeeded);
    request.Method = launch::StartMethod::Shell;
    ASSERT_TRUE(launch::RunProgram(setup, request).Succeeded);
    request.Wait = true;
    // This call fails before starting anything, which is why five calls leave four entries in
    // Starts.
    EXPECT_FALSE(launch::RunProgram(setup, request).Succeeded);  // the plain shell call cannot be waited for
    request.Method = launch::StartMethod::CommandLine;
    request.Elevate = false;
    ASSERT_TRUE(launch::RunProgram(setup, request).Succeeded);

    ASSERT_EQ(processes.Starts.size(), 4u);
    EXPECT_EQ(processes.Starts[0].How, L"shell runas");
    EXPECT_EQ(processes.Starts[0].Line, L"C:\\Program Files\\Tool\\tool.exe|/x");
    EXPECT_EQ(processes.Starts[0].Folder, L"C:\\Program Files\\Tool");
    // Where Windows parses the line, the program part is quoted.
    EXPECT_EQ(processes.Starts[1].Line, L"\"C:\\Program Files\\Tool\\tool.exe\" /x");
    // The Shell method records "open" even though Elevate is still set.
    EXPECT_EQ(processes.Starts[2].How, L"open");
    EXPECT_EQ(processes.Starts[3].Line, L"\"C:\\Program Files\\Tool\\tool.exe\" /x");
}

TEST_F(Launcher, AMarkedSelfExtractingPackageRunsItsSetupSilentlyFromAFolderRemovedAfterwards) {
    using testing_support::PathExists;
    const std::wstring temp = setup.Run.TempFolder;
    // KWBTFT1-1 already exists, so the extraction goes to KWBTFT1-2.
    testing_support::MakeFolder(temp + L"\\KWBTFT1-1");  // taken: the next free name is used
    processes.EndAtOnce = true;
    std::string configuration;
    bool extractionMakesSetup = true;
    // The start hook stands in for the package. On an /extract:"folder" line it creates the folder
    // with a nested subfolder and file, plus setup.exe while extractionMakesSetup holds. When
    // setup.exe starts, it copies config.xml, which can only be read then because the folder is
    // gone once RunProgram returns.
    processes.OnStart = [&](const testing_support::FakeProcesses::Start& start) {
        const size_t at = start.Line.find(L"/extract:\"");
        if (at != std::wstring::npos) {
            // at + 10 skips the ten characters of /extract:" and the length runs to the next
            // quote.
            const std::wstring folder = start.Line.substr(at + 10, start.Line.find(L'"', at + 10) - at - 10);
            testing_support::MakeFolder(folder);
            testing_support::MakeFolder(folder + L"\\sub");
            testing_support::WriteFileBytes(folder + L"\\sub\\part.cab", "cab");
            if (extractionMakesSetup) testing_support::WriteFileBytes(folder + L"\\setup.exe", "MZ");
        } else if (start.Line.find(L"setup.exe") != std::wstring::npos) {
            configuration = testing_support::ReadFileBytes(temp + L"\\KWBTFT1-2\\config.xml");
        }
    };

    // The marker in the command, then in the arguments: both unpack the package and run its setup.
    const std::wstring extraction = temp + L"\\KWBTFT1-2";
    // The marker is matched in any case, in the command and in Arguments alike, and never reaches
    // the extraction line. KWBTFT1-2 is free again on the second pass because the first pass
    // removed it.
    for (bool inArguments : {false, true}) {
        processes.Starts.clear();
        configuration.clear();
        auto request =
            Request(inArguments ? L"C:\\Pre req\\office.exe" : L"C:\\Pre req\\office.exe *ms-sfx-silent*", true);
        if (inArguments) request.Arguments = L"*MS-SFX-SILENT*";
        const launch::LaunchResult result = launch::RunProgram(setup, request);
        EXPECT_TRUE(result.Succeeded) << inArguments;
        ASSERT_EQ(processes.Starts.size(), 2u) << inArguments;
        EXPECT_EQ(processes.Starts[0].How, L"create");
        EXPECT_EQ(processes.Starts[0].Line, L"\"C:\\Pre req\\office.exe\" /extract:\"" + extraction + L"\" /quiet");
        // Show 0: the extraction runs hidden.
        EXPECT_EQ(processes.Starts[0].Show, 0);
        // Setup starts from the extraction folder with the written config.xml, which asks for no
        // display, accepts the licence and never restarts.
        EXPECT_EQ(processes.Starts[1].Line, extraction + L"\\setup.exe|/config config.xml");
        EXPECT_EQ(processes.Starts[1].Folder, extraction);
        EXPECT_EQ(configuration,
                  "<Configuration Product=\"*\">\r\n"
                  "<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />\r\n"
                  "<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />\r\n"
                  "</Configuration>\r\n");
        // The whole extraction tree, subfolder and cab included, is removed after setup ends.
        EXPECT_FALSE(PathExists(extraction)) << inArguments;
    }

    // A package that leaves no setup: nothing more is started and the folder goes all the same.
    extractionMakesSetup = false;
    processes.Starts.clear();
    // Without setup.exe the run fails after the single extraction start.
    EXPECT_FALSE(launch::RunProgram(setup, Request(L"C:\\Pre req\\office.exe *MS-SFX-SILENT*", true)).Succeeded);
    EXPECT_EQ(processes.Starts.size(), 1u);
    EXPECT_FALSE(PathExists(extraction));
    // The folder that existed beforehand is left in place.
    EXPECT_TRUE(PathExists(temp + L"\\KWBTFT1-1"));

    // Without waiting the marker means nothing.
    processes.Starts.clear();
    (void)launch::RunProgram(setup, Request(L"C:\\p\\tool.exe *MS-SFX-SILENT*", false));
    ASSERT_EQ(processes.Starts.size(), 1u);
    // Without waiting, the marker stays in the line as it was, and no extraction is started.
    EXPECT_EQ(processes.Starts[0].Line.find(L"/extract"), std::wstring::npos);
    EXPECT_EQ(processes.OpenHandles, 0);
}

TEST_F(Launcher, ProgramsStartWithRedirectionOnAndTheRunKeepsItsStateAfterwards) {
    // A 32-bit engine that keeps the 64-bit file system in view for a 64-bit product: every start sees the
    // system folder of its own bitness (a process started with redirection off may load the wrong libraries).
    std::vector<bool> offAtStart;
    processes.OnStart = [&](const testing_support::FakeProcesses::Start&) {
        offAtStart.push_back(setup.Run.RedirectionOff);
    };
    processes.EndAtOnce = true;
    for (auto method :
         {launch::StartMethod::ShellWithHandle, launch::StartMethod::Direct, launch::StartMethod::CommandLine}) {
        // RedirectionOff is set before every run. The hook sees it false at each start, and it is
        // true again afterwards, so every method turns redirection on only around the start.
        setup.Run.RedirectionOff = true;
        auto request = Request(L"C:\\p\\tool.exe /x", true);
        request.Method = method;
        (void)launch::RunProgram(setup, request);
        EXPECT_TRUE(setup.Run.RedirectionOff);
    }
    EXPECT_EQ(offAtStart, (std::vector<bool>{false, false, false}));
}

TEST_F(Launcher, AutomaticShowHidesConsolePrograms) {
    // ExecutableTypes is what the fake reports for each path. With automatic show, console.exe
    // starts hidden (0), while window.exe and readme.txt, which has no entry, start shown (1).
    processes.ExecutableTypes[L"C:\\p\\console.exe"] = 0x4550;
    processes.ExecutableTypes[L"C:\\p\\window.exe"] = 0x04004550;
    struct Case {
        const wchar_t* command;
        int show;
    } cases[] = {{L"C:\\p\\console.exe", 0}, {L"C:\\p\\window.exe", 1}, {L"C:\\p\\readme.txt", 1}};
    for (const auto& c : cases) {
        auto request = Request(c.command, false);
        request.ShowMode = launch::kAutomaticShow;
        (void)launch::RunProgram(setup, request);
        // Starts.size() tells which case failed.
        EXPECT_EQ(processes.Starts.back().Show, c.show) << processes.Starts.size();
    }
}

TEST_F(Launcher, ACheckFileDecidesAtTheLimit) {
    const std::wstring check = t.Scratch / L"done.txt";
    // A 2-second limit at 250 milliseconds per wait is 8 waits.
    auto request = Request(L"C:\\p\\installer.exe", true, 2);
    request.CheckFile = check;
    // No check file: the limit ends the wait.
    EXPECT_TRUE(launch::RunProgram(setup, request).TimedOut);

    // A check file that exists drops the limit: the wait goes on until the program ends.
    testing_support::WriteFileBytes(check, "working\r\n");
    // Waits is reset before each measured run. EndAfterWaits stays 40 for the rest of the test, so
    // the program would always outlast the limit.
    processes.Waits = 0;
    processes.EndAfterWaits = 40;
    const launch::LaunchResult waited = launch::RunProgram(setup, request);
    EXPECT_TRUE(waited.Succeeded);
    EXPECT_FALSE(waited.TimedOut);
    EXPECT_EQ(processes.Waits, 40);

    // Searching the check file: a line with the text ends the wait and says it was found.
    processes.Waits = 0;
    // In search mode the text is matched in any case ("all Finished" against FINISHED). All 8
    // waits still pass, so the file is searched at the limit, and the run reports TimedOut
    // together with FoundText.
    request.CaptureMode = 2;
    request.FindText = L"FINISHED";
    testing_support::WriteFileBytes(check, "step 1\r\nall Finished\r\n");
    const launch::LaunchResult found = launch::RunProgram(setup, request);
    EXPECT_TRUE(found.TimedOut);
    EXPECT_TRUE(found.FoundText);
    EXPECT_EQ(processes.Waits, 8);
}

// A relative command gets the base folder in front with a single backslash, and inside the quotes
// when the path is quoted. Absolute paths, UNC paths and URLs pass unchanged.
TEST(PrepareRunCommand, RelativeCommandsAreMadeAbsolute) {
    TestSetup t;
    struct Case {
        const wchar_t* command;
        const wchar_t* prepared;
    } cases[] = {
        {L"tool.exe /x", L"D:\\dist\\tool.exe /x"},
        {L"\\sub\\tool.exe", L"D:\\dist\\sub\\tool.exe"},
        {L"C:\\p\\tool.exe", L"C:\\p\\tool.exe"},
        {L"\\\\server\\share\\tool.exe", L"\\\\server\\share\\tool.exe"},
        {L"\"sub dir\\tool.exe\" /y", L"\"D:\\dist\\sub dir\\tool.exe\" /y"},
        {L"https://example.com/page", L"https://example.com/page"},
    };
    for (const auto& c : cases) {
        // The current folder is saved and restored around each case so that any change a call
        // makes does not carry into the next case.
        const std::wstring saved = t.Setup.Platform.files->CurrentFolder();
        EXPECT_EQ(launch::PrepareRunCommand(t.Setup, c.command, L"D:\\dist").Command, c.prepared);
        (void)t.Setup.Platform.files->SetCurrentFolder(saved);
    }
}

TEST(FinishRunMode, ChosenFromTheRunsFacts) {
    using launch::FinishRunMode;
    // Designated initializers leave every field that is not named false or zero. The update switch
    // outranks the bootstrapper switch. An admin gets DesktopUser only with UAC on and
    // WindowsMajor 10; WindowsMajor 5 or no UAC gives Direct. NeedsElevation gives Direct unless
    // UserContext is set, which gives UserToken, except when the manifest requires administrator.
    // TreatingAdminAsNonAdmin with NeedsElevation is the only case that raises SettingsError.
    struct Case {
        const char* name;
        launch::FinishRunFacts facts;
        FinishRunMode mode;
        bool settingsError;
    } cases[] = {
        {"update bootstrapper",
         {.UpdateBootstrapperSwitch = true, .BootstrapperSwitch = true, .IsAdmin = true},
         FinishRunMode::UpdateBootstrapper,
         false},
        {"bootstrapper", {.BootstrapperSwitch = true, .IsAdmin = true}, FinishRunMode::Bootstrapper, false},
        {"bootstrapper, elevation needed",
         {.BootstrapperSwitch = true, .NeedsElevation = true, .IsAdmin = true, .WindowsMajor = 10, .UacOn = true},
         FinishRunMode::Direct,
         false},
        {"admin with UAC", {.IsAdmin = true, .WindowsMajor = 10, .UacOn = true}, FinishRunMode::DesktopUser, false},
        {"admin without UAC", {.IsAdmin = true, .WindowsMajor = 10}, FinishRunMode::Direct, false},
        {"admin on XP", {.IsAdmin = true, .WindowsMajor = 5, .UacOn = true}, FinishRunMode::Direct, false},
        {"elevation needed",
         {.NeedsElevation = true, .IsAdmin = true, .WindowsMajor = 10, .UacOn = true},
         FinishRunMode::Direct,
         false},
        {"other user's context",
         {.NeedsElevation = true, .UserContext = true, .IsAdmin = true, .WindowsMajor = 10, .UacOn = true},
         FinishRunMode::UserToken,
         false},
        {"other user's context, manifest asks for admin",
         {.NeedsElevation = true,
          .UserContext = true,
          .ManifestRequiresAdministrator = true,
          .IsAdmin = true,
          .WindowsMajor = 10,
          .UacOn = true},
         FinishRunMode::Direct,
         false},
        {"admin treated as user, elevation needed",
         {.NeedsElevation = true, .TreatingAdminAsNonAdmin = true, .WindowsMajor = 10, .UacOn = true},
         FinishRunMode::Direct,
         true},
        {"standard user", {.WindowsMajor = 10, .UacOn = true}, FinishRunMode::Direct, false},
    };
    for (const auto& c : cases) {
        const launch::FinishRunChoice choice = launch::ChooseFinishRunMode(c.facts);
        EXPECT_EQ(choice.Mode, c.mode) << c.name;
        EXPECT_EQ(choice.SettingsError, c.settingsError) << c.name;
    }
}

struct DesktopUser : Launcher {
    struct Security : FakeSecurity {
        std::map<std::uint32_t, std::uint32_t> Integrity;
        // A process with no entry reports AccessDenied, like a process whose level cannot be read.
        platform::Status ProcessIntegrity(std::uint32_t id, std::uint32_t& level) override {
            auto found = Integrity.find(id);
            if (found == Integrity.end()) return platform::error::AccessDenied;
            level = found->second;
            return 0;
        }
    } security;
    platform::PlatformSwap<platform::Security> securitySwap{setup.Platform.security, security};

    void SetUp() override {
        security.Run(4, L"System", L"", 0);
        security.Run(20, L"notepad.exe", L"", 1);
        security.Run(21, L"explorer.exe", L"", 1);  // elevated: not the desktop's
        security.Run(22, L"Explorer.EXE", L"", 1);
        security.Run(23, L"explorer.exe", L"", 2);  // another session
        // Integrity levels by process id. Process 21's higher value is what marks it as the
        // elevated Explorer in the comment above.
        security.Integrity = {{4, 16384}, {20, 8192}, {21, 12288}, {22, 8192}, {23, 8192}};
    }
};

TEST_F(DesktopUser, StartsWithAMediumExplorerTokenOfTheActiveSession) {
    // Process 22 is chosen although its name is spelled Explorer.EXE, while 21 and 23 are passed
    // over. The folder comes from the quoted program path, and TokensOpen at 0 shows each taken
    // token was closed.
    EXPECT_TRUE(launch::RunAsDesktopUser(setup, L"\"C:\\p\\tool.exe\" /x", false));
    EXPECT_EQ(security.TokensTaken, std::vector<std::uint32_t>{22});
    ASSERT_EQ(processes.Starts.size(), 1u);
    EXPECT_EQ(processes.Starts[0].How, L"token");
    EXPECT_EQ(processes.Starts[0].Token, reinterpret_cast<void*>(std::uintptr_t{1}));
    EXPECT_EQ(processes.Starts[0].Folder, L"C:\\p");
    EXPECT_EQ(security.TokensOpen(), 0);

    // When Explorer's token cannot start it, the next medium process of the session is tried.
    processes.Starts.clear();
    security.TokensTaken.clear();
    processes.StartStatus = platform::error::AccessDenied;
    EXPECT_FALSE(launch::RunAsDesktopUser(setup, L"C:\\p\\tool.exe", true));
    // After the start with 22's token fails, notepad (20), with the same session and level, is
    // tried. The elevated, other-session and System processes never are, and the call returns
    // false when every try fails.
    EXPECT_EQ(security.TokensTaken, (std::vector<std::uint32_t>{22, 20}));
}

TEST_F(DesktopUser, CommandInterpreterNeverSeesCharactersItActsOn) {
    setup.Run.SystemFolder = L"C:\\Windows\\system32";
    setup.Run.WindowsFolder = L"C:\\Windows";
    struct Case {
        const wchar_t* command;
        const wchar_t* line;
        bool hide;
    } cases[] = {
        {L"C:\\Docs\\readme.txt", L"C:\\Windows\\system32\\cmd.exe /C \"C:\\Docs\\readme.txt\"", true},
        {L"C:\\R&D (new)\\readme.txt", L"C:\\Windows\\explorer.exe \"C:\\R&D (new)\\readme.txt\"", false},
        {L"\"C:\\100% done\\a.txt\"", L"C:\\Windows\\explorer.exe \"C:\\100% done\\a.txt\"", false},
        {L"C:\\a\" & calc \"b.txt", L"", false},
        {L"C:\\p\\missing.exe /x", L"C:\\p\\missing.exe /x", false},
    };
    for (const auto& c : cases) {
        // hide starts opposite to the expected value, so each case proves the call writes it. A
        // document goes through cmd.exe /C with hide set. A path containing &, ( or % goes to
        // explorer.exe instead with hide cleared, so cmd never parses it. A quote inside the path
        // gives an empty line, and a missing program passes through unchanged.
        bool hide = !c.hide;
        EXPECT_EQ(launch::CommandLineForUser(setup, c.command, hide), c.line);
        EXPECT_EQ(hide, c.hide);
    }
    // A program that exists is quoted: Windows parses the line and must not try a shorter path first.
    const std::wstring program = t.Scratch / L"my tool.exe";
    testing_support::WriteFileBytes(program, "MZ");
    bool hide = true;
    // Only a program that exists is quoted; the space in "my tool.exe" would otherwise split the
    // path.
    EXPECT_EQ(launch::CommandLineForUser(setup, program + L" /x", hide), L"\"" + program + L"\" /x");
}

TEST_F(DesktopUser, RunWithUserTokenNeedsTheKeptToken) {
    // Without a kept user token the call fails and starts nothing.
    EXPECT_FALSE(launch::RunWithUserToken(setup, L"C:\\p\\tool.exe", L"", false, false));
    EXPECT_TRUE(processes.Starts.empty());
    platform::TokenHandle token = nullptr;
    // Takes process 20's token through the fake and hands its ownership to
    // setup.Privilege.UserToken, the kept token that RunWithUserToken requires.
    ASSERT_EQ(security.TakeProcessToken(20, token), 0u);
    setup.Privilege.UserToken = platform::OwnedToken(security, token);
    processes.EndAtOnce = true;
    EXPECT_TRUE(launch::RunWithUserToken(setup, L"C:\\p\\tool.exe", L"", true, true));
    ASSERT_EQ(processes.Starts.size(), 1u);
    // The start uses exactly that token, and this call's flags give a hidden window (Show 0).
    EXPECT_EQ(processes.Starts[0].Token, token);
    EXPECT_EQ(processes.Starts[0].Show, 0);
}

}  // namespace
