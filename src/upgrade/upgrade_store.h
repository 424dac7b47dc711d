// The upgrade store: the files the author wants kept across an upgrade wait in the temporary folder's
// "KWBUpgradeTemp" while the old version is removed, listed in "upgfilelist.dat" so that they can be moved on
// to their new places, or back to their old ones when the upgrade fails.
#pragma once

#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace upgrade {

struct AffectedDefinitionList;

inline constexpr const wchar_t* kStoreFolderName = L"KWBUpgradeTemp";
inline constexpr const wchar_t* kStoreListName = L"upgfilelist.dat";

std::wstring StoreFolder(const run::Setup& setup);
// Some upgrade item goes through the store (rather than being kept in place for the old uninstaller).
bool AnyTempItem(const run::Setup& setup);

// What a store's master list says: the product that owns it (its first line, trimmed) and how many files it
// lists. Readable is false when there is no list or it cannot be opened.
struct StoreListing {
    bool Readable = false;
    std::wstring Owner;
    int FileLines = 0;
};
StoreListing ReadStoreListing(run::Setup& setup, const std::wstring& store);
std::wstring ReadUpgradeListOwner(run::Setup& setup, const std::wstring& store);

// Makes the old and new paths of every upgrade item absolute: relative ones below the old version's folder
// and the new program folder. An old file that Windows kept in the user's virtual store (written there by the
// old version without the rights to write into Program Files) is taken from there.
void CompleteUpgradePaths(run::Setup& setup);

enum class Direction { ToNewLocation, BackToOldLocation };
// Moves every stored file to its new path (after the new files were placed) or back to its old path (the
// reversal). True when every stored file arrived; otherwise the store and its list stay. Going back, a file
// that is already at the old path is never replaced, and a list line whose stored file is not one of the
// store's own numbered files is not acted on.
bool TransferUpgradeFiles(run::Setup& setup, const std::wstring& store, Direction direction);

// The preinstall transfer: decides how each item is kept (in place through edited old uninstall definitions, or
// in the store), clears the way for a new store (an earlier store that still lists files is moved aside, never
// deleted) and stores the items. False when an item that exists could not be stored: the old uninstaller must
// not run then.
bool PrepareUpgradeFiles(run::Setup& setup, const AffectedDefinitionList& affected);

// Stores the items marked in fallenBack (kept in place until the edited definitions could not be put in place),
// adding to this upgrade's store. False when one that exists could not be stored.
bool StoreFallenBackItems(run::Setup& setup, const AffectedDefinitionList& affected,
                          const std::vector<bool>& fallenBack);

// The postcopy transfer: files kept in place join the new uninstall list with the old version's folders around
// them; the stored files go to their new paths; a failure is reported with the store's place
// and the store stays. Then an external upgrade program goes first among the programs to run.
void FinishUpgradeFiles(run::Setup& setup);

// Start-up: a store that an earlier, failed upgrade of this very product left behind is moved back. A failed
// reversal ends the run with exit code 21 (very silent: the return-error file, no box).
void RecoverFailedUpgrade(run::Setup& setup);

// The undo of a cancelled or failed install: the store of this product goes back to the old paths.
void ReverseUpgradeStoreOnUndo(run::Setup& setup);

inline constexpr const wchar_t* kManualRestoreText =
    L". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in the folder "
    L"to determine the original filename/location of the file(s) and manually restore to avoid losing data!";

}  // namespace upgrade
