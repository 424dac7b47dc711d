#include "upgrade/upgrade_store.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/folders_fonts.h"
#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "platform/shell.h"
#include "privilege/privilege.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/progress.h"
#include "run/setup.h"
#include "upgrade/installed_versions.h"
#include "upgrade/old_definition_edits.h"

namespace upgrade {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

// SplitListLine cuts at these markers using their lengths (4, 12 and 9 characters), so changing a
// marker's text means changing those offsets as well.
constexpr const wchar_t* kTo = L"<TO>";
constexpr const wchar_t* kOrigSource = L"<ORIGSOURCE>";
constexpr const wchar_t* kOrigRem = L"<ORIGREM>";
constexpr const wchar_t* kRecursive = L"<RECURSIVE>";

// Handling 0 and 2 are the items that go through the store; any other value counts as already
// dealt with in place.
bool IsTempItem(const definition::UpgradeFileItem& item) { return item.Handling == 0 || item.Handling == 2; }

// Every missing folder of the path, highest first; errors are left to the move that follows.
void MakeFolderPath(Setup& setup, const std::wstring& folder) {
    // The recursion climbs to the first existing or empty parent and creates folders on the way
    // back down.
    if (folder.empty() || setup.Files.FolderExists(folder)) return;
    MakeFolderPath(setup, foundation::FolderOf(folder));
    (void)setup.Files.UniCreateFolder(folder);
}

void RemoveFileForced(Setup& setup, const std::wstring& path) {
    (void)setup.Files.SetAttr(path, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(path);
}

// A full local path without parts that would lead elsewhere than it reads.
bool PlainFullPath(const std::wstring& path) {
    // The path must begin with a drive letter, a colon and a backslash and have at least one more
    // character, as in "C:\a"; UNC and relative paths fail here.
    if (path.size() < 4 || path[1] != L':' || path[2] != L'\\') return false;
    // A colon after the drive would name an alternate data stream, and the other characters are
    // wildcards or otherwise invalid in Windows file names.
    if (path.find_first_of(L"*?\"<>|", 0) != std::wstring::npos || path.find(L':', 2) != std::wstring::npos)
        return false;
    return path.find(L"\\..\\") == std::wstring::npos && path.find(L"\\.\\") == std::wstring::npos &&
           (path.size() < 3 || path.compare(path.size() - 3, 3, L"\\..") != 0);
}

// A stored file of this store: "<store>\<number>.dat".
bool IsStoredFileOf(const std::wstring& stored, const std::wstring& store) {
    // With store "C:\T\S", "C:\T\S\12.dat" passes, while "C:\T\S\.dat" (no digits),
    // "C:\T\S\x1.dat" and "C:\T\S\sub\1.dat" fail.
    if (!EqualsNoCase(foundation::FolderOf(stored), store)) return false;
    const std::wstring name = foundation::NameOf(stored);
    if (name.size() < 5 || !EqualsNoCase(name.substr(name.size() - 4), L".dat")) return false;
    return std::all_of(name.begin(), name.end() - 4, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The new version's uninstaller removes the kept file (once, however it got on the list).
void AddToUninstallList(Setup& setup, const std::wstring& path) {
    // The comparison ignores case, so "C:\A.ini" and "c:\a.INI" count as the same entry.
    auto& list = setup.Run.UninstallFileList;
    if (std::none_of(list.begin(), list.end(), [&](const std::wstring& entry) { return EqualsNoCase(entry, path); }))
        list.push_back(path);
}

struct ListLine {
    std::wstring Stored;
    std::wstring Destination;
    std::wstring Former;
    bool RemovedByOld = false;
    std::wstring UninstallLine;
};

// The markers are found case-insensitively and <TO> must come first. For example,
// "C:\T\S\1.dat<TO>C:\New\a.ini<ORIGSOURCE>C:\Old\a.ini<ORIGREM>L" gives Stored, Destination,
// Former "C:\Old\a.ini", RemovedByOld and UninstallLine "L". A bare "<ORIGREM>" still sets
// RemovedByOld, with an empty UninstallLine.
bool SplitListLine(const std::wstring& line, ListLine& out) {
    const size_t to = foundation::FindNoCase(line, kTo);
    const size_t orig = foundation::FindNoCase(line, kOrigSource);
    if (to == std::wstring::npos || orig == std::wstring::npos || orig < to) return false;
    out.Stored = Trim(line.substr(0, to));
    out.Destination = Trim(line.substr(to + 4, orig - to - 4));
    std::wstring rest = line.substr(orig + 12);
    const size_t rem = foundation::FindNoCase(rest, kOrigRem);
    out.RemovedByOld = rem != std::wstring::npos;
    if (out.RemovedByOld) {
        out.UninstallLine = Trim(rest.substr(rem + 9));
        rest = rest.substr(0, rem);
    }
    out.Former = Trim(rest);
    return true;
}

// Pattern items: "*." in the file part, optionally followed by "<RECURSIVE>".
struct ItemPath {
    std::wstring Path;  // without the recursive marker
    bool Recursive = false;
    bool Pattern = false;
};
// For example, "C:\Old\*.ini <RECURSIVE>" gives Path "C:\Old\*.ini" with Recursive and Pattern
// set. The marker is only searched for, so anything written after it is dropped.
ItemPath ReadItemPath(const std::wstring& text) {
    ItemPath item;
    const size_t marker = foundation::FindNoCase(text, kRecursive);
    item.Recursive = marker != std::wstring::npos;
    item.Path = Trim(item.Recursive ? text.substr(0, marker) : text);
    item.Pattern = foundation::NameOf(item.Path).find(L"*.") != std::wstring::npos;
    return item;
}

// The text before the star must start the name and the text after it must end the name, without
// the two overlapping. For "log*.txt", "LOG.TXT" matches (7 characters ≥ 3 + 4) and "log.tx" does
// not. ".*" accepts any name with the prefix.
bool MatchesPattern(const std::wstring& name, const std::wstring& pattern) {
    const size_t star = pattern.find(L'*');
    const std::wstring prefix = pattern.substr(0, star);
    const std::wstring extension = pattern.substr(star + 1);  // ".txt" or ".*"
    if (!foundation::StartsWithNoCase(name, prefix)) return false;
    if (extension == L".*") return true;
    return name.size() >= prefix.size() + extension.size() &&
           EqualsNoCase(name.substr(name.size() - extension.size()), extension);
}

// The files of a folder matching a pattern, with their paths relative to the folder (beginning with a
// backslash); the folders met on the way are listed too, deepest last. listing (when given) gets files and
// folders together in the order they were found, folders marked true.
void ListPattern(Setup& setup, const std::wstring& folder, const std::wstring& relative, const std::wstring& pattern,
                 bool recursive, std::vector<std::wstring>& files, std::vector<std::wstring>& folders,
                 std::vector<std::pair<std::wstring, bool>>* listing = nullptr) {
    // The folder is listed with "*", and MatchesPattern filters the files. Subfolders are entered
    // only when recursive, and each is recorded before its contents, so the reversed listing
    // reaches the contents first.
    std::vector<platform::FoundEntry> entries;
    if (!setup.Files.ListFolder(folder + relative, L"*", entries)) return;
    for (const auto& entry : entries) {
        if (entry.Name == L"." || entry.Name == L"..") continue;
        const std::wstring path = relative + L"\\" + entry.Name;
        if (entry.Attributes & platform::attr::Directory) {
            // A link below the folder is not followed: it may lead out of the product's folders.
            if (!recursive || (entry.Attributes & platform::attr::ReparsePoint)) continue;
            folders.push_back(path);
            if (listing) listing->emplace_back(path, true);
            ListPattern(setup, folder, path, pattern, recursive, files, folders, listing);
        } else if (MatchesPattern(entry.Name, pattern)) {
            files.push_back(path);
            if (listing) listing->emplace_back(path, false);
        }
    }
}

void CompletePath(std::wstring& path, const std::wstring& base, bool baseAlreadyInside) {
    // A path with a drive colon, a UNC path, or an old path that already contains the base stays
    // as it is. Otherwise, with base "C:\Prog", "data\a.ini" and "\data\a.ini" both become
    // "C:\Prog\data\a.ini".
    if (path.find(L':') != std::wstring::npos || baseAlreadyInside) return;
    if (path.rfind(L"\\\\", 0) == 0) return;
    if (!path.empty() && path[0] == L'\\')
        path = base + path;
    else
        path = base + L"\\" + path;
}

// The user's virtual stores of the Program Files folders (Windows Vista and later): "Program Files" first,
// then "Program Files (x86)", those that exist.
std::vector<std::wstring> VirtualStores(Setup& setup) {
    std::vector<std::wstring> stores;
    // Major version 6 is Vista; earlier systems have no virtual store.
    if (setup.Run.WindowsMajor < 6) return stores;
    const bool impersonate = setup.Run.ImpersonationMode;
    // Local AppData is looked up while impersonating, so the folder found is the impersonated
    // user's.
    if (impersonate) (void)privilege::BeginImpersonation(setup);
    const std::wstring local = run::SpecialFolderPath(setup, platform::csidl::LocalAppData);
    if (impersonate) (void)privilege::EndImpersonation(setup);
    if (local.empty()) return stores;
    for (const wchar_t* name : {L"\\VirtualStore\\Program Files", L"\\VirtualStore\\Program Files (x86)"})
        if (setup.Files.FolderExists(local + name)) stores.push_back(local + name);
    return stores;
}

// After a pattern's files went to the store: what is left of the listing goes, last found first, and then the
// pattern's folder itself. Folders go only when empty; a copying upgrade also deletes each file it stored.
void RemovePatternOriginals(Setup& setup, const std::wstring& folder,
                            const std::vector<std::pair<std::wstring, bool>>& listing,
                            const std::set<std::wstring>& stored) {
    auto& files = setup.Files;
    // In a copying upgrade the originals are still present and are deleted here. In a moving
    // upgrade the files are already gone, so only folders that became empty are removed.
    const bool copied = setup.Settings.UpgradeForceCopy;
    for (auto entry = listing.rbegin(); entry != listing.rend(); ++entry) {
        const auto& [relative, isFolder] = *entry;
        const std::wstring path = folder + relative;
        if (copied) {
            Step(setup, L"Removing original file/folder: " + path);
            (void)files.SetAttr(path, platform::attr::Normal);
            // A file that failed to reach the store is not in stored and stays in place. The
            // attributes are reset first so that a read-only entry can be removed.
            if (isFolder)
                (void)files.UniRemoveEmptyFolder(path);
            else if (stored.count(relative))
                (void)files.UniRemoveFile(path);
        } else if (isFolder) {
            Step(setup, L"Removing original folder: " + path);
            (void)files.UniRemoveEmptyFolder(path);
        }
    }
    // The pattern's own folder goes last and only when empty; earlier folders of the listing may
    // have emptied it.
    Step(setup, L"Removing original folder: " + folder);
    (void)files.UniRemoveEmptyFolder(folder);
}

// One writer serves one pass over the items. counter numbers the stored files, allStored turns
// false at the first file that fails, and listNumber is the open list that each stored file is
// written to.
struct StoreWriter {
    Setup& setup;
    std::wstring store;
    const AffectedDefinitionList& affected;
    int listNumber;
    int counter = 0;
    bool allStored = true;
    std::vector<std::wstring> oldLines;  // what the old uninstaller removes, read once
    bool oldLinesRead = false;

    // Stores one file; true when it is in the store. A copy of a single file (not of a pattern's, which are
    // removed together afterwards) removes the original when the upgrade copies instead of moving.
    bool StoreFile(const std::wstring& from, const std::wstring& destination, bool removeCopiedOriginal) {
        auto& files = setup.Files;
        const auto& settings = setup.Settings;
        // Numbers already taken by an earlier part of this upgrade's store are never reused.
        std::wstring stored;
        // When an earlier pass already filled 1.dat and 2.dat, a new writer starting at 0 tries 1
        // and 2 and takes 3.
        do stored = store + L"\\" + std::to_wstring(++counter) + L".dat";
        while (files.FileExists(stored));
        // The old definition's lines are read only when a first file is actually stored.
        if (!oldLinesRead) {
            oldLines = AffectedFileLines(setup, affected);
            oldLinesRead = true;
        }
        std::wstring coveringLine;
        // coveringLine receives the old uninstaller's line that removes this file, if there is
        // one.
        const bool removedByOld = RemovedByLines(oldLines, from, false, &coveringLine);
        bool done = false;
        // A copy leaves the original in place. Success needs both the call's result and the stored
        // file's presence.
        if (settings.UpgradeLeaveOld || settings.UpgradeForceCopy) {
            Step(setup, L"UpgradeCopy: " + from + kTo + stored);
            done = static_cast<bool>(files.FileCopyU(from, stored, true)) && files.FileExists(stored);
            if (!done) Step(setup, L"Error: The copy attempt failed on the above item.");
        } else {
            Step(setup, L"UpgradeMove: " + from + kTo + stored);
            // A move counts only when the stored file is there and the original is gone. If the
            // rename failed and nothing reached the store, a copy is tried instead.
            done = static_cast<bool>(files.NameU(from, stored)) && files.FileExists(stored) && !files.FileExists(from);
            if (!done && !files.FileExists(stored))
                done = static_cast<bool>(files.FileCopyU(from, stored, true)) && files.FileExists(stored);
            if (!done) Step(setup, L"Error: The move & copy attempts both failed on the above item.");
        }
        if (!done) {
            allStored = false;
            return false;
        }
        // Each line is written and flushed right away, so a run that stops part way still leaves a
        // list naming every file already in the store.
        std::wstring line = stored + kTo + destination + kOrigSource + from;
        if (removedByOld) {
            // The line that removed it goes on to the new uninstaller where the user's own hive is in play.
            const bool keepLine = setup.Run.ImpersonationMode && !setup.Settings.NaNoUpgradeAdmin;
            line += kOrigRem + (keepLine ? coveringLine : std::wstring());
        }
        (void)files.WriteLine(listNumber, line);
        (void)files.Flush(listNumber);
        // Pattern files pass false, because RemovePatternOriginals deletes them together with
        // their folders.
        if (removeCopiedOriginal && !settings.UpgradeLeaveOld && settings.UpgradeForceCopy && files.FileExists(from)) {
            Step(setup, L"Removing original file: " + from);
            RemoveFileForced(setup, from);
        }
        return true;
    }
};

// Stores the temp items (only those marked in only, when given). A store this upgrade began already is
// added to. False when a file that exists could not be stored.
bool CopyUpgradeFilesToTempStore(Setup& setup, const std::wstring& store, const AffectedDefinitionList& affected,
                                 const std::vector<bool>* only = nullptr) {
    auto& files = setup.Files;
    auto& items = setup.Items.UpgradeFiles;
    // When only is given, it is indexed like setup.Items.UpgradeFiles.
    auto chosen = [&](size_t i) { return IsTempItem(items[i]) && (!only || (*only)[i]); };
    bool any = false;
    for (size_t i = 0; i < items.size(); ++i) any = any || chosen(i);
    // Without a chosen item the list is not created and the result is true.
    if (!any) {
        Step(setup,
             L"All upgrade file processing was seemingly handled already via kwbun method and no upgrade "
             L"files will be copied.");
        return true;
    }
    const std::wstring listPath = store + L"\\" + kStoreListName;
    // An existing list is appended to without a second owner line. A new list starts with
    // FullName, the line that RecoverFailedUpgrade and ReverseUpgradeStoreOnUndo compare against.
    const bool adding = files.FileExists(listPath);
    foundation::NumberedFile list(files);
    // A number of 0 means no file number could be had, and nothing is stored.
    if (list.Number() == 0) return false;
    if (adding) {
        if (!files.OpenForAppend(listPath, list.Number())) return false;
    } else {
        if (!files.OpenForOutput(listPath, list.Number())) return false;
        (void)files.WriteLine(list.Number(), FullName(setup));
        (void)files.Flush(list.Number());
    }
    Step(setup,
         L"Note: No upgrade errors will be shown here - any errors will be shown in the Postcopy Upgrade "
         L"processing section below");
    StoreWriter writer{setup, store, affected, list.Number()};
    for (size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        if (only && !(*only)[i]) continue;
        Step(setup, L"UpgradeProcess: " + item.OldPath + kTo + item.NewPath);
        if (!IsTempItem(item)) {
            Step(setup, L"Upgrade item already processed via kwbun. No copying will occur.");
            continue;
        }
        const ItemPath old = ReadItemPath(item.OldPath);
        // A missing single file is logged but does not count as a failure.
        if (!old.Pattern) {
            if (!files.FileExists(old.Path)) {
                Step(setup, L"The following file does not exist and will not be upgraded: " + item.OldPath);
            } else {
                (void)writer.StoreFile(old.Path, ReadItemPath(item.NewPath).Path, true);
            }
        } else {
            const std::wstring folder = foundation::FolderOf(old.Path);
            std::vector<std::wstring> found;
            std::vector<std::wstring> folders;
            std::vector<std::pair<std::wstring, bool>> listing;
            // Relative paths begin with a backslash, so old "C:\Old\*.ini" with new "C:\New\*.ini"
            // and found "\sub\a.ini" stores to destination "C:\New\sub\a.ini".
            ListPattern(setup, folder, L"", foundation::NameOf(old.Path), old.Recursive, found, folders, &listing);
            if (found.empty()) {
                Step(setup, L"No files exist for the following item and will not be upgraded: " + item.OldPath);
            } else {
                const std::wstring newFolder = foundation::FolderOf(ReadItemPath(item.NewPath).Path);
                std::set<std::wstring> stored;
                for (const auto& relative : found)
                    if (writer.StoreFile(folder + relative, newFolder + relative, false)) stored.insert(relative);
                // Originals are removed only when the old version is not to be left as it was; the
                // store record of each file is already written at this point.
                if (!setup.Settings.UpgradeLeaveOld) RemovePatternOriginals(setup, folder, listing, stored);
            }
        }
    }
    list.Close();
    return writer.allStored;
}

// An earlier store that still lists files is another upgrade's data: it goes aside under a new name, never
// away. False when it could not be moved.
bool ClearStoreFolder(Setup& setup, const std::wstring& store) {
    auto& files = setup.Files;
    // When there is no store, there is nothing to clear.
    if (!files.FolderExists(store)) return true;
    const StoreListing listing = ReadStoreListing(setup, store);
    // A list with no file lines (or none readable) means nothing is held, so the whole tree may
    // go. The result is whether the folder is really gone.
    if (listing.FileLines == 0) {
        Step(setup, L"Temporary upgrade location already exists - removing it before we continue");
        if (!files.RemoveFolderTree(store)) {
            Step(setup,
                 L"Warning: one or more existing files/folders in the temporary upgrade location could not be "
                 L"removed");
            (void)files.UniRemoveEmptyFolder(store);
        }
        return !files.FolderExists(store);
    }
    // The store is renamed to "store-1" through "store-999", skipping names that are taken. A
    // failed rename, or a store still present after it, stops the attempts.
    for (int n = 1; n <= 999; ++n) {
        const std::wstring aside = store + L"-" + std::to_wstring(n);
        if (files.FolderExists(aside) || files.FileExists(aside)) continue;
        if (!files.NameU(store, aside) || files.FolderExists(store)) break;
        const std::wstring text = L"An earlier upgrade left data in an intermediate state in " + store +
                                  L" (belonging to: " + listing.Owner + L"). It was kept and moved to: " + aside +
                                  kManualRestoreText;
        Step(setup, text);
        ui::ShowMessageBox(setup, {.Text = text, .Symbol = ui::Icon::Information});
        return true;
    }
    // Reached when all 999 names are taken or the rename failed; the caller then stores nothing.
    Step(setup, L"ERROR: An earlier upgrade's data in " + store + L" could not be moved aside; it is kept in place.");
    return false;
}

}  // namespace

bool AnyTempItem(const Setup& setup) {
    return std::any_of(setup.Items.UpgradeFiles.begin(), setup.Items.UpgradeFiles.end(), IsTempItem);
}

std::wstring StoreFolder(const Setup& setup) { return setup.Run.TempFolder + L"\\" + kStoreFolderName; }

// Readable stays false when the list cannot be opened. Owner is the trimmed first line, and
// FileLines counts the non-blank lines after it; an empty list is readable with an empty owner and
// 0 lines.
StoreListing ReadStoreListing(Setup& setup, const std::wstring& store) {
    StoreListing listing;
    auto& files = setup.Files;
    foundation::NumberedFile list(files);
    int detected = 0;
    if (list.Number() == 0 || !files.OpenForInput(store + L"\\" + kStoreListName, list.Number(), detected))
        return listing;
    listing.Readable = true;
    std::wstring line;
    bool first = true;
    while (files.ReadLine(list.Number(), line)) {
        if (first) {
            listing.Owner = Trim(line);
            first = false;
        } else if (!Trim(line).empty()) {
            ++listing.FileLines;
        }
    }
    return listing;
}

std::wstring ReadUpgradeListOwner(Setup& setup, const std::wstring& store) {
    return ReadStoreListing(setup, store).Owner;
}

void CompleteUpgradePaths(Setup& setup) {
    const auto& run = setup.Run;
    for (auto& item : setup.Items.UpgradeFiles) {
        CompletePath(item.OldPath, run.OldInstallFolder,
                     !run.OldInstallFolder.empty() && ContainsNoCase(item.OldPath, run.OldInstallFolder));
        CompletePath(item.NewPath, run.ProgramFolder, false);
    }
    // Virtual-store lookup applies only when the old folder lies strictly below Program Files.
    if (setup.Settings.NoVirtualStoreProcess || setup.Items.UpgradeFiles.empty() || run.OldInstallFolder.empty() ||
        run.ProgramFilesFolder.empty() || EqualsNoCase(run.OldInstallFolder, run.ProgramFilesFolder) ||
        !foundation::IsSameOrBelow(run.OldInstallFolder, run.ProgramFilesFolder))
        return;
    const std::vector<std::wstring> stores = VirtualStores(setup);
    // Where Windows mirrors the old folder for programs that wrote into it without the rights to: the same path
    // below the virtual store as below Program Files.
    const std::wstring below =
        run.OldInstallFolder.substr(foundation::WithoutTrailingBackslash(run.ProgramFilesFolder).size());
    for (auto& item : setup.Items.UpgradeFiles) {
        const ItemPath old = ReadItemPath(item.OldPath);
        if (!foundation::IsSameOrBelow(old.Path, run.OldInstallFolder)) continue;
        // For the old path "C:\Program Files\App\data\a.ini", subfolder is "\data" and name is
        // "a.ini".
        const std::wstring subfolder = foundation::FolderOf(old.Path).substr(run.OldInstallFolder.size());
        const std::wstring name = foundation::NameOf(old.Path);
        const std::wstring before = item.OldPath;
        // Only the first store whose mirror folder exists is searched; the loop ends there whether
        // or not the item was found in it.
        for (const auto& store : stores) {
            const std::wstring mirror = store + below;
            if (!setup.Files.FolderExists(mirror)) continue;
            const std::wstring folder = mirror + subfolder;
            // A pattern moves to the mirrored folder when that folder exists and keeps its
            // recursive marker.
            if (old.Pattern) {
                if (setup.Files.FolderExists(folder))
                    item.OldPath = folder + L"\\" + name + (old.Recursive ? kRecursive : L"");
            } else if (setup.Files.FileExists(folder + L"\\" + name)) {
                item.OldPath = folder + L"\\" + name;
            }
            if (item.OldPath != before) Step(setup, L"Upgrade item found in the virtual store: " + item.OldPath);
            break;
        }
    }
}

bool TransferUpgradeFiles(Setup& setup, const std::wstring& store, Direction direction) {
    auto& files = setup.Files;
    const bool forward = direction == Direction::ToNewLocation;
    // Going forward with no item that uses the store succeeds without reading a list. Going back
    // always reads the list.
    if (forward && !AnyTempItem(setup)) return true;
    // Only the forward direction logs; callers of the reverse direction report through their own
    // messages.
    auto forwardStep = [&](const std::wstring& text) {
        if (forward) Step(setup, text);
    };
    const std::wstring listPath = store + L"\\" + kStoreListName;
    std::vector<std::wstring> lines;
    {
        foundation::NumberedFile list(files);
        int detected = 0;
        if (list.Number() == 0 || !files.OpenForInput(listPath, list.Number(), detected)) return false;
        std::wstring line;
        bool first = true;
        while (files.ReadLine(list.Number(), line)) {
            // The first line is the owner and is skipped, as are blank lines.
            if (!first && !Trim(line).empty()) lines.push_back(line);
            first = false;
        }
    }
    bool failed = false;
    for (const auto& text : lines) {
        ListLine line;
        const bool parsed = SplitListLine(text, line);
        // Forward goes to the new destination; backward goes to the former path.
        const std::wstring target = forward ? line.Destination : line.Former;
        std::uint32_t number = 0;
        std::wstring error;
        const bool stored = parsed && files.FileExists(line.Stored);
        // A line that does not parse, names a file outside this store, or has a target that is not
        // a plain full path is refused. It counts as a failure only when it did not parse or its
        // stored file still exists.
        if (!parsed || !IsStoredFileOf(line.Stored, store) || !PlainFullPath(target)) {
            error = L"the line does not name a stored file of this store and a full path";
        } else if (!stored) {
            // Reported (as the system's file-not-found), not counted as a failure; whatever is at the target stays.
            number = 2;
            error = L"the stored file was not found: " + line.Stored;
        } else {
            const std::wstring folder = foundation::FolderOf(target);
            if (!files.FolderExists(folder)) {
                Step(setup, L"Target folder doesn't exist - creating: " + folder);
                MakeFolderPath(setup, folder);
            }
            if (forward) AddOldCreatedFolders(setup, folder);
            // Going forward, the stored file replaces whatever is at the new path.
            if (files.FileExists(target)) {
                if (forward) {
                    Step(setup, L"Target file already exists - deleting current file: " + target);
                    RemoveFileForced(setup, target);
                } else {
                    // Going back, whatever is at the old path now is kept: the stored file stays in the store.
                    error = L"a file is at the old path already: " + target;
                }
            }
            if (error.empty()) {
                foundation::Result moved;
                // A copy removes the stored file only after the target has been confirmed.
                if (!setup.Settings.UpgradeForceCopy) {
                    forwardStep(L"UpgradeMove: " + line.Stored + kTo + target);
                    moved = files.NameU(line.Stored, target);
                } else {
                    forwardStep(L"UpgradeCopy: " + line.Stored + kTo + target);
                    moved = files.FileCopyU(line.Stored, target, false);
                    if (moved && files.FileExists(target)) {
                        forwardStep(L"Removing temp file (errors ignored): " + line.Stored);
                        RemoveFileForced(setup, line.Stored);
                    }
                }
                // A call that succeeded while the target is still missing is reported with number
                // 0.
                if (!moved || !files.FileExists(target)) {
                    number = moved.SystemError;
                    error = moved ? L"the file did not arrive" : moved.Description;
                } else if (forward && line.RemovedByOld)
                    AddToUninstallList(setup, line.UninstallLine.size() > 2 ? line.UninstallLine : target);
            }
        }
        if (error.empty()) continue;
        if (forward) Blank(setup);
        forwardStep(L"ERROR: Error relating to line: " + line.Stored + kTo + line.Destination);
        forwardStep(L"ERROR NUMBER/DESCRIPTION: " + std::to_wstring(number) + L" - " + error);
        forwardStep(L"Resuming control with next statement");
        // A stored file that is already gone does not block removing the list; one still in the
        // store does.
        if (!parsed || files.FileExists(line.Stored)) failed = true;
    }
    // Keeping the list after a failure leaves the owner line and entries that a later reversal
    // needs.
    if (!failed) {
        forwardStep(L"Removing the master upgrade filelist");
        RemoveFileForced(setup, listPath);
    } else {
        forwardStep(
            L"Because there was at least 1 file error not relating to a file not found, the master upgrade "
            L"filelist was NOT removed");
    }
    forwardStep(L"Attempting removal of the temporary upgrade folder: " + store);
    (void)files.UniRemoveEmptyFolder(store);
    if (!files.FolderExists(store)) {
        forwardStep(L"Successfully removed Temporary upgrade folder: " + store);
    } else {
        forwardStep(L"ERROR: Failed to remove Temporary upgrade folder: " + store);
        if (failed)
            forwardStep(
                L"This folder was not removed because there was at least 1 file that did seemed to not get "
                L"correctly transfered to the new location and likely still remains in the folder.");
    }
    return !failed;
}

bool PrepareUpgradeFiles(Setup& setup, const AffectedDefinitionList& affected) {
    (void)UpgradeTheFilesNoRemove(setup, affected);
    const std::wstring store = StoreFolder(setup);
    // When an earlier store could be neither removed nor moved aside, nothing is stored.
    if (!ClearStoreFolder(setup, store)) return false;
    bool stored = true;
    if (AnyTempItem(setup)) {
        Step(setup, L"Now proceeding to prepare to move/copy files specified for upgrading to temporary location");
        Step(setup, L"Make temporary upgrade location");
        (void)setup.Files.UniCreateFolder(store);
        if (!setup.Files.FolderExists(store)) {
            Step(setup, L"ERROR: The temporary upgrade location could not be made: " + store);
            return false;
        }
        Step(setup, L"Temporary location made in: " + store);
        Step(setup, L"Copy files listed in Upgrade section to the temporary location");
        stored = CopyUpgradeFilesToTempStore(setup, store, affected);
    } else {
        Step(setup, L"All upgrade file items handled via kwbun processing. No upgrade copying will occur.");
    }
    // The progress bar and message loop are updated whether or not files were stored.
    ui::UpdateProgBar(setup);
    ui::LetMessagesRun(setup);
    return stored;
}

// fallenBack is indexed like setup.Items.UpgradeFiles, and only its marked temp items are stored,
// appended to any list already there.
bool StoreFallenBackItems(Setup& setup, const AffectedDefinitionList& affected, const std::vector<bool>& fallenBack) {
    const std::wstring store = StoreFolder(setup);
    if (!setup.Files.FolderExists(store)) {
        // Only a store this run made may be added to; anything else there now is not ours.
        if (setup.Files.FileExists(store)) return false;
        (void)setup.Files.UniCreateFolder(store);
        if (!setup.Files.FolderExists(store)) {
            Step(setup, L"ERROR: The temporary upgrade location could not be made: " + store);
            return false;
        }
        Step(setup, L"Temporary location made in: " + store);
    }
    return CopyUpgradeFilesToTempStore(setup, store, affected, &fallenBack);
}

void FinishUpgradeFiles(Setup& setup) {
    auto& run = setup.Run;
    auto& items = setup.Items.UpgradeFiles;
    if (!items.empty()) {
        bool keptByEdit = false;
        // For items kept in place, the target folder is recorded, and for recursive items every
        // folder below it as well.
        for (const auto& item : items) {
            if (IsTempItem(item)) continue;
            keptByEdit = keptByEdit || item.Handling == 1;
            const ItemPath target = ReadItemPath(item.NewPath);
            const std::wstring folder = foundation::FolderOf(target.Path);
            AddOldCreatedFolders(setup, folder);
            if (!ReadItemPath(item.OldPath).Recursive) continue;
            std::vector<std::wstring> found;
            std::vector<std::wstring> folders;
            // The pattern "*.*" matches every file, and recursion collects every subfolder that is
            // not a link.
            ListPattern(setup, folder, L"", L"*.*", true, found, folders);
            for (const auto& sub : folders) AddOldCreatedFolders(setup, folder + sub);
        }
        // The files kept in place belong to the new version now: its uninstaller removes them.
        const std::wstring keptList = run.TempFolder + L"\\" + kKeptFilesName;
        // Kept-file names go on the uninstall list only when an item was kept by edit (Handling
        // 1), and the list file is deleted afterwards.
        if (keptByEdit && setup.Files.FileExists(keptList)) {
            std::wstring text;
            if (setup.Files.GetContents(keptList, text))
                for (const auto& line : foundation::SplitCrLfLines(text))
                    if (!Trim(line).empty()) AddToUninstallList(setup, Trim(line));
            RemoveFileForced(setup, keptList);
        }
    }
    // Stored files go to their new places only when some item used the store; a failure leaves the
    // store in place and tells the user where it is.
    if (!items.empty() && AnyTempItem(setup)) {
        const std::wstring store = StoreFolder(setup);
        Step(setup, L"Copy files listed in Upgrade section from temporary location to the NEW location");
        if (!TransferUpgradeFiles(setup, store, Direction::ToNewLocation)) {
            const std::wstring text =
                L"Some of the files kept from the earlier version could not be moved to their new location. You may "
                L"still have this data in an intermediate state located at: " +
                store + kManualRestoreText;
            Step(setup, text);
            ui::ShowMessageBox(setup, {.Text = text, .Symbol = ui::Icon::Error});
        }
    }
    if (!items.empty()) {
        // These temporary record files are deleted whenever there were upgrade items, including
        // after a failed transfer.
        RemoveFileForced(setup, run.TempFolder + L"\\" + kOldCreatedFoldersName);
        RemoveFileForced(setup, run.TempFolder + L"\\" + kKeptFilesName);
    }
    if (!Trim(run.UpgradeRunCommand).empty()) {
        Step(setup, L"An external upgrade program was specified for upgrading FROM the version found");
        Step(setup,
             L"Adding external upgrade program to the beginning of the RUNPROGRAM list for execution at the end of "
             L"installation");
        definition::RunProgramItem first;
        // The program gets the new program folder as its argument. It is waited for and placed
        // first in RUNPROGRAM, ahead of the programs already listed.
        first.Command = run.UpgradeRunCommand + L" " + run.ProgramFolder;
        first.Wait = true;
        auto& list = setup.Items.RunPrograms;
        list.insert(list.begin(), first);
    }
}

void RecoverFailedUpgrade(Setup& setup) {
    const std::wstring store = StoreFolder(setup);
    // Without a temporary folder or a store, there is nothing to recover.
    if (setup.Run.TempFolder.empty() || !setup.Files.FolderExists(store)) return;
    // A store whose owner line names another product is left alone.
    if (ReadUpgradeListOwner(setup, store) != Trim(FullName(setup))) return;
    constexpr const wchar_t* kImportant =
        L"Important: A previous upgrade installation failed but left behind some important data in an intermediate "
        L"state.  ";
    if (!setup.VerySilent())
        ui::ShowMessageBox(setup, {.Text = std::wstring(kImportant) +
                                           L"When you click OK, Setup is going to try to restore that data to its "
                                           L"original location. This may take anywhere from a few seconds to several "
                                           L"minutes - please be patient!",
                                   .Failure = false});
    // Going back returns each stored file to its former path without overwriting a file that is
    // there now.
    if (TransferUpgradeFiles(setup, store, Direction::BackToOldLocation)) {
        if (!setup.VerySilent())
            ui::ShowMessageBox(setup, {.Text = L"The attempted upgrade reversal has completed successfully. When you "
                                               L"click OK, Setup will continue.",
                                       .Failure = false});
        return;
    }
    const std::wstring where =
        L"You may still have data in an intermediate state located at: " + store + kManualRestoreText;
    // A very silent run shows no dialog; the failure goes to the return error file instead.
    if (setup.VerySilent()) {
        const std::wstring text = std::wstring(kImportant) +
                                  L"An attempted reversal was NOT successful or was only partially successful.  " +
                                  where;
        run::WriteReturnErrorFile(setup, text, L"");
    } else {
        ui::ShowMessageBox(setup, {.Text = L"The attempted upgrade reversal was NOT successful or was only partially "
                                           L"successful.  " +
                                           where + L" When you click OK, Setup will end.",
                                   .Symbol = ui::Icon::Error,
                                   .Failure = false});
    }
    // Setup ends after a failed reversal, so the new install never runs over the data still in the
    // store.
    run::EndSetup(setup, exitcode::StartupError);
}

void ReverseUpgradeStoreOnUndo(Setup& setup) {
    const std::wstring store = StoreFolder(setup);
    // Only a store this product owns is reversed.
    if (!setup.Files.FolderExists(store) || ReadUpgradeListOwner(setup, store) != Trim(FullName(setup))) return;
    // On failure, unlike at start-up, only a message is shown and setup is not ended here.
    if (TransferUpgradeFiles(setup, store, Direction::BackToOldLocation)) return;
    ui::ShowMessageBox(setup,
                       {.Text = L"During an attempt to cancel installation, some upgrade data that had already been "
                                L"removed from original locations and placed into an intermediate state could not be "
                                L"reversed.  You may still have this data in an intermediate state located at: " +
                                store + kManualRestoreText,
                        .Symbol = ui::Icon::Error});
}

}  // namespace upgrade
