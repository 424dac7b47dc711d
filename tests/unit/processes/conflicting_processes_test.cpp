// The conflicting-process phase and the process library on made-up process tables: which programs count as
// holding the install's files, the Restart Manager's session, and which processes are ended.
#include "processes/conflicting_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "process_fakes.h"
#include "processes/process_list.h"
#include "test_support.h"

namespace {

using testing_support::FakeProcesses;
using testing_support::FakeRestartManager;
using testing_support::FixedClock;
using testing_support::kFixedStamp;
using testing_support::TestSetup;

// The swap members are declared after the fakes and the setup they refer to, and C++ initializes
// members in declaration order, so the fakes exist before they are placed in the setup's platform
// slots.
struct ConflictingProcesses : ::testing::Test {
    FakeProcesses processes;
    FakeRestartManager rm;
    FixedClock clock;
    TestSetup t;
    run::Setup& setup = t.Setup;
    run::RunState& run = t.Setup.Run;
    platform::PlatformSwap<platform::Processes> processSwap{setup.Platform.processes, processes};
    platform::PlatformSwap<platform::RestartManager> rmSwap{setup.Platform.restartManager, rm};
    platform::PlatformSwap<platform::Clock> clockSwap{setup.Platform.clock, clock};

    // VerySilent mode makes the phase end conflicting processes without asking. The log is opened
    // on a scratch file so that `Log` can read the lines back.
    void SetUp() override {
        run.WindowsPlatform = 2;
        run.WindowsMajor = 10;
        run.ProgramFolder = L"C:\\Apps\\Example";
        run.Mode = run::DisplayMode::VerySilent;
        int number = setup.Files.FreeFileNumber();
        ASSERT_TRUE(setup.Files.OpenForOutput(t.Scratch / L"log.txt", number, 1200, true));
        setup.Log.LogHandle = number;
    }
    // The source takes the target's file name under D:\dist; for example C:\Apps\Example\tool.exe
    // gets D:\dist\tool.exe.
    void Install(const std::wstring& target) {
        definition::FileItem item;
        item.SourcePath = L"D:\\dist\\" + foundation::NameOf(target);
        item.TargetPath = target;
        setup.Items.Files.push_back(item);
    }
    // Flushes first so every line written so far is in the file. Each leading `kFixedStamp` is
    // then replaced by " - ", so expectations match the line text regardless of the stamp.
    std::vector<std::wstring> Log() {
        (void)setup.Files.Flush(setup.Log.LogHandle);
        auto lines = testing_support::Utf16Lines(testing_support::ReadFileBytes(t.Scratch / L"log.txt"));
        for (auto& line : lines)
            if (line.rfind(kFixedStamp, 0) == 0) line = L" - " + line.substr(kFixedStamp.size());
        return lines;
    }
    bool Logged(const std::wstring& line) {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Only the process whose path equals an installed target is ended; 41 has the same file name in
// another folder and keeps running. The failing session start makes the phase use its own
// termination. `OpenHandles` of 0 shows each opened handle was closed.
TEST_F(ConflictingProcesses, AProgramOfTheInstallIsListedAndEndedUnattended) {
    Install(L"C:\\Apps\\Example\\tool.exe");
    processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 111);
    processes.Add(41, L"C:\\Elsewhere\\tool.exe", 112);
    rm.StartStatus = platform::error::ProcNotFound;

    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_EQ(processes.Terminated, std::vector<std::uint32_t>{40});
    EXPECT_TRUE(processes.IsRunning(41));
    EXPECT_EQ(processes.OpenHandles, 0);
    for (const wchar_t* line :
         {L" - Get the running processes", L" - ProcessCloseMode is 1", L" - C:\\Apps\\Example\\tool.exe    ProcID:40",
          L" - Interferring Process: C:\\Apps\\Example\\tool.exe",
          L" - One or more interferring currently running processes found - prompt user to end them",
          L" - User wants them to end or this is a silent install, so we'll kill the processes",
          L" - Now attempting non-RM-process stop.", L" - Processes killed successfully - now continuing"})
        EXPECT_TRUE(Logged(line)) << std::string(line, line + wcslen(line));
}

// A recursive wildcard item: its files are looked for in the target tree, down to its subfolders; a target
// folder that is empty (a first install) has nothing there to hold.
TEST_F(ConflictingProcesses, ARecursiveWildcardItemFindsItsProgramsInTheTargetsSubfolders) {
    const std::wstring dist = t.Scratch / L"dist", app = t.Scratch / L"app";
    for (const std::wstring& folder : {dist, dist + L"\\tools", app}) testing_support::MakeFolder(folder);
    testing_support::WriteFileBytes(dist + L"\\readme.txt", "r");
    testing_support::WriteFileBytes(dist + L"\\tools\\tool.exe", "t");
    definition::FileItem item;
    item.SourcePath = dist + L"\\*.*<RECURSIVE>";
    item.TargetPath = app + L"\\*.*";
    setup.Items.Files.push_back(item);
    // This path lies below the target tree, but at first no such file exists there.
    processes.Add(40, app + L"\\tools\\tool.exe", 111);
    rm.StartStatus = platform::error::ProcNotFound;

    // Nothing installed yet: the program of that name that runs is not one of the install's files.
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_TRUE(processes.Terminated.empty());

    // Installed before: the file is there, below the target folder, and its program is ended.
    testing_support::MakeFolder(app + L"\\tools");
    testing_support::WriteFileBytes(app + L"\\tools\\tool.exe", "t");
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_EQ(processes.Terminated, std::vector<std::uint32_t>{40});
}

// Mode 0 reports the conflict and warns, but starts no Restart Manager session and ends nothing.
TEST_F(ConflictingProcesses, ModeZeroOnlyListsThem) {
    Install(L"C:\\Apps\\Example\\tool.exe");
    processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 111);
    setup.Settings.ProcessCloseMode = 0;
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_TRUE(processes.Terminated.empty());
    EXPECT_EQ(rm.Sessions, 0);
    EXPECT_TRUE(Logged(L" - Interferring Process: C:\\Apps\\Example\\tool.exe"));
    EXPECT_TRUE(
        Logged(L" - WARNING: Due to developer choice, any conflicting processes as listed above will NOT be "
               L"closed. This may greatly increase the chance of a reboot being required and/or errors "
               L"occuring during install."));
}

TEST_F(ConflictingProcesses, TheWizardAsksAndANoLeavesThemRunning) {
    // Records the list it is shown and always declines.
    struct AskingUi : testing_support::ScriptedUi {
        std::wstring Asked;
        bool AskToCloseProcesses(const std::wstring& list) override {
            Asked = list;
            return false;
        }
    } ui;
    setup.Ui = &ui;
    run.Mode = run::DisplayMode::Wizard;
    Install(L"C:\\Apps\\Example\\tool.exe");
    processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 111);
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    // Each path in the list is followed by CR LF.
    EXPECT_EQ(ui.Asked, L"C:\\Apps\\Example\\tool.exe\r\n");
    EXPECT_TRUE(processes.Terminated.empty());
    EXPECT_TRUE(Logged(L" - User doesn't want them to end, so we'll leave the processes alone"));
    // Any session started was also ended.
    EXPECT_EQ(rm.Sessions, rm.Ended);

    // In an upgrade into the same folder with the program running from it, declining ends the run.
    run.RunMode = run::InstallType::Patch;
    run.DefinedType = run::InstallType::Application;
    run.OldInstallFolder = run.ProgramFolder;
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::DeclinedInSameFolder);
}

// The held file is a DLL with no program of the install running, so only the Restart Manager can
// report its holder. Process 77 is outside the install's folders, and the fake Restart Manager
// does not change the process table, so the engine's own pass matches nothing.
TEST_F(ConflictingProcesses, TheRestartManagerShutsDownARegisteredFilesHolder) {
    Install(L"C:\\Apps\\Example\\data.dll");
    rm.Affected = {{L"Editor", 77}};
    processes.Add(77, L"C:\\Tools\\editor.exe", 5);

    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    ASSERT_EQ(rm.Registered.size(), 1u);
    EXPECT_EQ(rm.Registered[0], std::vector<std::wstring>{L"C:\\Apps\\Example\\data.dll"});
    // A single shutdown call with force set.
    EXPECT_EQ(rm.Shutdowns, std::vector<bool>{true});
    EXPECT_EQ(rm.Ended, 1);
    // The Restart Manager ended it; the engine's own termination had nothing of its own to end.
    EXPECT_TRUE(processes.Terminated.empty());
    // An upgrade's old uninstaller gets more time for the program the Restart Manager dealt with.
    EXPECT_TRUE(run.RmActive);
    EXPECT_EQ(run.RmAffectedCount, 1);
    for (const wchar_t* line :
         {L" - Check for any other running processes affected by files to install",
          L" - Interferring Process: Editor - Process ID: 77",
          L" - Attempting to use RM to gracefully (or forcefully if need be) shutdown conflicting processes.",
          L" - RM shutdown of processes succeeded. Will continue with non-RM-process code."})
        EXPECT_TRUE(Logged(line)) << std::string(line, line + wcslen(line));
}

// Reason bits 1 and 4 give the two reason texts in the warning. No shutdown is attempted, but the
// session is still ended and no affected application is counted.
TEST_F(ConflictingProcesses, RebootReasonsSuspendTheRestartManager) {
    Install(L"C:\\Apps\\Example\\data.dll");
    rm.Affected = {{L"Service host", 12}};
    rm.RebootReasons = 1 | 4;
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_TRUE(rm.Shutdowns.empty());
    EXPECT_EQ(rm.Ended, 1);
    EXPECT_TRUE(
        Logged(L" - WARNING: It has been determined that one or more of the processes to be closed cannot be "
               L"closed now and might require a reboot. The reasons given for this are as follows: Permission "
               L"Denied/Insufficient user rights.One or more processes are critical processes and cannot be "
               L"stopped."));
    EXPECT_TRUE(Logged(L" - No problematic currently running processes found."));
    EXPECT_FALSE(run.RmActive);
    EXPECT_EQ(run.RmAffectedCount, 0);
}

TEST_F(ConflictingProcesses, FilesAreRegisteredInBatchesOfAThousand) {
    struct Case {
        int files;
        int mode;
        std::vector<size_t> batches;
    } cases[] = {{1000, 1, {1000}}, {1001, 1, {1000, 1}}, {3, 2, {2}}, {3, 3, {}}};
    for (const auto& c : cases) {
        // Files and recorded batches are cleared for each case because the fixture is shared.
        setup.Items.Files.clear();
        rm.Registered.clear();
        setup.Settings.ProcessCloseMode = static_cast<std::int16_t>(c.mode);
        for (int i = 0; i < c.files; ++i) Install(L"C:\\Apps\\Example\\f" + std::to_wstring(i) + L".dat");
        if (c.mode == 2) setup.Items.Files.back().TargetPath = L"C:\\Apps\\Example\\program.exe";
        (void)processes::CloseConflictingProcesses(setup);
        std::vector<size_t> sizes;
        for (const auto& batch : rm.Registered) sizes.push_back(batch.size());
        EXPECT_EQ(sizes, c.batches) << c.files << " files, mode " << c.mode;
    }
}

// Only process 50 lies inside the program folder. Example2 and ExampleTools.exe start with the
// same letters but are not that folder.
TEST_F(ConflictingProcesses, CloseAllMatchesWholeFolderNamesOnly) {
    setup.Settings.ProcessCloseAll = true;
    processes.Add(50, L"C:\\Apps\\Example\\bin\\helper.exe", 1);
    processes.Add(51, L"C:\\Apps\\Example2\\other.exe", 1);
    processes.Add(52, L"C:\\Apps\\ExampleTools.exe", 1);
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_EQ(processes.Terminated, std::vector<std::uint32_t>{50});
    EXPECT_TRUE(Logged(L" - Interferring Process: C:\\Apps\\Example\\bin\\helper.exe"));
    EXPECT_FALSE(Logged(L" - Interferring Process: C:\\Apps\\Example2\\other.exe"));
}

TEST_F(ConflictingProcesses, TwoThousandListedProcessesGiveTheOneConflict) {
    // 2000 unrelated processes are listed before the one that conflicts, and only 40 is ended.
    for (std::uint32_t id = 1000; id < 3000; ++id) processes.Add(id, L"C:\\Other\\p" + std::to_wstring(id) + L".exe");
    processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 3);
    Install(L"C:\\Apps\\Example\\tool.exe");
    EXPECT_EQ(processes::CloseConflictingProcesses(setup), processes::ConflictOutcome::Continue);
    EXPECT_EQ(processes.Terminated, std::vector<std::uint32_t>{40});
}

// The process library on its own.
struct ProcessLibrary : ConflictingProcesses {
    // The lists filled by `ListProcesses` and `FindRunning` are kept between calls within a test.
    processes::ProcessLists lists;
};

TEST_F(ProcessLibrary, TerminationChecksTheProcessIsStillTheOneFound) {
    struct Case {
        const wchar_t* nowPath;
        std::uint64_t nowCreated;
        bool terminated;
    } cases[] = {
        {L"C:\\Apps\\Example\\tool.exe", 100, true},        // the same process
        {L"C:\\Windows\\system32\\lsass.exe", 100, false},  // the id now names another program
        {L"C:\\Apps\\Example\\tool.exe", 200, false},       // the same program started again later
    };
    for (const auto& c : cases) {
        processes.Table.clear();
        processes.Terminated.clear();
        processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 100);
        ASSERT_TRUE(processes::ListProcesses(setup, lists, false));
        // The search text differs from the stored path in letter case and still matches.
        ASSERT_TRUE(processes::FindRunning(setup, lists, L"c:\\apps\\example\\TOOL.EXE", processes::Match::Path));
        // Changing path or creation time after the lookup stands for the id now belonging to
        // another process. Only an unchanged pair of values is ended.
        processes.Table[0].Process.Path = c.nowPath;
        processes.Table[0].Process.CreationTime = c.nowCreated;
        EXPECT_TRUE(processes::KillProcesses(setup, lists, false));
        // The case index is found by pointer difference and shown on failure.
        EXPECT_EQ(!processes.Terminated.empty(), c.terminated) << static_cast<int>(&c - cases);
    }
}

TEST_F(ProcessLibrary, AProcessThatEndedMeanwhileIsNoFailure) {
    processes.Add(40, L"C:\\Apps\\Example\\tool.exe", 100);
    processes.Add(41, L"C:\\Apps\\Example\\tool2.exe", 100);
    ASSERT_TRUE(processes::ListProcesses(setup, lists, false));
    ASSERT_TRUE(processes::FindRunning(setup, lists, L"C:\\Apps\\Example", processes::Match::InFolder));
    ASSERT_EQ(lists.KillList.size(), 2u);
    // Process 40 ends between the lookup and the kill. It is skipped without failing, and only 41
    // is terminated.
    processes.Table[0].Running = false;
    EXPECT_TRUE(processes::KillProcesses(setup, lists, false));
    EXPECT_EQ(processes.Terminated, std::vector<std::uint32_t>{41});

    // A termination the system refuses is a failure.
    processes.Table[0].Running = true;
    // With 40 running again, the refused termination makes the call fail.
    processes.TerminateStatus = platform::error::AccessDenied;
    EXPECT_FALSE(processes::KillProcesses(setup, lists, false));
    lists.KillList.clear();
    // With an empty kill list, the call also reports failure.
    EXPECT_FALSE(processes::KillProcesses(setup, lists, false));
}

}  // namespace
