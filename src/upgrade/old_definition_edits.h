// Keeping upgrade files in place: the old version's uninstall definitions are copied with the lines that would
// delete a kept file dropped (or a "KEEP:" line added for uninstallers that understand it), the copies are put
// in place of the definitions just before the old uninstaller runs, and what the old version had created is
// collected for the new version's uninstaller afterwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/items.h"

namespace run {
struct Setup;
}

namespace upgrade {

inline constexpr const wchar_t* kKeptFilesName = L"kwbun-if.dat";
inline constexpr const wchar_t* kOldCreatedFoldersName = L"kwbun-cf.dat";

// The uninstall definitions the old uninstaller works through: the old version's own and those it chains to in
// its programs to run (one level further), with the numbers of their overwrite-backup sets. A chained
// definition that is no "KWBun*.dat" in the old version's folder is never edited or replaced; Refused says one
// was met, and then no file is kept in place.
struct AffectedDefinitionList {
    std::vector<std::wstring> Paths;
    std::vector<std::wstring> OverwriteSets;
    bool Refused = false;
};
AffectedDefinitionList ListAffectedDefinitions(run::Setup& setup);

// The chained definition a line of a <RUNPROGRAMS> block names ("...Uninstall-X.exe C:\P\KWBun2.dat"); empty
// when it names none.
std::wstring ChainedDefinitionOf(const std::wstring& runLine);

// The version of the uninstaller that reads a definition, from its header line "*(Created with KWB Setup 8.2
// ..." (one digit each side of the first dot), corrected by the version of the program it names.
struct UninstallerVersion {
    int Major = 0;
    int Minor = 0;
};
UninstallerVersion HeaderVersion(const std::wstring& headerLine);
UninstallerVersion EffectiveVersion(UninstallerVersion header, int fileMajor, int fileMinor, bool fileRead);
// "KEEP:" lines are understood from 8.2 on.
bool UnderstandsKeepLines(UninstallerVersion version);

// What the line rules need from outside: whether a path is among the old version's overwrite backups (whose
// earlier content its uninstaller would put back over the kept file), and the files a pattern finds.
struct LineRuleContext {
    UninstallerVersion Version;
    std::function<bool(const std::wstring& path, bool folderMode, bool recursive)> InOverwriteBackups;
    std::function<std::vector<std::wstring>(const std::wstring& folder, const std::wstring& pattern, bool recursive)>
        ListFiles;
};

// The outcome of the rules for one file line of an old definition.
struct LineOutcome {
    bool Drop = false;
    std::vector<std::wstring> KeepLines;  // "KEEP:" lines to write before the line
    std::vector<std::wstring> KeptPaths;  // for "kwbun-if.dat"
    std::vector<std::wstring> Log;        // log texts, without the leading " - "
};
// Applies the rules to one line, setting the items' Handling (3 when the file stays where it is, then 1 when
// this line was dealt with, 2 when the item must go through the store).
LineOutcome ApplyLineRules(const std::wstring& line, std::vector<definition::UpgradeFileItem>& items,
                           const LineRuleContext& context);

// True when a files-block line removes path: the line's path equals it, or it is a pattern in the path's folder
// that covers the file; a "KEEP:" line naming it (or a pattern covering it) spares it for an uninstaller that
// understands them. coveringLine receives the line that removes it.
bool RemovedByLines(const std::vector<std::wstring>& fileLines, const std::wstring& path, bool keepLinesUnderstood,
                    std::wstring* coveringLine = nullptr);
// The files-block lines of a definition text (up to the created-folders flag).
std::vector<std::wstring> FileBlockLines(const std::vector<std::wstring>& definitionLines);

// Decides how each item is kept (marks the install items an item supplies, sends items that may meet an
// install item through the store), writes the edited copies "kwbun-aff-<n>.dat" and "kwbun-if.dat" into the
// temporary folder. False after an unexpected failure: then every item has Handling 0 and the copies are
// unedited. A copy that cannot be made at all ends the run with exit code 8.
bool UpgradeTheFilesNoRemove(run::Setup& setup, const AffectedDefinitionList& affected);

// The files an item stands for now: its file when it exists, or what its pattern finds (with subfolders for
// "<RECURSIVE>").
std::vector<std::wstring> FilesOfUpgradeItem(run::Setup& setup, const definition::UpgradeFileItem& item);

// The files-block lines of the affected definitions as they are now: what the old uninstaller would remove.
std::vector<std::wstring> AffectedFileLines(run::Setup& setup, const AffectedDefinitionList& affected);

// Puts the edited copies in place of the definitions, each replaced in one step after its backup was made and
// checked. On a failure every definition already replaced is put back, every item falls back to Handling 0 and
// false is returned: the caller must store those files before the old uninstaller may run.
bool UpgradeOverwriteKWBUNS(run::Setup& setup, const AffectedDefinitionList& affected);

// After a failed removal: the unedited definitions go back where an edited copy still stands.
void PutBackOldDefinitions(run::Setup& setup, const AffectedDefinitionList& affected);

// After the old version was removed: the folders it had created that still exist go to "kwbun-cf.dat"; the
// edited copies and their backups are deleted.
void CollectOldCreatedFolders(run::Setup& setup, const AffectedDefinitionList& affected);

// Deletes the edited copies and their backups (an upgrade that leaves the old version never swaps them).
void RemoveEditedCopies(run::Setup& setup, const AffectedDefinitionList& affected);

// Adds each folder of "kwbun-cf.dat" that is folder or one of its ancestors to the new created-folder list.
void AddOldCreatedFolders(run::Setup& setup, const std::wstring& folder);

}  // namespace upgrade
