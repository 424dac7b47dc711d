// The install's two task phases: the CREATE/DELETE phase before the shortcuts and the RUN phase after the
// uninstall definition is written. Every failure is logged and the phase goes on with the next block.
#pragma once

#include <cstddef>
#include <string>

#include "tasks/task_operations.h"

namespace run {
struct Setup;
}

namespace tasks {

// True when the Task Scheduler can be used on this Windows (Vista and later, the service reachable).
bool IsTaskSchedulerAvailable(run::Setup& setup);

// What a task block of this run needs to be read and acted on now ("CURRENT USER" follows the context the
// engine works in at this moment).
TaskBlockContext BlockContext(run::Setup& setup);

void ProcessCreateDeleteTasks(run::Setup& setup);
void ProcessRunTasks(run::Setup& setup);

// The uninstall-time entry that removes a task this install created: kept in the run's task list so the
// uninstall definition carries it.
void AddUninstallTaskEntry(run::Setup& setup, const std::wstring& name, const std::wstring& folder,
                           bool createdAsDesktopUser);

}  // namespace tasks
