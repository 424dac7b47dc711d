// Backup sets of replaced files: the numbered sets below the program folder with their "ovindex.dat" indexes,
// the saves that file placement makes before it replaces a file, and the undo of an unfinished install.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace engine {

// What a save or a restore did. A failed save leaves the original where it is and notes nothing in the index;
// the caller must not remove the original then. A failed restore keeps the saved copy and its index line.
struct [[nodiscard]] BackupResult {
    foundation::Result Outcome;  // the failure, when the save or restore was not done
    std::wstring SavedCopy;      // full path of the copy in the set
    std::wstring SetFolder;      // the set the copy lives in
    explicit operator bool() const { return static_cast<bool>(Outcome); }
};

// Saves an ordinary file (home path, its file name) into this run's overwrite set before it is replaced.
BackupResult BackUpOverwrittenFile(run::Setup& setup, const std::wstring& homePath, const std::wstring& fileName);
// Saves a system file or DLL/OCX into this run's system set; is64Bit marks 64-bit registration bits.
BackupResult BackUpSystemFile(run::Setup& setup, const std::wstring& homePath, const std::wstring& fileName,
                              bool is64Bit);
// Puts the copy last saved under that name back to its home path and takes it out of the set; the set goes
// when its last file is back.
BackupResult RestoreSystemFile(run::Setup& setup, const std::wstring& homePath, const std::wstring& fileName,
                               bool is64Bit);

// End of the placement loop: closes the open indexes (with their log lines).
void CloseBackupIndexes(run::Setup& setup);
// After a complete placement loop: each index of this run read-only, its set folder and parent hidden.
void FinishBackupSets(run::Setup& setup);

// What the undo needs from the rest of the install. Entries are as file placement records them.
struct InstallUndo {
    std::vector<std::wstring> UninstallFileList;  // placed files, first to last
    std::vector<std::wstring> CreatedFolderList;  // folders created during placement, first to last
    // A placed DLL/OCX entry (with its tags): lower its shared count, unregister and delete it when unused.
    std::function<void(const std::wstring& entry)> ReleaseSharedFile;
    // Later undo steps owned by other modules, run in this order at the end.
    std::function<void()> ReverseUpgradeStore;
    std::function<void()> ForgetInUseFiles;
    std::function<void()> RemoveRestorePoint;
};

// Sets whose saved copies could not all be put back; they stay on disk with the lines of those copies.
struct RestoreReport {
    std::vector<std::wstring> KeptSets;
};

// Puts back every saved copy of the overwrite set numbered OverwriteSetNumber below ProgramFolder, then removes
// the set (and its parent when that is empty); lines whose copy could not go back stay in the index and the set
// is reported as kept. The undo of an unfinished install and the product's uninstaller both end with this.
void RestoreOverwriteSet(run::Setup& setup, RestoreReport& report);

// Undoes the install so far: placed files and created folders go, replaced files come back from this run's
// overwrite set, companions in the temporary folder go, and a program folder the wizard made is removed.
RestoreReport RestoreReplacedFiles(run::Setup& setup, const InstallUndo& undo);

inline constexpr const wchar_t* kBackupIndexName = L"ovindex.dat";
inline constexpr const wchar_t* kIndexMarker = L"<TO>";
inline constexpr const wchar_t* kIndex64BitMarker = L"<64BIT>";

}  // namespace engine
