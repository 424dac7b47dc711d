// The restart-time work of files that were in use during an install: the uninstaller started from a copy in
// the in-use folder ("KWBExtraProc.exe") by the next logon, or by hand. It moves any staged file that the
// restart did not move, registers the files of the folder's registration list, removes the logon tasks and
// the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace uninstaller {

namespace restartexit {
inline constexpr std::uint32_t Done = 0;
inline constexpr std::uint32_t ListMissing = 2;  // the folder or its registration list is gone or unreadable
inline constexpr std::uint32_t Refused = 3;      // the folder is not an in-use folder the engine made
inline constexpr std::uint32_t AlreadyRunning = 4;
inline constexpr std::uint32_t FilesStillInUse = 6;  // a staged file still waits: the work stays for later
}  // namespace restartexit

struct RestartWork {
    int Entry = 0;  // 0 "/PROCREG:" (by hand or RunOnce), 1 "/WTS1 ", 2 "/WTS2 "
    std::wstring Folder;
};

// "/PROCREG:<folder>", "/WTS1 /PROCREG:<folder>" or "/WTS2 /PROCREG:<folder>"; false for any other text.
bool ReadRestartWork(const std::wstring& arguments, RestartWork& work);

// One pending rename of the system's list: a move (Target with its "!" replace mark and "\??\" forms as
// stored) or a delete (empty Target).
struct PendingRename {
    std::wstring Source;
    std::wstring Target;
};
std::vector<PendingRename> ParsePendingRenames(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> StorePendingRenames(const std::vector<PendingRename>& renames);
// A stored form ("\??\C:\x", "!\??\C:\x") as a plain path.
std::wstring PlainPendingPath(const std::wstring& stored);

struct RestartOutcome {
    std::uint32_t ExitCode = restartexit::Done;
    // The running program itself lies in the folder: it and this many folders above it (each only when empty)
    // go once the process has ended.
    std::wstring SelfToRemove;
    int FolderLevels = 0;
};

RestartOutcome RunRestartWork(run::Setup& setup, const RestartWork& work, const std::wstring& ownPath);

}  // namespace uninstaller
