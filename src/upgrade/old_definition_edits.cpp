/*
 * Edits the old version's uninstall definitions ("KWBun*.dat") so that its uninstaller leaves in
 * place the files this upgrade keeps there, and decides for each upgrade item whether those edits
 * cover it or whether it goes through the temp (copying) method. ListAffectedDefinitions gathers
 * the definitions first. UpgradeTheFilesNoRemove writes edited copies and a kept-file list to the
 * temp folder and sets each item's Handling. UpgradeOverwriteKWBUNS swaps the copies in behind
 * checked backups. PutBackOldDefinitions, CollectOldCreatedFolders and RemoveEditedCopies restore
 * or clean up afterwards. Every step finds its work files by the 1-based position of a definition
 * in the same AffectedDefinitionList, so that list must not change between calls.
 */
#include "upgrade/old_definition_edits.h"

#include <algorithm>

#include "engine/file_versions.h"
#include "foundation/file_layer.h"
#include "foundation/file_replacement.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/progress.h"
#include "run/setup.h"
#include "uninstall/uninstall_grammar.h"

namespace upgrade {

using definition::UpgradeFileItem;
using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::FolderOf;
using foundation::NameOf;
using foundation::StartsWithNoCase;
using foundation::Trim;
using foundation::Upper;
using logging::Step;
using run::Setup;

namespace {

// kTo separates an item's old and new paths in log lines and also marks where the path starts in
// an overwrite-backup index line. kRecursive marks an item path that reaches into subfolders.
constexpr const wchar_t* kTo = L"<TO>";
constexpr const wchar_t* kRecursive = L"<RECURSIVE>";
using uninstall::grammar::kCreatedFoldersFlag;
using uninstall::grammar::kFiles;
using uninstall::grammar::kFilesEnd;
using uninstall::grammar::kKeep;

// The text after a line's key.
std::wstring AfterKey(const std::wstring& line, const wchar_t* key) {
    // Callers check that line starts with key before calling this, because only the key's length
    // is cut off.
    return line.substr(std::wstring_view(key).size());
}

// An edited copy of definition n and the backup of the unedited one, in the temporary folder.
std::wstring WorkFile(const Setup& setup, size_t n, const wchar_t* extension) {
    // n is 1-based and follows the order of AffectedDefinitionList::Paths. For example, n = 2 with
    // ".bak" gives TempFolder\kwbun-aff-2.bak, the backup of the second definition.
    return setup.Run.TempFolder + L"\\kwbun-aff-" + std::to_wstring(n) + extension;
}

std::wstring TempFile(const Setup& setup, const wchar_t* name) { return setup.Run.TempFolder + L"\\" + name; }

// Attributes are cleared first so that a read-only file can be deleted too. Both results are
// ignored, so a missing file is not an error.
void RemoveForced(Setup& setup, const std::wstring& path) {
    (void)setup.Files.SetAttr(path, platform::attr::Normal);
    (void)setup.Files.UniRemoveFile(path);
}

// The detected code page is handed back on request so that an edited copy can be written in the
// same encoding as its source.
bool ReadLines(Setup& setup, const std::wstring& path, std::vector<std::wstring>& lines, int* codePage = nullptr) {
    int detected = 0;
    if (!foundation::ReadTextLines(setup.Files, path, lines, detected, L"ReadLines")) return false;
    if (codePage) *codePage = detected;
    return true;
}

// The path part of a files-block line: the text before its first tag.
std::wstring PathPart(const std::wstring& line) {
    // For example, "  C:\App\*.log <RECURSIVE>" gives "C:\App\*.log". A line without '<' is
    // returned whole, trimmed, because find returns npos.
    const std::wstring trimmed = Trim(line);
    return Trim(trimmed.substr(0, trimmed.find(L'<')));
}

// Only names containing "*." count as patterns, so "log*" alone is treated as a plain file name.
bool IsPattern(const std::wstring& name) { return name.find(L"*.") != std::wstring::npos; }

// "*.txt": prefix "" and extension ".txt"; "log*.*": prefix "log" and extension ".*".
void SplitPattern(const std::wstring& name, std::wstring& prefix, std::wstring& extension) {
    const size_t star = name.find(L'*');
    prefix = name.substr(0, star);
    // A name without a star gives the whole name as prefix and an empty extension.
    extension = star == std::wstring::npos ? L"" : name.substr(star + 1);
}

// For example, "log*.txt" covers "LOG1.TXT": the name starts with "log" and ends with ".txt",
// compared without regard to case. An extension of ".*" accepts any name that has the prefix, even
// a name without a dot.
bool PatternCovers(const std::wstring& pattern, const std::wstring& name) {
    std::wstring prefix, extension;
    SplitPattern(pattern, prefix, extension);
    if (!StartsWithNoCase(name, prefix)) return false;
    if (extension == L".*") return true;
    return name.size() >= prefix.size() + extension.size() &&
           EqualsNoCase(std::wstring_view(name).substr(name.size() - extension.size()), extension);
}

struct ItemKey {
    std::wstring Path;  // the old path without "<RECURSIVE>" and what follows
    bool Recursive = false;
};
// For example, "C:\Data\*.db <RECURSIVE>" gives the path "C:\Data\*.db" with Recursive true. The
// marker is found without regard to case.
ItemKey KeyOf(const std::wstring& oldPath) {
    const size_t marker = foundation::FindNoCase(oldPath, kRecursive);
    return {Trim(oldPath.substr(0, marker)), marker != std::wstring::npos};
}

// Only an item whose new path equals its old path, with or without the recursive marker, is
// matched against definition lines. Its files stay where the old uninstaller would remove them.
bool ItemStaysInPlace(const UpgradeFileItem& item) {
    return EqualsNoCase(Trim(item.NewPath), KeyOf(item.OldPath).Path) ||
           EqualsNoCase(Trim(item.NewPath), Trim(item.OldPath));
}

// For example, Major 8 and Minor 2 give "8.2".
std::wstring VersionText(UninstallerVersion version) {
    return std::to_wstring(version.Major) + L"." + std::to_wstring(version.Minor);
}

// One rule's result for one item, written into the line's outcome.
struct RuleWriter {
    LineOutcome& out;
    UpgradeFileItem& item;
    const LineRuleContext& context;

    // The line stays in the edited copy, so the uninstaller still removes that file, and the item
    // is sent to the temp method.
    void Conflict(const std::wstring& text, const std::wstring& line) {
        out.Log.push_back(text + line);
        item.Handling = 2;
    }
    // The line is left out of the edited copy, and its path goes to the kept-file list.
    void DropLine(const std::wstring& text, const std::wstring& line) {
        out.Drop = true;
        out.Log.push_back(text + line);
        item.Handling = 1;
        out.KeptPaths.push_back(Trim(line));
    }
    // A "KEEP:" line for keep; older uninstallers ignore them, so the item goes through the store then.
    void AddKeep(const std::wstring& how, const std::wstring& keep, bool inBackups, const std::wstring& conflictText,
                 const std::wstring& line) {
        // The version is checked before the backup index. An uninstaller older than 8.2 would
        // ignore a KEEP line, so the item falls back to the temp method.
        if (!UnderstandsKeepLines(context.Version)) {
            out.Log.push_back(L"Needed to add a KEEP directive (via " + how +
                              L"), but the Uninstaller version associated with the kwbun file was not v8.2 or "
                              L"greater (detected version: " +
                              VersionText(context.Version) +
                              L"), thus processing mode for the following upgrade item was set to 2 for temp method "
                              L"processing later: " +
                              item.OldPath + kTo + item.NewPath);
            item.Handling = 2;
            return;
        }
        // Conflict returns void, so its call can stand in the return statement.
        if (inBackups) return Conflict(conflictText, line);
        const std::wstring keepLine = kKeep + keep;
        // Several items can match the same line, and this check writes their identical KEEP line
        // only once, compared without regard to case.
        if (std::none_of(out.KeepLines.begin(), out.KeepLines.end(),
                         [&](const std::wstring& l) { return EqualsNoCase(l, keepLine); }))
            out.KeepLines.push_back(keepLine);
        out.Log.push_back(L"Added line (via " + how + L"): " + keepLine);
        item.Handling = 1;
        out.KeptPaths.push_back(keep);
    }
};

// Without an index callback, nothing counts as backed up.
bool InBackups(const LineRuleContext& context, const std::wstring& path, bool folderMode, bool recursive) {
    return context.InOverwriteBackups && context.InOverwriteBackups(path, folderMode, recursive);
}

// Four cases in turn: the line names the item's path exactly; the item is a pattern and the line
// is a file; the item is a file and the line is a pattern; both are patterns.
void ApplyToItem(const std::wstring& line, UpgradeFileItem& item, const LineRuleContext& context, LineOutcome& out) {
    const ItemKey key = KeyOf(item.OldPath);
    const std::wstring& k = key.Path;
    // The value 3 marks the item as examined. Unless a rule below changes it, a 3 counts as
    // handled in the final summary.
    if (item.Handling == 0) item.Handling = 3;
    RuleWriter writer{out, item, context};
    const std::wstring lineText = Trim(line);
    const std::wstring linePath = PathPart(line);

    // Exact: the line names the kept file (tags after the path do not make it another file).
    if (EqualsNoCase(linePath, k)) {
        // A pattern names no file of the backup index: its folder is what the backups must not touch.
        const bool inBackups = IsPattern(NameOf(k)) ? InBackups(context, FolderOf(k), true, key.Recursive)
                                                    : InBackups(context, k, false, false);
        if (inBackups)
            return writer.Conflict(
                L"An exact match was found on the following line but it was also found in an "
                L"overwritefilebackups entry so we will forego kwbun upgrade processing: ",
                lineText);
        return writer.DropLine(L"Removed line (exact match): ", lineText);
    }
    const std::wstring folder = FolderOf(k);
    const std::wstring itemName = NameOf(k);
    // Only lines below the item's folder are considered. For example, item C:\App\*.log and line
    // C:\App\sub\a.log give rest "sub\a.log".
    if (folder.empty() || linePath.size() <= folder.size() + 1 || !StartsWithNoCase(linePath, folder + L"\\")) return;
    const std::wstring rest = linePath.substr(folder.size() + 1);
    const bool itemPattern = IsPattern(itemName);
    const bool inSubfolder = rest.find(L'\\') != std::wstring::npos;
    // Lines in subfolders count only for a recursive pattern item.
    if (inSubfolder && !(key.Recursive && itemPattern)) return;
    const bool linePattern = IsPattern(NameOf(rest));

    // The item pattern covers the line's file only if a listing of the disk finds that exact path
    // now. For example, item C:\App\*.log matches line C:\App\a.log only while a.log exists there.
    if (itemPattern && !linePattern) {
        const auto found =
            context.ListFiles ? context.ListFiles(folder, itemName, key.Recursive) : std::vector<std::wstring>{};
        if (std::none_of(found.begin(), found.end(), [&](const std::wstring& f) { return EqualsNoCase(f, linePath); }))
            return;
        if (InBackups(context, linePath, false, false))
            return writer.Conflict(
                L"A match was found (via upgrade *.something processing) on the following line but "
                L"it was also found in an overwritefilebackups entry so we will forego kwbun "
                L"upgrade processing: ",
                lineText);
        return writer.DropLine(L"Removed line (via upgrade *.something processing): ", lineText);
    }
    // Dropping a pattern line would keep other files too, so a KEEP line for the item is added
    // instead. For example, item C:\App\data.db and line C:\App\*.db: the prefix is empty and
    // ".db" occurs in the name, so variant B adds a KEEP line for C:\App\data.db.
    if (!itemPattern && linePattern) {
        if (inSubfolder) return;
        std::wstring prefix, extension;
        SplitPattern(rest, prefix, extension);
        // The prefix only has to occur somewhere in the item name, not at its start.
        if (!prefix.empty() && !ContainsNoCase(itemName, prefix)) return;
        std::wstring variant;
        if (extension == L".*")
            variant = L"A";
        else if (!extension.empty() && ContainsNoCase(itemName, extension))
            variant = L"B";
        else
            return;
        return writer.AddKeep(L"kwbun *.something processing" + variant, k, InBackups(context, k, false, false),
                              L"A match was found (via kwbun *.something processing" + variant +
                                  L") on the following line but an affected file was also found in an "
                                  L"overwritefilebackups entry so we will forego kwbun upgrade processing: ",
                              lineText);
    }
    if (!itemPattern || !linePattern) return;
    std::wstring itemPrefix, itemExtension, linePrefix, lineExtension;
    SplitPattern(itemName, itemPrefix, itemExtension);
    SplitPattern(NameOf(rest), linePrefix, lineExtension);
    const std::wstring lineFolder = FolderOf(linePath);
    std::wstring variant;
    bool keep = false;
    // Different extensions matter only when the line's extension is ".*". For example, item
    // C:\App\*.log with line C:\App\*.* is variant C and adds a KEEP line for C:\App\*.log.
    if (itemExtension != L".*" && !EqualsNoCase(lineExtension, itemExtension)) {
        if (lineExtension != L".*") return;
        variant = L"C";
        keep = true;
    } else {
        variant = itemExtension == L".*" ? L"A" : L"B";
        keep = !itemPrefix.empty() && !EqualsNoCase(itemPrefix, linePrefix);
    }
    const std::wstring conflict = L"A match was found (via both upgrade/kwbun *.something processing" + variant +
                                  L") on the following line but an affected file was also found in an "
                                  L"overwritefilebackups entry so we will forego kwbun upgrade processing: ";
    if (keep)
        return writer.AddKeep(L"both upgrade/kwbun *.something processing" + variant, lineFolder + L"\\" + itemName,
                              InBackups(context, lineFolder, true, key.Recursive), conflict, lineText);
    if (InBackups(context, folder, true, key.Recursive)) return writer.Conflict(conflict, lineText);
    writer.DropLine(L"Removed line (via both upgrade/kwbun *.something processing" + variant + L"): ", lineText);
}

// Lines of the overwrite-backup index of a set: the paths after "<TO>", lower-cased.
struct OverwriteIndex {
    Setup& setup;
    const std::vector<std::wstring>& numbers;
    std::vector<std::wstring> paths;
    bool loaded = false;

    // Three modes. File mode needs an equal entry. Recursive folder mode accepts any entry whose
    // text contains the folder. Plain folder mode needs an entry whose folder is equal. Both sides
    // are compared upper-cased.
    bool Contains(const std::wstring& path, bool folderMode, bool recursive) {
        if (!loaded) Load();
        const std::wstring wanted = Upper(Trim(path));
        for (const auto& entry : paths) {
            if (!folderMode) {
                if (entry == wanted) return true;
            } else if (recursive) {
                if (entry.find(wanted) != std::wstring::npos) return true;
            } else if (FolderOf(entry) == wanted) {
                return true;
            }
        }
        return false;
    }
    void Load() {
        loaded = true;
        for (const auto& number : numbers) {
            std::vector<std::wstring> lines;
            const std::wstring index =
                setup.Run.OldInstallFolder + L"\\OverwriteFileBackups\\" + number + L"\\ovindex.dat";
            // An index that cannot be read is skipped, so that set adds no entries.
            if (!ReadLines(setup, index, lines)) continue;
            for (const auto& line : lines) {
                const size_t to = foundation::FindNoCase(line, kTo);
                // Adding 4 skips the "<TO>" marker itself.
                if (to != std::wstring::npos) paths.push_back(Upper(Trim(line.substr(to + 4))));
            }
        }
    }
};

// Files of folder matching pattern, as full paths; with subfolders when recursive (links are not followed).
void ListMatching(Setup& setup, const std::wstring& folder, const std::wstring& pattern, bool recursive,
                  std::vector<std::wstring>& found, int depth = 0) {
    std::vector<platform::FoundEntry> entries;
    if (depth > 32 || !setup.Files.ListFolder(folder, L"*", entries)) return;
    for (const auto& entry : entries) {
        if (entry.Name == L"." || entry.Name == L"..") continue;
        const std::wstring path = folder + L"\\" + entry.Name;
        if (entry.Attributes & platform::attr::Directory) {
            if (recursive && !(entry.Attributes & platform::attr::ReparsePoint))
                ListMatching(setup, path, pattern, recursive, found, depth + 1);
        } else if (PatternCovers(pattern, entry.Name)) {
            found.push_back(path);
        }
    }
}

// The version of the uninstaller that reads a definition: its header line, corrected by the version of the
// uninstaller it names (the last naming line counts).
UninstallerVersion VersionOfDefinition(Setup& setup, const std::vector<std::wstring>& lines) {
    // The header is looked for only in the first 15 lines, and only at the start of a line, with
    // case counting.
    UninstallerVersion version;
    for (size_t i = 0; i < lines.size() && i < 15; ++i)
        if (lines[i].rfind(L"*(Created with KWB Setup ", 0) == 0) {
            version = HeaderVersion(lines[i]);
            break;
        }
    std::wstring uninstallerPath;
    // The loop does not stop at the first match, so the last line naming the uninstaller wins.
    for (const auto& line : lines)
        if (line.rfind(uninstall::grammar::kUninstallerFullPath, 0) == 0)
            uninstallerPath = Trim(AfterKey(line, uninstall::grammar::kUninstallerFullPath));
    engine::FileVersion file;
    // The file's version is used only when the named uninstaller exists and its version can be
    // read.
    const bool read = !uninstallerPath.empty() && setup.Files.FileExists(uninstallerPath) &&
                      engine::ReadFileVersion(setup, uninstallerPath, file);
    return EffectiveVersion(version, file.Major, file.Minor, read);
}

// A definition this engine may read, edit and replace: a "KWBun*.dat" directly in the old version's folder.
bool IsOldFolderDefinition(const Setup& setup, const std::wstring& path) {
    // The name must be at least 9 characters, which is "KWBUN" plus ".DAT". Quotes, wildcards,
    // redirection characters and "\.." are rejected, and the folder must equal the old install
    // folder, compared without regard to case.
    const std::wstring name = Upper(NameOf(path));
    return path.find_first_of(L"\"*?<>|") == std::wstring::npos && path.find(L"\\..") == std::wstring::npos &&
           name.size() >= 9 && name.rfind(L"KWBUN", 0) == 0 && name.compare(name.size() - 4, 4, L".DAT") == 0 &&
           EqualsNoCase(FolderOf(path), setup.Run.OldInstallFolder);
}

// The result is false when either file cannot be read, so such a pair is treated as different.
bool SameText(Setup& setup, const std::wstring& a, const std::wstring& b) {
    std::wstring first, second;
    return setup.Files.GetContents(a, first) && setup.Files.GetContents(b, second) && first == second;
}

// A definition replaced in one step by the text of another file: copied beside it, its size checked, then
// renamed over it; the old file stays until then. Its marks are kept, and so are its owner and access list when
// they are its own (an installed definition the engine protected): the rename would otherwise bring the copy's,
// inherited from the folder.
foundation::Result ReplaceDefinition(Setup& setup, const std::wstring& from, const std::wstring& definition) {
    auto& files = setup.Files;
    platform::PathSecurity security;
    // The owner and access list are carried over only when they can be read and the list is
    // protected, that is, not inherited.
    const bool ownAccessList =
        setup.Platform.security->ReadSecurity(definition, security) == platform::kOk && security.DaclProtected;
    std::int64_t wanted = -1;
    // This writes the work file definition + ".upgnew". wanted is set to the source's length, and
    // the same value is checked again after the rename.
    auto copyBeside = [&](const std::wstring& staged) {
        RemoveForced(setup, staged);
        foundation::Result copied = files.FileCopyU(from, staged, false);
        if (!copied) return copied;
        wanted = files.FileLength(from);
        if (wanted < 0 || files.FileLength(staged) != wanted)
            return foundation::Result::Failed(foundation::ErrorKind::SizeMismatch, L"ReplaceInOneStep",
                                              L"the new text could not be written beside " + definition);
        if (ownAccessList) {
            // The owner is given in SDDL form as "O:" plus the SID and is left out when empty. The
            // DACL text follows it.
            const std::wstring owner = security.OwnerSid.empty() ? L"" : L"O:" + security.OwnerSid;
            if (const platform::Status status =
                    setup.Platform.security->ApplySecurity(staged, owner + security.DaclText);
                status != platform::kOk) {
                // A copy whose access list could not be set is deleted, so it is never renamed
                // over the definition.
                RemoveForced(setup, staged);
                return foundation::Result::FromSystem(status, L"ReplaceInOneStep",
                                                      L"the access list of " + definition + L" could not be kept:");
            }
        }
        return foundation::Result::Ok();
    };
    foundation::Result replaced = foundation::ReplaceInOneStep(files, {.Target = definition,
                                                                       .Work = definition + L".upgnew",
                                                                       .WriteWork = copyBeside,
                                                                       .Source = L"ReplaceInOneStep",
                                                                       .RenameFailedText = L"MoveFileEx error"});
    // A rename that succeeded but left a file of another length still counts as a failure.
    if (replaced && files.FileLength(definition) != wanted)
        return foundation::Result::Failed(foundation::ErrorKind::SizeMismatch, L"ReplaceInOneStep",
                                          L"the replaced file is not the new text: " + definition);
    return replaced;
}

// Install items the upgrade supplies (marked "no upgrade") are not installed over the kept data; items that
// may put a file where an item is kept send that item through the store.
void SettleAgainstInstallItems(Setup& setup) {
    // The first pass changes an install item from mark 1 to mark 2 when its target folder and an
    // upgrade item's new folder pass IsSameOrBelow, the item's source exists, and either the
    // folders are equal or either item path is recursive.
    auto& items = setup.Items.UpgradeFiles;
    auto& installs = setup.Items.Files;
    auto sourceExists = [&](const UpgradeFileItem& item) {
        const ItemKey key = KeyOf(item.OldPath);
        // A pattern item counts as present when its folder exists. A plain item counts as present
        // when its file exists.
        return IsPattern(NameOf(key.Path)) ? setup.Files.FolderExists(FolderOf(key.Path))
                                           : setup.Files.FileExists(key.Path);
    };
    for (auto& install : installs) {
        if (install.UpgradeMark != 1 || install.TargetPath.empty()) continue;
        const std::wstring target = Upper(Trim(FolderOf(install.TargetPath)));
        for (const auto& item : items) {
            const std::wstring folder = Upper(FolderOf(KeyOf(item.NewPath).Path));
            if (folder.empty() || !foundation::IsSameOrBelow(target, folder) || !sourceExists(item)) continue;
            if (target == folder || KeyOf(item.NewPath).Recursive || KeyOf(item.OldPath).Recursive) {
                install.UpgradeMark = 2;
                break;
            }
        }
    }
    const auto& settings = setup.Settings;
    // Force-copy mode sends every item to the temp method before any rule runs.
    if (settings.UpgradeForceCopy) {
        Step(setup, L"Upgrade Force Copy mode set.  All files will be upgraded by using temp method with copying.");
        for (auto& item : items) item.Handling = 2;
    }
    for (auto& item : items) {
        if (item.Handling == 2) continue;
        // Leave-old mode does the same for every item not already at 2, so no item is kept by
        // edits.
        if (settings.UpgradeLeaveOld) {
            item.Handling = 2;
            continue;
        }
        const std::wstring folder = Upper(FolderOf(KeyOf(item.NewPath).Path));
        const bool itemRecursive = KeyOf(item.OldPath).Recursive || KeyOf(item.NewPath).Recursive;
        // The second pass sends an item to the temp method when a remaining install item could
        // write into its folder, or when a recursive install item's folder holds the item's
        // folder.
        for (const auto& install : installs) {
            if (install.UpgradeMark == 2 || install.TargetPath.empty()) continue;
            const std::wstring target = Upper(Trim(FolderOf(install.TargetPath)));
            const bool installRecursive = ContainsNoCase(install.SourcePath, kRecursive);
            const bool targetHoldsFolder =
                !folder.empty() && foundation::IsSameOrBelow(target, folder) && (target == folder || itemRecursive);
            const bool folderHoldsTarget =
                !target.empty() && foundation::IsSameOrBelow(folder, target) && installRecursive;
            if (!targetHoldsFolder && !folderHoldsTarget) continue;
            item.Handling = 2;
            Step(setup,
                 L"The following upgrade item will be upgraded via temp method because it potentially conflicts with "
                 L"an install item: " +
                     item.OldPath + kTo + item.NewPath);
            break;
        }
    }
}

// This is used when an unedited copy cannot be made. The message is shown, or written to the
// return error file when very silent, the log is closed, and StepAborted ends the run with
// OldUninstallInfoUnreadable.
[[noreturn]] void EndCopyFailed(Setup& setup, const std::wstring& definition, size_t n) {
    const std::wstring target = WorkFile(setup, n, L".dat");
    Step(setup, L"ERROR: The following kwbun file could not be transferred: " + definition + kTo + target +
                    L". Install cannot continue.");
    const std::wstring text = L"ERROR: The following kwbun file could not be transferred: " + definition + kTo +
                              target + L".  Install cannot continue.";
    setup.Run.MessageText = text;
    if (setup.VerySilent())
        run::WriteReturnErrorFile(setup, text, L"");
    else
        ui::ShowMessageBox(setup, {.Text = text, .Symbol = ui::Icon::Error, .Failure = false});
    logging::CloseInstallLogAndCompanions(setup);
    throw run::StepAborted{exitcode::OldUninstallInfoUnreadable};
}

// Everything undone: unedited copies, no kept-file list, every item through the store.
void SuspendEdits(Setup& setup, const AffectedDefinitionList& affected, std::uint32_t error) {
    Step(setup, L"ERROR: Unexpected error in UpgradeTheFilesNoRemove. Error # " + std::to_wstring(error) +
                    L". Processing suspended - all modifications reversed and all upgrade items will proceed with "
                    L"copying method.");
    RemoveForced(setup, TempFile(setup, kKeptFilesName));
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        const std::wstring copy = WorkFile(setup, n, L".dat");
        RemoveForced(setup, copy);
        if (!setup.Files.FileCopyU(affected.Paths[n - 1], copy, false) || !setup.Files.FileExists(copy))
            EndCopyFailed(setup, affected.Paths[n - 1], n);
    }
    for (auto& item : setup.Items.UpgradeFiles) item.Handling = 0;
}

}  // namespace

// For example, `C:\A\Un.exe C:\A\KWBun12.dat` gives "C:\A\KWBun12.dat". The text between the end
// of ".EXE" and the end of ".DAT" is cut from the line in its own case. ".DAT" may start at most 9
// characters after "KWBUN", so at most 4 characters lie between them, and it must come after
// ".EXE".
std::wstring ChainedDefinitionOf(const std::wstring& runLine) {
    const std::wstring upper = Upper(Trim(runLine));
    const size_t kwbun = upper.find(L"KWBUN");
    const size_t exe = upper.find(L".EXE");
    if (kwbun == std::wstring::npos || exe == std::wstring::npos) return L"";
    const size_t dat = upper.find(L".DAT", kwbun);
    if (dat == std::wstring::npos || dat - kwbun > 9 || dat < exe) return L"";
    const std::wstring trimmed = Trim(runLine);
    return Trim(trimmed.substr(exe + 4, dat + 4 - (exe + 4)));
}

// The text from position 24 starts with the space after "*(Created with KWB Setup". Only one digit
// on each side of the first dot is read, so "8.2" gives 8 and 2. A non-digit leaves that part at
// its default.
UninstallerVersion HeaderVersion(const std::wstring& headerLine) {
    UninstallerVersion version;
    if (headerLine.size() < 25) return version;
    const std::wstring text = headerLine.substr(24);
    const size_t dot = text.find(L'.');
    if (dot == std::wstring::npos || dot == 0 || dot + 1 >= text.size()) return version;
    const wchar_t major = text[dot - 1];
    const wchar_t minor = text[dot + 1];
    if (major >= L'0' && major <= L'9') version.Major = major - L'0';
    if (minor >= L'0' && minor <= L'9') version.Minor = minor - L'0';
    return version;
}

// For example, header 8.2 and file 8.1 give 8.1. Header 8.2 and file 9.0 give 9.0, because either
// part being lower selects the file. A header with a zero part always yields to a file version
// that was read.
UninstallerVersion EffectiveVersion(UninstallerVersion header, int fileMajor, int fileMinor, bool fileRead) {
    if (!fileRead) return header;
    if (header.Major == 0 || header.Minor == 0) return {fileMajor, fileMinor};
    if (fileMajor != header.Major || fileMinor != header.Minor)
        if (fileMajor < header.Major || fileMinor < header.Minor) return {fileMajor, fileMinor};
    return header;
}

// For example, 8.1 gives false, and 8.2 and 9.0 give true.
bool UnderstandsKeepLines(UninstallerVersion version) {
    return version.Major > 8 || (version.Major == 8 && version.Minor >= 2);
}

// Every item still eligible sees the same line, and their results add up. One line can therefore
// be dropped for one item and also bring KEEP lines for another.
LineOutcome ApplyLineRules(const std::wstring& line, std::vector<UpgradeFileItem>& items,
                           const LineRuleContext& context) {
    LineOutcome out;
    for (auto& item : items) {
        if (item.Handling == 2 || !ItemStaysInPlace(item)) continue;
        ApplyToItem(line, item, context, out);
    }
    return out;
}

// The marker lines themselves are not returned. A files block also ends at the created-folders
// flag.
std::vector<std::wstring> FileBlockLines(const std::vector<std::wstring>& lines) {
    std::vector<std::wstring> block;
    bool inside = false;
    for (const auto& line : lines) {
        const std::wstring trimmed = Trim(line);
        if (EqualsNoCase(trimmed, kFiles)) {
            inside = true;
        } else if (EqualsNoCase(trimmed, kFilesEnd) || EqualsNoCase(trimmed, kCreatedFoldersFlag)) {
            inside = false;
        } else if (inside && !trimmed.empty()) {
            block.push_back(trimmed);
        }
    }
    return block;
}

// A covering KEEP line wins wherever it stands, even after the removing line, but only when the
// uninstaller understands KEEP lines. A pattern covers only files directly in its own folder. The
// first covering line is the one reported.
bool RemovedByLines(const std::vector<std::wstring>& fileLines, const std::wstring& path, bool keepLinesUnderstood,
                    std::wstring* coveringLine) {
    const std::wstring folder = FolderOf(path);
    const std::wstring name = NameOf(path);
    auto covers = [&](const std::wstring& linePath) {
        if (EqualsNoCase(linePath, path)) return true;
        return IsPattern(NameOf(linePath)) && EqualsNoCase(FolderOf(linePath), folder) &&
               PatternCovers(NameOf(linePath), name);
    };
    bool removed = false;
    for (const auto& line : fileLines) {
        if (StartsWithNoCase(line, kKeep)) {
            if (keepLinesUnderstood && covers(Trim(AfterKey(line, kKeep)))) return false;
            continue;
        }
        if (!removed && covers(PathPart(line))) {
            removed = true;
            if (coveringLine) *coveringLine = Trim(line);
        }
    }
    return removed;
}

// The old definition is returned alone, with Refused set, when it lies outside the old folder.
// Otherwise definitions named in run-program blocks are followed.
AffectedDefinitionList ListAffectedDefinitions(Setup& setup) {
    AffectedDefinitionList list;
    const std::wstring& first = setup.Run.OldDefinitionPath;
    if (first.empty()) return list;
    // The entry naming it can be written by others: only a definition in the old version's own folder is edited.
    if (!IsOldFolderDefinition(setup, first)) {
        Step(setup, L"The old version's kwbun*.dat file is not in its folder and is not edited: " + first);
        list.Refused = true;
        return list;
    }
    list.Paths.push_back(first);
    size_t readUpTo = 0;
    // The first pass reads the old definition and the second reads the definitions it chains to.
    // Definitions found in the second pass are listed but not read.
    for (int level = 0; level < 2; ++level) {
        const size_t end = list.Paths.size();
        for (size_t i = readUpTo; i < end; ++i) {
            std::vector<std::wstring> lines;
            if (!ReadLines(setup, list.Paths[i], lines)) continue;
            bool inRun = false;
            for (const auto& line : lines) {
                const std::wstring upper = Upper(Trim(line));
                if (upper.rfind(uninstall::grammar::kOverwriteSet, 0) == 0) {
                    const std::wstring number = Trim(AfterKey(upper, uninstall::grammar::kOverwriteSet));
                    // Only a plain number names a set below the old folder.
                    if (!number.empty() && number.size() < 6 &&
                        std::all_of(number.begin(), number.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
                        list.OverwriteSets.push_back(number);
                }
                // The start line itself is not parsed. The end line only switches back, so it is
                // skipped as well.
                if (upper.find(uninstall::grammar::kRunPrograms) != std::wstring::npos) {
                    inRun = true;
                    continue;
                }
                if (upper.find(uninstall::grammar::kRunProgramsEnd) != std::wstring::npos) inRun = false;
                if (!inRun) continue;
                const std::wstring chained = ChainedDefinitionOf(line);
                if (chained.empty() || std::any_of(list.Paths.begin(), list.Paths.end(),
                                                   [&](const std::wstring& p) { return EqualsNoCase(p, chained); }))
                    continue;
                if (!IsOldFolderDefinition(setup, chained)) {
                    Step(setup,
                         L"A chained kwbun*.dat file outside the old version's folder is not edited: " + chained);
                    list.Refused = true;
                    continue;
                }
                list.Paths.push_back(chained);
            }
        }
        readUpTo = end;
    }
    // Edited copies left by an earlier run are removed so that later reads of kwbun-aff-n.dat
    // cannot pick them up.
    for (size_t n = 1; n <= list.Paths.size(); ++n) RemoveForced(setup, WorkFile(setup, n, L".dat"));
    return list;
}

// Returns false after SuspendEdits, when the copies hold the unedited text and every item is at 0.
// When affected.Refused is set, every item goes to the temp method but the copies are still
// written for the later steps.
bool UpgradeTheFilesNoRemove(Setup& setup, const AffectedDefinitionList& affected) {
    auto& files = setup.Files;
    auto& items = setup.Items.UpgradeFiles;
    SettleAgainstInstallItems(setup);
    if (affected.Refused)
        for (auto& item : items) item.Handling = 2;

    Step(setup, L"Looking for kwbun*.dat files that may affect this upgrade");
    Step(setup, L"The following kwbun*.dat files are affected:");
    for (const auto& path : affected.Paths) Step(setup, path);
    Step(setup,
         L"Begin cycling through all affected kwbun*.dat files looking for uninstall items that relate to upgrade "
         L"items which have the same source and target");
    const std::wstring keptList = TempFile(setup, kKeptFilesName);
    RemoveForced(setup, keptList);
    foundation::NumberedFile kept(files);
    // A number of 0 means no file handle could be had.
    if (kept.Number() == 0 || !files.OpenForOutput(keptList, kept.Number())) {
        SuspendEdits(setup, affected, 0);
        return false;
    }
    // A single index serves all definitions, so the overwrite indexes are read at most once.
    OverwriteIndex index{setup, affected.OverwriteSets, {}};
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        const std::wstring& path = affected.Paths[n - 1];
        Step(setup, L"Begin processing kwbun*.dat file: " + path);
        std::vector<std::wstring> lines;
        int codePage = 0;
        if (!ReadLines(setup, path, lines, &codePage)) {
            kept.Close();
            SuspendEdits(setup, affected, 53);
            return false;
        }
        // The context is built per definition because each one may be read by an uninstaller of
        // another version.
        LineRuleContext context;
        context.Version = VersionOfDefinition(setup, lines);
        context.InOverwriteBackups = [&index](const std::wstring& p, bool folderMode, bool recursive) {
            return index.Contains(p, folderMode, recursive);
        };
        context.ListFiles = [&setup](const std::wstring& folder, const std::wstring& pattern, bool recursive) {
            std::vector<std::wstring> found;
            ListMatching(setup, folder, pattern, recursive, found);
            return found;
        };
        foundation::NumberedFile copy(files);
        const std::wstring copyPath = WorkFile(setup, n, L".dat");
        if (copy.Number() == 0 || !files.OpenForOutput(copyPath, copy.Number(), codePage)) {
            kept.Close();
            SuspendEdits(setup, affected, 75);
            return false;
        }
        bool inside = false;
        bool written = true;
        // KEEP lines already present are copied as they are, without matching. New KEEP lines are
        // written just before the line that caused them, or in its place when that line is
        // dropped.
        for (const auto& line : lines) {
            const std::wstring trimmed = Trim(line);
            if (EqualsNoCase(trimmed, kFiles))
                inside = true;
            else if (EqualsNoCase(trimmed, kFilesEnd) || EqualsNoCase(trimmed, kCreatedFoldersFlag))
                inside = false;
            else if (inside && !trimmed.empty() && !StartsWithNoCase(trimmed, kKeep)) {
                const LineOutcome outcome = ApplyLineRules(line, items, context);
                for (const auto& text : outcome.Log) Step(setup, text);
                for (const auto& keep : outcome.KeepLines)
                    written = written && files.WriteLine(copy.Number(), keep, codePage);
                for (const auto& keptPath : outcome.KeptPaths)
                    written = written && files.WriteLine(kept.Number(), keptPath);
                if (outcome.Drop) continue;
            }
            written = written && files.WriteLine(copy.Number(), line, codePage);
        }
        copy.Close();
        if (!written) {
            kept.Close();
            SuspendEdits(setup, affected, 61);
            return false;
        }
        Step(setup, L"End processing kwbun*.dat file: " + path);
    }
    kept.Close();
    Step(setup,
         L"End cycling through all affected kwbun*.dat files looking for uninstall items that relate to upgrade "
         L"items which have the same source and target");

    // Last guard: a file counted as kept that an edited definition would still remove goes through the store.
    std::vector<std::vector<std::wstring>> edited;
    std::vector<bool> keepUnderstood;
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        std::vector<std::wstring> lines;
        (void)ReadLines(setup, WorkFile(setup, n, L".dat"), lines);
        keepUnderstood.push_back(UnderstandsKeepLines(VersionOfDefinition(setup, lines)));
        edited.push_back(FileBlockLines(lines));
    }
    // Items at 1 or 3 are checked against the files now on disk, so an item no rule touched is
    // still sent to the temp method if any edited copy would remove one of its files.
    for (auto& item : items) {
        if (item.Handling != 1 && item.Handling != 3) continue;
        for (const auto& file : FilesOfUpgradeItem(setup, item)) {
            bool removed = false;
            for (size_t n = 0; n < edited.size() && !removed; ++n)
                removed = RemovedByLines(edited[n], file, keepUnderstood[n]);
            if (!removed) continue;
            Step(setup,
                 L"The following upgrade item will be upgraded via temp method because an old uninstall "
                 L"definition would still remove it: " +
                     item.OldPath + kTo + item.NewPath);
            item.Handling = 2;
            break;
        }
    }

    if (!items.empty()) {
        Step(setup, L"Upgrade items fully handled via kwbun processing are as follows:");
        for (const auto& item : items)
            if (item.Handling == 1 || item.Handling == 3)
                Step(setup, L"KWBUN Handled Upgrade: " + item.OldPath + kTo + item.NewPath);
        Step(setup, L"Upgrade items to be handled via temp method are as follows:");
        for (const auto& item : items)
            if (item.Handling == 0 || item.Handling == 2)
                Step(setup, L"Temp Method Upgrade: " + item.OldPath + kTo + item.NewPath);
    }
    return true;
}

// A plain item yields its file only while that file exists. A pattern item yields whatever a
// listing of the disk finds now.
std::vector<std::wstring> FilesOfUpgradeItem(Setup& setup, const UpgradeFileItem& item) {
    const ItemKey key = KeyOf(item.OldPath);
    if (!IsPattern(NameOf(key.Path)))
        return setup.Files.FileExists(key.Path) ? std::vector<std::wstring>{key.Path} : std::vector<std::wstring>{};
    std::vector<std::wstring> found;
    ListMatching(setup, FolderOf(key.Path), NameOf(key.Path), key.Recursive, found);
    return found;
}

// This reads the definitions themselves, not the edited copies. A definition that cannot be read
// is skipped.
std::vector<std::wstring> AffectedFileLines(Setup& setup, const AffectedDefinitionList& affected) {
    std::vector<std::wstring> all;
    for (const auto& definition : affected.Paths) {
        std::vector<std::wstring> lines;
        if (!ReadLines(setup, definition, lines)) continue;
        const std::vector<std::wstring> block = FileBlockLines(lines);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

bool UpgradeOverwriteKWBUNS(Setup& setup, const AffectedDefinitionList& affected) {
    auto& items = setup.Items.UpgradeFiles;
    // Nothing is swapped unless some item is at 1, because items at 3 led to no change in any
    // line.
    if (std::none_of(items.begin(), items.end(), [](const UpgradeFileItem& i) { return i.Handling == 1; })) return true;
    auto& files = setup.Files;
    size_t failedAt = 0;
    foundation::Result result;
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        const std::wstring& definition = affected.Paths[n - 1];
        const std::wstring backup = WorkFile(setup, n, L".bak");
        RemoveForced(setup, backup);
        // No swap without a checked backup of the unedited definition.
        result = files.FileCopyU(definition, backup, false);
        if (result && files.FileLength(backup) != files.FileLength(definition))
            result = foundation::Result::Failed(foundation::ErrorKind::SizeMismatch, L"UpgradeOverwriteKWBUNS",
                                                L"the backup differs from " + definition);
        if (result) result = ReplaceDefinition(setup, WorkFile(setup, n, L".dat"), definition);
        // Messages are processed after each definition so the interface keeps responding.
        ui::LetMessagesRun(setup);
        if (!result) {
            failedAt = n;
            break;
        }
    }
    if (failedAt == 0) return true;
    Step(setup, L"ERROR: Unexpected error in UpgradeOverwriteKWBUNS. Error # " + std::to_wstring(result.SystemError) +
                    L" on the following file: " + affected.Paths[failedAt - 1] +
                    L".  All kwbun modifications reversed and all upgrade items will be upgraded via the temp method.");
    // The rollback runs from the failed definition down to the first. A backup equal to the
    // current text is skipped, because that definition was never replaced.
    for (size_t m = failedAt; m >= 1; --m) {
        const std::wstring backup = WorkFile(setup, m, L".bak");
        const std::wstring& definition = affected.Paths[m - 1];
        // The failed one may not have been replaced at all.
        if (!files.FileExists(backup) || SameText(setup, backup, definition)) continue;
        if (!ReplaceDefinition(setup, backup, definition))
            Step(setup, L"ERROR: The unedited kwbun file could not be put back: " + definition +
                            L" (its copy is kept at " + backup + L")");
    }
    // All items fall back to the temp method, since the definitions now hold their unedited text.
    for (auto& item : items) item.Handling = 0;
    return false;
}

// Each definition that differs from its backup is restored. Its work files are deleted only once
// both texts are equal, because otherwise the backup is the only unedited copy. The kept-file list
// is always removed.
void PutBackOldDefinitions(Setup& setup, const AffectedDefinitionList& affected) {
    auto& files = setup.Files;
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        const std::wstring backup = WorkFile(setup, n, L".bak");
        const std::wstring& definition = affected.Paths[n - 1];
        if (!files.FileExists(backup) || !files.FileExists(definition)) continue;
        if (!SameText(setup, backup, definition) && ReplaceDefinition(setup, backup, definition))
            Step(setup, L"The unedited kwbun file was put back: " + definition);
        // The work files go once the definition is whole again; otherwise the backup is its only copy.
        if (!SameText(setup, backup, definition)) continue;
        RemoveForced(setup, backup);
        RemoveForced(setup, WorkFile(setup, n, L".dat"));
    }
    RemoveForced(setup, TempFile(setup, kKeptFilesName));
}

// The folders between the created-folders flag and the files-end line of each edited copy are
// listed, provided they exist. The copies and backups are removed at the end even when the list
// could not be opened, so this must run after any rollback.
void CollectOldCreatedFolders(Setup& setup, const AffectedDefinitionList& affected) {
    auto& files = setup.Files;
    const std::wstring listPath = TempFile(setup, kOldCreatedFoldersName);
    RemoveForced(setup, listPath);
    foundation::NumberedFile list(files);
    const bool open = list.Number() != 0 && files.OpenForOutput(listPath, list.Number());
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        std::vector<std::wstring> lines;
        if (open && ReadLines(setup, WorkFile(setup, n, L".dat"), lines)) {
            bool folders = false;
            for (const auto& line : lines) {
                const std::wstring trimmed = Trim(line);
                if (EqualsNoCase(trimmed, kCreatedFoldersFlag)) {
                    folders = true;
                } else if (EqualsNoCase(trimmed, kFilesEnd)) {
                    folders = false;
                } else if (folders && !trimmed.empty() && files.FolderExists(trimmed)) {
                    (void)files.WriteLine(list.Number(), trimmed);
                }
            }
        }
    }
    list.Close();
    RemoveEditedCopies(setup, affected);
}

// This deletes both work files of every listed definition, the edited copy and the backup.
void RemoveEditedCopies(Setup& setup, const AffectedDefinitionList& affected) {
    for (size_t n = 1; n <= affected.Paths.size(); ++n) {
        RemoveForced(setup, WorkFile(setup, n, L".dat"));
        RemoveForced(setup, WorkFile(setup, n, L".bak"));
    }
}

// Each listed folder that passes IsSameOrBelow against folder and is not yet in the created-folder
// list, compared without regard to case, is added. Nothing happens when the list file is missing
// or cannot be read.
void AddOldCreatedFolders(Setup& setup, const std::wstring& folder) {
    std::vector<std::wstring> lines;
    if (!setup.Files.FileExists(TempFile(setup, kOldCreatedFoldersName)) ||
        !ReadLines(setup, TempFile(setup, kOldCreatedFoldersName), lines))
        return;
    auto& created = setup.Run.CreatedFolderList;
    const std::wstring wanted = Trim(folder);
    for (const auto& line : lines) {
        const std::wstring old = Trim(line);
        if (old.empty() || !foundation::IsSameOrBelow(wanted, old)) continue;
        if (std::any_of(created.begin(), created.end(), [&](const std::wstring& f) { return EqualsNoCase(f, old); }))
            continue;
        Step(setup,
             L"Adding a folder to created folder list because it was a created folder of the old version: " + old);
        created.push_back(old);
    }
}

}  // namespace upgrade
