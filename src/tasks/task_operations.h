// Creating, deleting and running scheduled tasks from their records, through the task scheduler group. Each
// operation connects, works and lets every object go; nothing survives between operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/task_scheduler.h"
#include "tasks/task_text.h"

namespace tasks {

enum class CreateResult : std::int16_t { NotCreated = 0, Created = 1, Partly = 2 };

// What an operation tells its caller besides its result: a line for each call the scheduler refused (for the
// log), and a chance to let window messages run while tasks stop.
struct TaskReport {
    std::function<void(const std::wstring&)> Note;
    std::function<void()> LetMessagesRun;
    // Told the task's name once a block's text was read and its operation is about to start.
    std::function<void(const std::wstring&)> Acting;
    void Say(const std::wstring& line) const {
        if (Note) Note(line);
    }
};

struct CreateContext {
    platform::LocalTime Now;   // for the principal's and the trigger's ids
    std::wstring ProgramName;  // the author when the definition names none
};

CreateResult CreateTask(platform::TaskScheduler& scheduler, const TaskDefinition& task, const CreateContext& context,
                        const TaskReport& report = {});
bool DeleteTask(platform::TaskScheduler& scheduler, const std::wstring& name, const std::wstring& folder, bool noStop,
                const TaskReport& report = {});
bool DeleteAllTasksInFolder(platform::TaskScheduler& scheduler, const std::wstring& folder, bool noStop,
                            bool onlyThisFolder, const TaskReport& report = {});
bool DeleteTasksRecursively(platform::TaskScheduler& scheduler, const std::wstring& folder, bool noStop,
                            const TaskReport& report = {});
// activeConsoleSession stands in for a session id of -1.
bool RunTask(platform::TaskScheduler& scheduler, const RunRecord& run, std::uint32_t activeConsoleSession,
             const TaskReport& report = {});

// The program a task definition's action runs: the text up to three characters after a "." that a blank
// follows four characters later (so "C:\A B\x.exe /s" gives "C:\A B\x.exe"), else the whole text.
std::wstring ActionProgramPath(const std::wstring& actionExe);

// One task block of any kind, as the install's phases and the uninstaller act on it: reads the text, then
// creates, deletes or runs the task.
struct TaskBlockOutcome {
    TaskKind Kind = TaskKind::Create;
    bool Read = false;  // the text was read; nothing was done otherwise
    std::wstring TaskName;
    std::wstring TaskFolder;
    CreateResult Created = CreateResult::NotCreated;  // a create block
    bool Done = false;                                // the operation succeeded (a partly created task does not count)
};
struct TaskBlockContext {
    TaskReadContext Reading;
    CreateContext Creating;
    std::uint32_t ActiveConsoleSession = 0;
};
// itemType "CREATE" (or empty), "DELETE", "RUN", or one of these with the "UNINSTALL" prefix.
TaskBlockOutcome RunTaskBlock(platform::TaskScheduler& scheduler, const std::wstring& itemType,
                              const std::wstring& text, const TaskBlockContext& context, const TaskReport& report = {});

}  // namespace tasks
