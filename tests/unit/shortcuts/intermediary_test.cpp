// The intermediary's decisions: the contract's three forms, running the named task through the scheduler and
// falling back to starting the program itself when the task is missing or cannot run.
#include <gtest/gtest.h>

#include <set>

#include "intermediary_core.h"
#include "task_fakes.h"
#include "tasks/task_operations.h"

namespace {

using intermediary::Exit;

// The intermediary reaches the system only through the callbacks set in SetUp. Only one program
// file exists, Start records "program|arguments" and always succeeds, Note collects lines, and
// UninstallerOf knows only the KWBun2.dat definition.
struct Intermediary : ::testing::Test {
    testing_support::FakeTaskScheduler scheduler;
    std::set<std::wstring> files = {L"C:\\Program Files\\Tool Suite\\admin tool.exe"};
    std::vector<std::wstring> started;
    std::vector<std::wstring> notes;
    intermediary::System system;

    void SetUp() override {
        system.Scheduler = &scheduler;
        system.FileExists = [this](const std::wstring& path) { return files.count(path) != 0; };
        system.Start = [this](const std::wstring& program, const std::wstring& arguments) {
            started.push_back(program + L"|" + arguments);
            return true;
        };
        system.UninstallerOf = [](const std::wstring& definition) {
            return definition == L"C:\\Program Files\\Tool Suite\\KWBun2.dat"
                       ? L"C:\\Program Files\\Tool Suite\\Uninstall-ToolSuite.exe"
                       : L"";
        };
        system.Note = [this](const std::wstring& line) { notes.push_back(line); };
        system.OwnFolder = L"C:\\Program Files\\Tool Suite";
    }
    // Creates a task of the given name in the "\\Tool Suite" folder of the in-memory scheduler and
    // stops the test if creation does not give Created.
    void Task(const std::wstring& name) {
        tasks::TaskDefinition task;
        task.TaskName = name;
        task.TaskFolder = L"\\Tool Suite";
        ASSERT_EQ(tasks::CreateTask(scheduler, task, {}), tasks::CreateResult::Created);
    }
};

// For "/R:name,folder /A:program arguments" with the task present, the scheduler runs the task in
// that folder with no arguments. Nothing is started directly.
TEST_F(Intermediary, RunsTheNamedTaskInItsFolder) {
    Task(L"Admin Tool");
    EXPECT_EQ(
        intermediary::Run(L"/R:Admin Tool,\\Tool Suite /A:C:\\Program Files\\Tool Suite\\admin tool.exe /all", system),
        Exit::Done);
    EXPECT_EQ(scheduler.State.Calls.back(), L"Run \\Tool Suite Admin Tool []");
    EXPECT_TRUE(started.empty());
}

// Without the task, the program after /A: is started with the rest of the line ("/all x") as its
// arguments, and one note is written.
TEST_F(Intermediary, StartsTheProgramItselfWhenTheTaskCannotRun) {
    EXPECT_EQ(intermediary::Run(L"/R:Admin Tool,\\Tool Suite /A:C:\\Program Files\\Tool Suite\\admin tool.exe /all x",
                                system),
              Exit::Done);
    EXPECT_EQ(started, std::vector<std::wstring>{L"C:\\Program Files\\Tool Suite\\admin tool.exe|/all x"});
    ASSERT_EQ(notes.size(), 1u);

    started.clear();
    Task(L"Admin Tool");
    // Here the task exists but running it fails, and the program is still started directly. The
    // lowercase /r: and /a: are accepted, and no trailing arguments leave the part after "|"
    // empty.
    scheduler.State.RunStatus = platform::taskerror::NotImplemented;  // as Wine answers
    EXPECT_EQ(intermediary::Run(L"/r:Admin Tool,\\Tool Suite /a:C:\\Program Files\\Tool Suite\\admin tool.exe", system),
              Exit::Done);
    EXPECT_EQ(started, std::vector<std::wstring>{L"C:\\Program Files\\Tool Suite\\admin tool.exe|"});
}

// With /Z:2 the definition is KWBun2.dat in OwnFolder, and its uninstaller is started with the
// definition path as its argument. With /Z:7 UninstallerOf returns an empty path, so nothing
// starts and the result is NothingStarted.
TEST_F(Intermediary, TheUninstallerLinkFallsBackToTheUninstallerOfItsDefinition) {
    EXPECT_EQ(intermediary::Run(L"/U:Remove Tool Suite,\\Tool Suite /Z:2", system), Exit::Done);
    EXPECT_EQ(started, std::vector<std::wstring>{L"C:\\Program Files\\Tool Suite\\Uninstall-ToolSuite.exe|"
                                                 L"C:\\Program Files\\Tool Suite\\KWBun2.dat"});
    started.clear();
    EXPECT_EQ(intermediary::Run(L"/U:Remove Tool Suite,\\Tool Suite /Z:7", system), Exit::NothingStarted);
    EXPECT_TRUE(started.empty());
}

// /FTS: takes the quoted target and starts it with the remaining text as its arguments, without
// any scheduler call.
TEST_F(Intermediary, TheTasksOwnActionStartsTheQuotedTarget) {
    EXPECT_EQ(intermediary::Run(L"/FTS:\"C:\\Program Files\\Tool Suite\\admin tool.exe\" /all", system), Exit::Done);
    EXPECT_EQ(started, std::vector<std::wstring>{L"C:\\Program Files\\Tool Suite\\admin tool.exe|/all"});
    EXPECT_TRUE(scheduler.State.Calls.empty());
}

// No arguments, an unknown switch, /R: without /A:, /U: with an empty name and an empty /FTS: are
// all rejected before anything is started.
TEST_F(Intermediary, ArgumentsOutsideTheContractStartNothing) {
    for (const wchar_t* arguments :
         {L"", L"/X:nothing", L"/R:Admin Tool,\\Tool Suite", L"/U:,\\Tool Suite /Z:0", L"/FTS:"})
        EXPECT_EQ(intermediary::Run(arguments, system), Exit::BadArguments) << arguments;
    EXPECT_TRUE(started.empty());
}

}  // namespace
