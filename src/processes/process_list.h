// The process library: the list of running processes, the search for those that hold the install's files,
// and their termination. The lists are the caller's; every listing starts them afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace processes {

struct ListedProcess {
    std::wstring Path;  // full image path, or only the file name where the system gives no more
    std::uint32_t Id = 0;
    std::uint64_t CreationTime = 0;  // 0 when unknown
};

struct ProcessLists {
    std::vector<ListedProcess> ProcessList;  // of the last listing
    std::vector<ListedProcess> KillList;     // the processes to be ended
};

// Fills ProcessList (full paths, or file names only) and empties KillList; true when something was listed.
bool ListProcesses(run::Setup& setup, ProcessLists& lists, bool namesOnly);

enum class Match {
    Path,      // the listed path equals the path
    InFolder,  // the listed path lies in the folder or below it (whole folder names, never a longer name)
};
// Adds the listed processes that match and are not on KillList yet; true when KillList grew.
bool FindRunning(run::Setup& setup, ProcessLists& lists, const std::wstring& path, Match match);

// Ends the processes of KillList. An entry whose process has ended, or whose id now names another image or
// a process started later, counts as ended and is not touched. True when no termination failed.
bool KillProcesses(run::Setup& setup, ProcessLists& lists, bool privilegeHeld);

// Enables or disables a privilege of the engine's own token; true when the adjustment succeeded.
bool SetProcessPrivilege(run::Setup& setup, bool enable, const std::wstring& privilege);

inline constexpr const wchar_t* kDebugPrivilege = L"SeDebugPrivilege";

}  // namespace processes
