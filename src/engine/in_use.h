// Files that cannot be replaced because a running program holds them: the new file waits in this run's in-use
// folder and the system moves it over the old one at the next restart; files that need registering after that
// are listed for the restart-time program, which the next logon starts.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace engine {

struct InUseFile {
    std::wstring SourcePath;
    std::wstring TargetPath;
    bool SystemOrDll = false;
    bool Is64Bit = false;
    bool NoRegistration = false;
};

inline constexpr const wchar_t* kPlatformFolderName = L"KWB Setup Installer Platform";
inline constexpr const wchar_t* kInUseParentName = L"InUseProcessing";
inline constexpr const wchar_t* kRegistrationListName = L"KWBregisf.dat";
inline constexpr const wchar_t* kRestartProgramName = L"KWBExtraProc.exe";
inline constexpr const wchar_t* kRestartRegistrationSwitch = L"/PROCREG:";
inline constexpr const wchar_t* kRunOnceKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE";

enum class InUseOutcome {
    Staged,     // the new file waits in the in-use folder and its move at the next restart is registered
    NotStaged,  // the new file could not be staged: the existing file stays and nothing was scheduled
    NoFolder,   // no in-use folder could be made in either base: the install cannot go on
};

// Hands the inUseNumber-th file in use of this run to the restart-time processing.
InUseOutcome ProcessInUseFile(run::Setup& setup, int inUseNumber, const InUseFile& file);

// A move of source over target at the next restart; with an empty target, a delete of source then.
void ScheduleRestartOperation(run::Setup& setup, const std::wstring& source, const std::wstring& target);

// Only a folder owned by the administrators, the system or the engine's own account may hold work that runs
// elevated after the restart.
bool FolderOwnerTrusted(run::Setup& setup, const std::wstring& folder);

// base\KWB Setup Installer Platform\InUseProcessing and this run's numbered folder below it.
std::wstring InUseParentFolder(const std::wstring& base);
std::wstring InUseFolder(const run::Setup& setup);

// The task texts of the restart-time program: number 1 runs in the engine's account, 2 as SYSTEM.
std::wstring RestartTaskText(const run::Setup& setup, int number, const std::wstring& program,
                             const std::wstring& arguments);
std::wstring RestartTaskName(const std::wstring& safeProductName, int number);

// End of the install: when the in-use files only move at the restart (nothing to register), the in-use
// folder and the platform folders this run made go at that restart too.
void ScheduleInUseFolderRemoval(run::Setup& setup);

// A cancelled or failed install forgets its in-use files: the moves already registered stay, nothing more is
// arranged.
void ForgetInUseFiles(run::Setup& setup);

}  // namespace engine
