// Creating, deleting and running tasks against a scheduler kept in memory: every setting reaches the
// definition, a refused setting makes the task partly created, the one retry without the highest run level,
// folder clean-up, the guards around the system's folders, and the two install phases with their log lines.
#include "tasks/task_operations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "task_fakes.h"
#include "tasks/task_phases.h"
#include "test_support.h"

namespace {

using platform::TaskProperty;
using tasks::CreateResult;
using tasks::TaskDefinition;
using testing_support::FakeTaskScheduler;

// A fixed moment, so that identifiers the engine builds from the clock can be compared whole: 13
// December 2026 at 10:20:30 gives "P20261213-1020" and "T20261213-1020" further down, which keep
// the date, the hour and the minute but drop the seconds.
const platform::LocalTime kNow{2026, 12, 13, 10, 20, 30};
// The create context pairs that moment with "Setup". The first test shows that name becoming the
// task's author when the definition gives none.
const tasks::CreateContext kCreate{kNow, L"Setup"};

// The smallest definition the tests create: a name, an optional folder, trigger type 2 and an
// executable line with one argument. An empty folder puts the task at the root, as the later
// lookups under "\\" show.
TaskDefinition Daily(const std::wstring& name, const std::wstring& folder = L"") {
    TaskDefinition task;
    task.TaskName = name;
    task.TaskFolder = folder;
    task.TriggerType = 2;
    task.ActionExe = L"C:\\Apps\\Tool\\tool.exe /quiet";
    return task;
}

// Compares whole call texts, so the expected text must match the fake's spelling exactly. The
// folder keeps the case it was given, as in "Stop \\Vendor\\Product Mine", and only the fake's map
// keys are upper-cased.
bool Called(const FakeTaskScheduler& scheduler, const std::wstring& call) {
    const auto& calls = scheduler.State.Calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Creates one elevated task with logon type 3 and reads back each property the engine set on the
// fake, including those it filled in when the definition gave no value.
TEST(TaskOperations, EverySettingReachesTheDefinition) {
    FakeTaskScheduler scheduler;
    TaskDefinition task = Daily(L"Nightly", L"\\Product");
    task.TaskDesc = L"Cleans up";
    task.RunElevated = true;
    task.LogonType = 3;
    task.UserId = L"HOST\\someone";
    task.Pw = L"secret";
    ASSERT_EQ(tasks::CreateTask(scheduler, task, kCreate), CreateResult::Created);
    const auto* made = scheduler.State.Find(L"\\Product", L"Nightly");
    ASSERT_NE(made, nullptr);
    // at() throws when the engine never set the property, so a missing setting fails the test
    // instead of reading as empty or zero.
    auto text = [&](TaskProperty p) { return made->Properties.at(p).Text; };
    auto number = [&](TaskProperty p) { return made->Properties.at(p).Number; };
    EXPECT_EQ(text(TaskProperty::Description), L"Cleans up");
    EXPECT_EQ(text(TaskProperty::Author), L"Setup");  // the engine's name when the text names no author
    // Both identifiers are "P" or "T" followed by year, month and day, a hyphen, then hour and
    // minute from kNow.
    EXPECT_EQ(text(TaskProperty::PrincipalId), L"P20261213-1020");
    EXPECT_EQ(text(TaskProperty::TriggerId), L"T20261213-1020");
    EXPECT_EQ(number(TaskProperty::PrincipalRunLevel), 1);
    // The definition sets neither the priority nor hard termination, so these two numbers come
    // from the engine itself.
    EXPECT_EQ(number(TaskProperty::Priority), 7);
    EXPECT_EQ(number(TaskProperty::TriggerDaysInterval), 1);  // every day when no interval is given
    EXPECT_EQ(number(TaskProperty::AllowHardTerminate), 1);
    EXPECT_EQ(text(TaskProperty::ExecPath), L"C:\\Apps\\Tool\\tool.exe /quiet");
    // The working directory is the executable's own folder, cut from the line before its
    // arguments: "C:\\Apps\\Tool\\tool.exe /quiet" gives "C:\\Apps\\Tool".
    EXPECT_EQ(text(TaskProperty::ExecWorkingDirectory), L"C:\\Apps\\Tool");
    // One trigger of the definition's type and one action of type 0.
    EXPECT_EQ(made->Triggers, std::vector<std::int32_t>{2});
    EXPECT_EQ(made->Actions, std::vector<std::int32_t>{0});
    // An interactive token needs neither account nor password.
    EXPECT_EQ(made->Registration.Account, L"");
    EXPECT_EQ(made->Registration.Password, L"");
}

// Each trigger type gets its own default repetition. 4095 is the twelve lowest bits set, one for
// each month.
TEST(TaskOperations, TriggerDefaultsByType) {
    const struct {
        std::int32_t Type;
        TaskProperty Property;
        std::int32_t Expected;
    } cases[] = {
        {3, TaskProperty::TriggerWeeksInterval, 1},    // every week
        {4, TaskProperty::TriggerMonthsOfYear, 4095},  // every month
    };
    for (const auto& c : cases) {
        // A new scheduler for each case, so the task "T" from the previous case is not still
        // registered.
        FakeTaskScheduler scheduler;
        TaskDefinition task = Daily(L"T");
        task.TriggerType = c.Type;
        ASSERT_EQ(tasks::CreateTask(scheduler, task, kCreate), CreateResult::Created);
        // Streaming c.Type names the case that failed.
        EXPECT_EQ(scheduler.State.Find(L"\\", L"T")->Properties.at(c.Property).Number, c.Expected) << c.Type;
    }
}

// The fake answers NotImplemented for the logon type only. The task is still registered, and the
// note names the property together with the code in hexadecimal.
TEST(TaskOperations, ARefusedSettingMakesTheTaskPartlyCreated) {
    FakeTaskScheduler scheduler;
    scheduler.State.Refused = {TaskProperty::PrincipalLogonType};
    std::vector<std::wstring> notes;
    tasks::TaskReport report;
    // Collects every line the report passes to Note, so the whole list can be compared.
    report.Note = [&](const std::wstring& line) { notes.push_back(line); };
    EXPECT_EQ(tasks::CreateTask(scheduler, Daily(L"Partly"), kCreate, report), CreateResult::Partly);
    EXPECT_NE(scheduler.State.Find(L"\\", L"Partly"), nullptr);
    EXPECT_EQ(notes, std::vector<std::wstring>{L"Task Scheduler did not accept Principal.LogonType (0x80004001)"});
}

TEST(TaskOperations, ARefusedHighestRunLevelIsRetriedOnceAtTheNormalLevelWhenAllowed) {
    FakeTaskScheduler scheduler;
    // The fake fails any registration that asks for run level 1.
    scheduler.State.RefuseHighestRunLevel = true;
    TaskDefinition task = Daily(L"Elevated");
    task.RunElevated = true;
    // Without RunElevatedCreateAnyway, the refused registration is final and nothing is left
    // registered.
    EXPECT_EQ(tasks::CreateTask(scheduler, task, kCreate), CreateResult::NotCreated);  // not allowed: no retry

    task.RunElevatedCreateAnyway = true;
    // Clearing the calls means the count below sees only this second attempt.
    scheduler.State.Calls.clear();
    EXPECT_EQ(tasks::CreateTask(scheduler, task, kCreate), CreateResult::Created);
    // Two registrations: the refused one at level 1, then the retry.
    EXPECT_EQ(std::count(scheduler.State.Calls.begin(), scheduler.State.Calls.end(), L"Register \\ Elevated"), 2);
    // The stored task holds run level 0, the level of the retry.
    EXPECT_EQ(scheduler.State.Find(L"\\", L"Elevated")->Properties.at(TaskProperty::PrincipalRunLevel).Number, 0);

    // A registration failure is retried once only, and never after an earlier setting failed.
    FakeTaskScheduler failing;
    // Five refusals are more than the two attempts can use. Both attempts fail, and a count of 2
    // shows there is no third.
    failing.State.RegistrationsToRefuse = 5;
    EXPECT_EQ(tasks::CreateTask(failing, task, kCreate), CreateResult::NotCreated);
    EXPECT_EQ(std::count(failing.State.Calls.begin(), failing.State.Calls.end(), L"Register \\ Elevated"), 2);
    FakeTaskScheduler partly;
    partly.State.RefuseHighestRunLevel = true;
    partly.State.Refused = {TaskProperty::Hidden};
    // Hidden is refused before registration, so the task is already partly created. The refused
    // run level is then not retried: one registration, and NotCreated.
    EXPECT_EQ(tasks::CreateTask(partly, task, kCreate), CreateResult::NotCreated);
    EXPECT_EQ(std::count(partly.State.Calls.begin(), partly.State.Calls.end(), L"Register \\ Elevated"), 1);
}

TEST(TaskOperations, AFailedRegistrationLeavesNoEmptyFoldersBehind) {
    FakeTaskScheduler scheduler;
    scheduler.State.RegistrationsToRefuse = 1;
    scheduler.State.Folders.insert(L"\\VENDOR");
    // Seeds "\\VENDOR" with one task, using upper-case keys as the fake stores them, so the folder
    // clean-up has a folder it must leave alone.
    scheduler.State.Tasks[L"\\VENDOR"][L"KEEP"].Registration.Name = L"Keep";
    // The missing folders are created for the task. When its registration is refused, the engine
    // deletes each folder it leaves empty and stops at the first one that still holds a task.
    EXPECT_EQ(tasks::CreateTask(scheduler, Daily(L"Deep", L"\\Vendor\\Product"), kCreate), CreateResult::NotCreated);
    EXPECT_FALSE(scheduler.State.HasFolder(L"\\Vendor\\Product"));
    EXPECT_TRUE(scheduler.State.HasFolder(L"\\Vendor"));  // it holds another task
    EXPECT_TRUE(Called(scheduler, L"DeleteFolder \\Vendor\\Product"));
}

TEST(TaskOperations, DeletingGuardsTheSystemsFoldersAndTheRoot) {
    FakeTaskScheduler scheduler;
    // Creating under the system's folder is allowed, which lets the delete guards be checked
    // against a task that really exists there.
    ASSERT_EQ(tasks::CreateTask(scheduler, Daily(L"Theirs", L"\\Microsoft\\Windows"), kCreate), CreateResult::Created);
    EXPECT_FALSE(tasks::DeleteTask(scheduler, L"Theirs", L"\\Microsoft\\Windows", false));
    EXPECT_FALSE(tasks::DeleteTask(scheduler, L"*.*", L"\\", false));
    // A recursive wildcard with an empty folder aims at the root and is refused in the same way.
    EXPECT_FALSE(tasks::DeleteTask(scheduler, L"*.*<RECURSIVE>", L"", false));
    EXPECT_NE(scheduler.State.Find(L"\\Microsoft\\Windows", L"Theirs"), nullptr);
}

TEST(TaskOperations, DeletingStopsTheTaskAndRemovesItsEmptyFolder) {
    FakeTaskScheduler scheduler;
    ASSERT_EQ(tasks::CreateTask(scheduler, Daily(L"Mine", L"\\Vendor\\Product"), kCreate), CreateResult::Created);
    // The task is stopped before it is deleted. Both folders it leaves empty are then removed.
    EXPECT_TRUE(tasks::DeleteTask(scheduler, L"Mine", L"\\Vendor\\Product", false));
    EXPECT_TRUE(Called(scheduler, L"Stop \\Vendor\\Product Mine"));
    EXPECT_FALSE(scheduler.State.HasFolder(L"\\Vendor\\Product"));
    EXPECT_FALSE(scheduler.State.HasFolder(L"\\Vendor"));
    // A second delete of the same task finds nothing and returns false.
    EXPECT_FALSE(tasks::DeleteTask(scheduler, L"Mine", L"\\Vendor\\Product", false));  // gone already

    // Everything in a folder, and two levels below it.
    for (const wchar_t* folder : {L"\\V", L"\\V\\A", L"\\V\\A\\B"})
        ASSERT_EQ(tasks::CreateTask(scheduler, Daily(L"X", folder), kCreate), CreateResult::Created);
    // The recursive wildcard removes the X task in "\\V" and in both levels below it, and then the
    // emptied folders. The true argument skips stopping the tasks.
    EXPECT_TRUE(tasks::DeleteTask(scheduler, L"*.*<RECURSIVE>", L"\\V", true));
    EXPECT_FALSE(scheduler.State.HasFolder(L"\\V"));
    EXPECT_FALSE(Called(scheduler, L"Stop \\V X"));  // NoStop
}

TEST(TaskOperations, RunningUsesTheSessionWhenOneIsGiven) {
    FakeTaskScheduler scheduler;
    ASSERT_EQ(tasks::CreateTask(scheduler, Daily(L"Now", L"\\P"), kCreate), CreateResult::Created);
    tasks::RunRecord run;
    run.TaskName = L"Now";
    run.TaskFolder = L"\\P";
    run.ExeParams = L"/fast";
    // The record's session id is still at its default, so the session argument 3 is not used and a
    // plain Run call carries the parameters in brackets.
    EXPECT_TRUE(tasks::RunTask(scheduler, run, 3));
    EXPECT_TRUE(Called(scheduler, L"Run \\P Now [/fast]"));
    run.SessionId = -1;  // the active console session
    EXPECT_TRUE(tasks::RunTask(scheduler, run, 3));
    // Session -1 switches to RunEx with flags 4, session 3 taken from the argument, and an empty
    // user.
    EXPECT_TRUE(Called(scheduler, L"RunEx \\P Now [/fast] flags 4 session 3 user "));
    run.TaskName = L"Missing";
    EXPECT_FALSE(tasks::RunTask(scheduler, run, 3));
    // A run the service refuses is a failure too, even for a task that exists.
    scheduler.State.RunStatus = platform::taskerror::NotImplemented;
    run.TaskName = L"Now";
    EXPECT_FALSE(tasks::RunTask(scheduler, run, 3));
}

// ---- The install's phases ----

struct TaskPhases : ::testing::Test {
    // A Setup whose folders lie in a scratch folder, with a scripted user.
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    FakeTaskScheduler scheduler;
    // Routes setup.Platform.tasks to the fake, so the phases under test register, delete and run
    // tasks in memory.
    platform::PlatformSwap<platform::TaskScheduler> swap{setup.Platform.tasks, scheduler};

    // Windows 10 and an admin account let the phases use the scheduler. RunningAccount is what
    // "current user" in a task text becomes.
    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        setup.Run.WindowsMajor = 10;
        setup.Run.IsAdmin = true;
        setup.Run.RunningAccount = L"HOST\\admin";
        setup.Run.EngineName = L"Setup.exe";
    }
    // Adds one task item to the install. appliesTo 0 is the value a block has unless a test passes
    // another.
    void Block(const std::wstring& kind, const std::wstring& text, std::int16_t appliesTo = 0) {
        definition::TaskItem item;
        item.Name = kind;
        item.TaskText = text;
        item.AppliesTo = appliesTo;
        setup.Items.Tasks.push_back(item);
    }
    // Reads the log once and caches it. A test that logs more afterwards must clear lines_, as the
    // tests that reopen the log do.
    bool Logged(const std::wstring& line) {
        if (lines_.empty()) lines_ = testing_support::LoggedLines(setup);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    std::vector<std::wstring> lines_;
};

TEST_F(TaskPhases, CreateLogsTheTextWithItsPasswordMaskedAndRecordsTheUninstallEntry) {
    Block(L"CREATE",
          L"TaskName:Nightly\r\nTaskFolder:\\Product\r\nUserId:current user\r\nPW:hunter2\r\n"
          L"LogonType:TASK_LOGON_PASSWORD\r\nTriggerType:TASK_TRIGGER_DAILY\r\n");
    // This run is an admin one, so this block is skipped. It is left out of the total of 1 and
    // never created.
    Block(L"CREATE", L"TaskName:Admins only\r\n", 2);  // applies to standard users only
    // An uninstall-time block is neither run nor counted in this phase.
    Block(L"UNINSTALLCREATE", L"TaskName:Later\r\n");
    tasks::ProcessCreateDeleteTasks(setup);
    const auto* made = scheduler.State.Find(L"\\Product", L"Nightly");
    ASSERT_NE(made, nullptr);
    // "current user" becomes the running account, and the password from the text reaches the
    // registration unmasked.
    EXPECT_EQ(made->Registration.Account, L"HOST\\admin");
    EXPECT_EQ(made->Registration.Password, L"hunter2");
    EXPECT_EQ(scheduler.State.Find(L"\\", L"Admins only"), nullptr);

    // The text is echoed line by line between BEGIN and END TASK INFO, with the PW value masked,
    // followed by a blank line and the outcome.
    const auto lines = testing_support::LoggedLines(setup);
    const std::vector<std::wstring> expected = {
        L" - BEGIN Processing Task Scheduler CREATE/DELETE Tasks",
        L" - Total number of tasks to process: 1",
        L" - Reading CREATE Task info",
        L" - BEGIN TASK INFO",
        L"TaskName:Nightly",
        L"TaskFolder:\\Product",
        L"UserId:current user",
        L"PW:********",
        L"LogonType:TASK_LOGON_PASSWORD",
        L"TriggerType:TASK_TRIGGER_DAILY",
        L" - END TASK INFO",
        L"",
        L" - Creating Task (Name: Nightly)",
        L" - Success Creating Task (Name: Nightly)",
        L" - END Processing Task Scheduler CREATE/DELETE Tasks",
        L"",
    };
    EXPECT_EQ(lines, expected);
    // No log line anywhere holds the password.
    for (const auto& line : lines) EXPECT_EQ(line.find(L"hunter2"), std::wstring::npos);
    // Four items: the three blocks, plus the UNINSTALLDELETE item the successful create appended.
    ASSERT_EQ(setup.Items.Tasks.size(), 4u);
    EXPECT_TRUE(setup.Items.Tasks[0].Done);
    EXPECT_EQ(setup.Items.Tasks[3].Name, L"UNINSTALLDELETE");
    // The appended item names the created task and its folder, after a "NADoWhere:ADMIN" line.
    EXPECT_EQ(setup.Items.Tasks[3].TaskText, L"NADoWhere:ADMIN\r\nTaskName:Nightly\r\nTaskFolder:\\Product\r\n");
}

TEST_F(TaskPhases, PartlyCreatedFailedAndRefusedBlocksAreReportedAndTheRestGoesOn) {
    // Refusing DisplayName leaves the first block partly created.
    scheduler.State.Refused = {TaskProperty::PrincipalDisplayName};
    Block(L"CREATE", L"TaskName:Partly\r\n");
    // An item with an empty kind is read as CREATE, and "sometimes" does not convert to a boolean.
    // The block is reported as unreadable with its position, 2, and the phase goes on.
    Block(L"", L"TaskName:Unreadable\r\nHidden:sometimes\r\n");
    // A delete under the system's folder is refused, and it is logged like a task that was not
    // found.
    Block(L"DELETE", L"TaskName:Theirs\r\nTaskFolder:\\Microsoft\\Windows\\Defrag\r\n");
    tasks::ProcessCreateDeleteTasks(setup);
    EXPECT_TRUE(Logged(L" - Task Scheduler did not accept Principal.DisplayName (0x80004001)"));
    EXPECT_TRUE(
        Logged(L" - ERROR: (Partial) Creating Task (Name: Partly).  The task was seemingly created, but may "
               L"not be as expected - one or more settings used did not work correctly. If you are the "
               L"developer, please double-check the format of all of your settings as there is likely a "
               L"mistake."));
    EXPECT_TRUE(Logged(L" - ERROR: Reading CREATE Task info (TaskSchedulerBlock:2)"));
    EXPECT_TRUE(Logged(L" - Deleting Task (Name: Theirs)"));
    EXPECT_TRUE(
        Logged(L" - ERROR: Deleting Task (Name: Theirs). The task was either not found or could not be "
               L"deleted."));
    // A partly created task is still removed at uninstall.
    EXPECT_EQ(setup.Items.Tasks.back().TaskText, L"NADoWhere:ADMIN\r\nTaskName:Partly\r\nTaskFolder:\\\r\n");
}

TEST_F(TaskPhases, WithoutTheServiceNothingIsTried) {
    scheduler.State.Available = false;
    Block(L"CREATE", L"TaskName:Nightly\r\n");
    tasks::ProcessCreateDeleteTasks(setup);
    EXPECT_TRUE(
        Logged(L" - ERROR: Task scheduler service expected on your OS, but is either not running or not "
               L"available."));
    // With the service reported unavailable, no connection is tried.
    EXPECT_EQ(scheduler.State.Connections, 0);
    // The cache is cleared and a new log opened, so only the second run's lines are searched.
    lines_.clear();
    // A major version of 5 gets its own message, saying that Task Scheduler 2.0 is missing, rather
    // than the unavailable-service error.
    setup.Run.WindowsMajor = 5;
    testing_support::OpenTestLog(setup, t.Scratch / L"install2.log");
    tasks::ProcessCreateDeleteTasks(setup);
    EXPECT_TRUE(Logged(L" - Task Scheduler 2.0 service is not available on your OS."));
}

TEST_F(TaskPhases, RunPhaseRunsItsBlocks) {
    ASSERT_EQ(tasks::CreateTask(scheduler, Daily(L"Now", L"\\P"), kCreate), CreateResult::Created);
    Block(L"RUN", L"TaskName:Now\r\nTaskFolder:\\P\r\nExeParams:/first\r\n");
    // With no folder given, the task is looked up at the root, where it does not exist.
    Block(L"RUN", L"TaskName:Missing\r\n");
    tasks::ProcessRunTasks(setup);
    EXPECT_TRUE(Called(scheduler, L"Run \\P Now [/first]"));
    // Done is set only for the block that ran.
    EXPECT_TRUE(setup.Items.Tasks[0].Done);
    EXPECT_FALSE(setup.Items.Tasks[1].Done);
    EXPECT_TRUE(Logged(L" - Total number of tasks to process: 2"));
    EXPECT_TRUE(Logged(L" - Success Running Task (Name: Now)"));
    EXPECT_TRUE(
        Logged(L" - ERROR: Running Task (Name: Missing). The task was either not found or else could not be "
               L"run right now."));
}

// The run phase does not count a CREATE block, so it logs a total of 0. It still checks the
// service and reports it when the service is off.
TEST_F(TaskPhases, RunPhaseWithOnlyOtherBlocksStillTestsTheServiceAndCountsNone) {
    Block(L"CREATE", L"TaskName:Nightly\r\n");
    tasks::ProcessRunTasks(setup);
    EXPECT_TRUE(Logged(L" - Total number of tasks to process: 0"));
    lines_.clear();
    scheduler.State.Available = false;
    testing_support::OpenTestLog(setup, t.Scratch / L"install2.log");
    tasks::ProcessRunTasks(setup);
    EXPECT_TRUE(
        Logged(L" - ERROR: Task scheduler service expected on your OS, but is either not running or not "
               L"available."));
}

}  // namespace
