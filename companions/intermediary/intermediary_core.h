// What the intermediary does with its command line, apart from the system calls that carry it out:
//   /R:<task>,\<folder> /A:<target>[ <arguments>]   run the task; when it cannot run, start the target
//   /U:<task>,\<folder> /Z:<number>                 run the uninstaller's task; else start the uninstaller
//   /FTS:"<target>"[ <arguments>]                   (the task's own action) start the target
#pragma once

#include <functional>
#include <string>

#include "platform/task_scheduler.h"

namespace intermediary {

enum class Exit : int { Done = 0, NothingStarted = 1, BadArguments = 2 };

struct Call {
    enum class Kind { RunTask, RunUninstallTask, StartTarget, Invalid };
    Kind What = Kind::Invalid;
    std::wstring TaskName;
    std::wstring TaskFolder;
    std::wstring Program;    // the target to start (RunTask, StartTarget)
    std::wstring Arguments;  // its arguments
    std::wstring DefinitionNumber;
};

// The program and its arguments in a target text whose program part is not quoted: the shortest leading part
// that names an existing file is the program, else the whole text.
void SplitTarget(const std::wstring& text, const std::function<bool(const std::wstring&)>& fileExists,
                 std::wstring& program, std::wstring& arguments);

Call ParseArguments(const std::wstring& arguments, const std::function<bool(const std::wstring&)>& fileExists);

// The system as the intermediary uses it.
struct System {
    platform::TaskScheduler* Scheduler = nullptr;
    std::function<bool(const std::wstring&)> FileExists;
    // Starts a program the ordinary way (the elevation prompt shows when the program asks for it).
    std::function<bool(const std::wstring& program, const std::wstring& arguments)> Start;
    // The uninstaller named by an uninstall definition; empty when the definition cannot be read.
    std::function<std::wstring(const std::wstring& definitionPath)> UninstallerOf;
    std::function<void(const std::wstring&)> Note;  // one line for the event log
    std::wstring OwnFolder;                         // where the intermediary and the uninstall definitions are
};

Exit Run(const std::wstring& arguments, const System& system);

}  // namespace intermediary
