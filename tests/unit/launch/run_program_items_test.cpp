// The run-program phase on made-up processes: the way each item is started and the line it logs, also for
// items started as the desktop user while the engine works for another account.
#include "launch/run_program_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privilege_fakes.h"
#include "process_fakes.h"
#include "test_support.h"

namespace {

using testing_support::FakeProcesses;
using testing_support::FakeSecurity;
using testing_support::FixedClock;
using testing_support::kFixedStamp;
using testing_support::TestSetup;

// Fixture that puts fake processes, security and clock into the setup's platform, so each start is
// recorded in processes.Starts instead of running anything. Declaration order matters: the fakes
// and t are built before the swaps that point the setup at them.
struct RunItems : ::testing::Test {
    FakeProcesses processes;
    FakeSecurity security;
    FixedClock clock;
    TestSetup t;
    run::Setup& setup = t.Setup;
    platform::PlatformSwap<platform::Processes> processSwap{setup.Platform.processes, processes};
    platform::PlatformSwap<platform::Security> securitySwap{setup.Platform.security, security};
    platform::PlatformSwap<platform::Clock> clockSwap{setup.Platform.clock, clock};

    void SetUp() override {
        // Folders the engine builds command lines from: with a kept token, the test below expects
        // cmd.exe under SystemFolder and explorer.exe under WindowsFolder.
        setup.Run.WindowsMajor = 10;
        setup.Run.SystemFolder = L"C:\\Windows\\system32";
        setup.Run.WindowsFolder = L"C:\\Windows";
        setup.Run.DistributionFolder = t.Scratch.Path();
        // The fake processes end at once, so items marked to wait do not hold the test up.
        processes.EndAtOnce = true;
        // These two type values tell the items apart. console.exe's value is logged as "runmode 0"
        // and the program is started with Show 0. window.exe's value gets neither and starts with
        // Show 1. A path with no entry, such as the .txt document, gets no runmode tag.
        processes.ExecutableTypes[L"C:\\p\\console.exe"] = 0x4550;
        processes.ExecutableTypes[L"C:\\p\\window.exe"] = 0x04004550;
        // The log is a real file in the scratch folder, opened with encoding 1200, which
        // Utf16Lines reads back. Its file number is stored where the run phase writes its lines.
        int number = setup.Files.FreeFileNumber();
        ASSERT_TRUE(setup.Files.OpenForOutput(t.Scratch / L"log.txt", number, 1200, true));
        setup.Log.LogHandle = number;
    }
    // Queues one run-program item. asUser marks it to start as the desktop user, which takes
    // effect only when a user token has been kept.
    void Item(const std::wstring& command, bool wait, bool asUser = false) {
        setup.Items.RunPrograms.push_back({command, wait, asUser});
    }
    // Fakes the desktop user's explorer.exe as process 30, takes its token, and hands ownership to
    // setup.Privilege.UserToken, the token the run phase uses for marked items.
    void KeepUserToken() {
        security.Run(30, L"explorer.exe", L"PC\\bob");
        platform::TokenHandle token = nullptr;
        ASSERT_EQ(security.TakeProcessToken(30, token), 0u);
        setup.Privilege.UserToken = platform::OwnedToken(security, token);
    }
    // Flushes the log and reads it back. Each line starting with the fixed clock's stamp has the
    // stamp replaced by " - ", so the expectations need not spell out the time; other lines are
    // left as they are.
    std::vector<std::wstring> Log() {
        (void)setup.Files.Flush(setup.Log.LogHandle);
        auto lines = testing_support::Utf16Lines(testing_support::ReadFileBytes(t.Scratch / L"log.txt"));
        for (auto& line : lines)
            if (line.rfind(kFixedStamp, 0) == 0) line = L" - " + line.substr(kFixedStamp.size());
        return lines;
    }
};

// The log tag is chosen per item: "NO WAIT" when wait is false and "runmode 0" for console.exe,
// joined by a comma when both apply. window.exe with wait gets no parentheses at all.
TEST_F(RunItems, EachItemIsStartedAndReportedByItsKind) {
    Item(L"C:\\p\\console.exe /a", true);
    Item(L"C:\\p\\window.exe /b", true);
    Item(L"C:\\p\\window.exe /c", false);
    Item(L"C:\\p\\console.exe", false);
    Item(L"C:\\docs\\readme.txt", false);
    launch::RunProgramItems(setup);
    EXPECT_EQ(Log(), (std::vector<std::wstring>{
                         L" - RUN PROGRAM (runmode 0): C:\\p\\console.exe /a", L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM: C:\\p\\window.exe /b", L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (NO WAIT): C:\\p\\window.exe /c", L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (NO WAIT, runmode 0): C:\\p\\console.exe", L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (NO WAIT): C:\\docs\\readme.txt", L" - RUN PROGRAM SUCCESSFUL"}));
    ASSERT_EQ(processes.Starts.size(), 5u);
    EXPECT_EQ(processes.Starts[0].Show, 0);
    EXPECT_EQ(processes.Starts[1].Show, 1);
    // The document is handed over with an empty parameter part after "|", and its working folder
    // is the path's own folder, C:\docs.
    EXPECT_EQ(processes.Starts[4].Line, L"C:\\docs\\readme.txt|");
    EXPECT_EQ(processes.Starts[4].Folder, L"C:\\docs");
    // With no kept token, every item goes through shell open, documents and programs alike.
    for (const auto& start : processes.Starts) EXPECT_EQ(start.How, L"shell open");
}

// Marked items start with the kept token and are tagged "Run as Non-Admin". A marked document that
// does not wait is also tagged CmdExecute and is not opened by the shell.
TEST_F(RunItems, DesktopUserItemsStartWithTheKeptToken) {
    KeepUserToken();
    Item(L"C:\\p\\console.exe /a", true, true);
    Item(L"C:\\docs\\readme.txt", false, true);
    Item(L"C:\\R&D\\readme.txt", false, true);
    Item(L"C:\\p\\window.exe /b", false);  // not marked: started by the engine itself
    launch::RunProgramItems(setup);
    EXPECT_EQ(Log(), (std::vector<std::wstring>{
                         L" - RUN PROGRAM (Run as Non-Admin, runmode 0): C:\\p\\console.exe /a",
                         L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): C:\\docs\\readme.txt",
                         L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): C:\\R&D\\readme.txt",
                         L" - RUN PROGRAM SUCCESSFUL",
                         L" - RUN PROGRAM (NO WAIT): C:\\p\\window.exe /b",
                         L" - RUN PROGRAM SUCCESSFUL",
                     }));
    ASSERT_EQ(processes.Starts.size(), 4u);
    EXPECT_EQ(processes.Starts[0].How, L"token");
    EXPECT_EQ(processes.Starts[0].Show, 0);
    // The quoted document follows "cmd.exe /C" from SystemFolder and is started with Show 0.
    EXPECT_EQ(processes.Starts[1].Line, L"C:\\Windows\\system32\\cmd.exe /C \"C:\\docs\\readme.txt\"");
    EXPECT_EQ(processes.Starts[1].Show, 0);
    // A document whose path the command interpreter would act on opens through Explorer.
    EXPECT_EQ(processes.Starts[2].Line, L"C:\\Windows\\explorer.exe \"C:\\R&D\\readme.txt\"");
    // The unmarked item still goes through shell open even though a token is kept.
    EXPECT_EQ(processes.Starts[3].How, L"shell open");
}

// The fake fails every start, and the phase logs FAILED! after each item's line and goes on, so
// both items are tried.
TEST_F(RunItems, AFailedStartIsReportedAndTheNextItemStillRuns) {
    processes.StartStatus = platform::error::FileNotFound;
    Item(L"C:\\p\\missing.exe /x", true);
    Item(L"C:\\p\\window.exe", true, true);  // marked, but no user token is kept: started by the engine
    launch::RunProgramItems(setup);
    EXPECT_EQ(Log(), (std::vector<std::wstring>{L" - RUN PROGRAM: C:\\p\\missing.exe /x", L" - RUN PROGRAM FAILED!",
                                                L" - RUN PROGRAM: C:\\p\\window.exe", L" - RUN PROGRAM FAILED!"}));
    EXPECT_EQ(processes.Starts.size(), 2u);
}

}  // namespace
