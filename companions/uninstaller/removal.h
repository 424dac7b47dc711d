// The uninstall itself: reads the uninstall definition, checks it, asks the user, and reverses the install.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uninstall/uninstall_reader.h"

namespace run {
struct Setup;
}

namespace uninstaller {

// The uninstaller's exit codes (docs/uninstaller.md).
namespace exitcode {
inline constexpr std::uint32_t Removed = 0;
inline constexpr std::uint32_t Cancelled = 1;                    // the user answered No
inline constexpr std::uint32_t DefinitionUnusable = 2;           // missing, empty, binary, too large, truncated
inline constexpr std::uint32_t DefinitionRefused = 3;            // a path or key outside the install's own records
inline constexpr std::uint32_t AlreadyRunning = 4;               // another uninstaller holds the mutex
inline constexpr std::uint32_t NoDefinitionNamed = 5;            // nothing on the command line
inline constexpr std::uint32_t PermissionsToolWritten = 0;       // "/GETSETACL"
inline constexpr std::uint32_t PermissionsToolUnavailable = 21;  // "/GETSETACL": the tool could not be written
inline constexpr std::uint32_t RemovedRestartNeeded = 3010;      // files in use go at the next restart
}  // namespace exitcode

struct Options {
    std::wstring DefinitionPath;
    std::wstring OwnFolder;   // the folder of the running uninstaller
    std::wstring OwnPath;     // the running uninstaller itself
    bool Auto = false;        // "/AUTO": show nothing, answer yes
    bool NoShell = false;     // "/NS": part of an upgrade; the program folder stays for the new version
    bool NoRegistry = false;  // "/NR": the registry statements are taken over by the new version
    // Started by another uninstall's run line (a patch's uninstall, run by its product's): that uninstall
    // holds the mutex and its log, so this one writes its own log beside it.
    bool Nested = false;
};

struct Outcome {
    std::uint32_t ExitCode = exitcode::Removed;
    // A running program cannot delete its own file: when this is set, the uninstaller (this path) is still to
    // go once the process has ended, and with it this many folders above it, each only when empty.
    std::wstring SelfToRemove;
    int FolderLevels = 0;
};

// The permissions tool this uninstaller carries (resource 10/7).
inline constexpr std::uint16_t kPermissionsToolResourceType = 10;
inline constexpr std::uint16_t kPermissionsToolResourceId = 7;

// "/GETSETACL": writes the permissions tool into the temporary folder as "KWB-SetACL.exe"; PermissionsToolWritten, or
// PermissionsToolUnavailable when it could not be written.
std::uint32_t ExtractPermissionsTool(run::Setup& setup);

// The whole uninstall.
Outcome RunUninstall(run::Setup& setup, const Options& options);

// Scheduled-task blocks recorded for uninstall time: each is created, run or deleted through the Task
// Scheduler and logged; a block whose password was masked at install time is reported, not run.
void RunUninstallTaskBlocks(run::Setup& setup, const std::vector<uninstall::TaskBlock>& tasks);

}  // namespace uninstaller
