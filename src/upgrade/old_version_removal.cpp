#include "upgrade/old_version_removal.h"

#include <algorithm>
#include <string_view>

#include "foundation/file_layer.h"
#include "foundation/file_replacement.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "upgrade/installed_versions.h"
#include "upgrade/old_definition_edits.h"
#include "upgrade/old_uninstaller.h"
#include "upgrade/recorded_patches.h"
#include "upgrade/upgrade_store.h"

namespace upgrade {

using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

constexpr int kStringRemovalFailed = 87;
constexpr int kStringReversalComing = 88;
constexpr int kStringInstallError = 37;

constexpr const wchar_t* kCrash = L"apparent uninstaller crash";
constexpr const wchar_t* kCrashTimeout = L"apparent uninstaller crash (timeout)";

// The end of a failed removal: the log closed, the exit code set, the run ended.
[[noreturn]] void EndRemoval(Setup& setup, std::uint32_t code) {
    logging::CloseInstallLogAndCompanions(setup);
    run::EndSetup(setup, code);
}

void ReturnError(Setup& setup, const std::wstring& reason, const std::wstring& shown) {
    if (setup.VerySilent()) run::WriteReturnErrorFile(setup, reason, shown);
}

void Show(Setup& setup, const std::wstring& text, bool evenVerySilent = false) {
    setup.Run.MessageText = text;
    if (setup.VerySilent() && !evenVerySilent) return;
    if (setup.VerySilent()) {
        // Nobody sees a box in a very silent run; the text is in the log and the return-error file.
        Step(setup, text);
        return;
    }
    ui::ShowMessageBox(setup, {.Text = text, .Failure = false});
}

// Puts the stored files back after a failed removal; what = the failure's name for the texts.
void ReverseUpgrade(Setup& setup, const wchar_t* what) {
    const std::wstring store = StoreFolder(setup);
    Show(setup, language::LanguageString(setup, kStringReversalComing));
    Step(setup, L"Now attempting to put back the upgraded files from the temp folder back to the original locations.");
    if (TransferUpgradeFiles(setup, store, Direction::BackToOldLocation)) {
        const std::wstring done = L"Upgrade failed due to " + std::wstring(what) +
                                  L", but attempted upgrade reversal completed successfully.";
        Step(setup, done);
        Show(setup, L"The attempted upgrade reversal has completed successfully. When you click OK, Setup will end.");
        ReturnError(setup, done, L"");
        return;
    }
    const std::wstring failed = L"Upgrade failed due to " + std::wstring(what) +
                                L", and attempted upgrade reversal also, at least partially, failed. There may still "
                                L"be data in an intermediate state located at: " +
                                store + kManualRestoreText;
    Step(setup, failed);
    ReturnError(setup, failed, L"");
    Show(setup,
         L"The attempted upgrade reversal was NOT successful or was only partially successful.  You may still have "
         L"data in an intermediate state located at: " +
             store + kManualRestoreText + L" When you click OK, Setup will end.",
         true);
}

// A failed removal puts the store back whenever items went through it, also when none of their files existed:
// the reversal then removes the empty store, which a later run would otherwise take for a failed upgrade's.
bool StoreInUse(Setup& setup) { return AnyTempItem(setup) && ReadStoreListing(setup, StoreFolder(setup)).Readable; }

void TakeOverOldRegistryLines(Setup& setup, const std::wstring& path) {
    std::wstring text;
    const foundation::Result read = setup.Files.GetContents(path, text);
    if (!read) {
        logging::LogCriticalError(setup, read.SystemError, read.Description);
        logging::CloseInstallLogAndCompanions(setup);
        const std::wstring shown = language::LanguageString(setup, kStringInstallError);
        setup.Run.MessageText = shown;
        if (setup.VerySilent())
            run::WriteReturnErrorFile(setup, L"An error occurred while getting the old version's registry lines.", L"");
        else
            ui::ShowMessageBox(setup, {.Text = shown, .Failure = false});
        run::EndSetup(setup, exitcode::OldRegistryLinesUnreadable);
    }
    const std::vector<std::wstring> lines = OldRegistryLines(foundation::SplitCrLfLines(text));
    auto& kept = setup.Run.OldRegistryStatements;
    kept.insert(kept.end(), lines.begin(), lines.end());
}

// Copies of the files kept in place, taken just before the old uninstaller runs: one that deletes them all the
// same (a broken or foreign uninstaller) cannot take the user's data with it.
constexpr const wchar_t* kKeptListName = L"keptfilelist.dat";
// Each line of that list: the copy, this mark, the file's own place.
constexpr std::wstring_view kKeptListMark = L"<TO>";
// A run that did not finish leaves its copies; the next takes the first free of these folders.
constexpr int kKeptFolders = 9;

std::wstring KeptCopiesFolder(const Setup& setup, int n) {
    return setup.Run.TempFolder + L"\\KWBUpgradeKept" + (n > 1 ? std::to_wstring(n) : L"");
}

// Puts back every file of a folder of safety copies that is gone from its place, by the folder's list; the
// folder goes once nothing in it is still needed. True when the folder is gone (or was never there).
bool RecoverKeptFolder(Setup& setup, const std::wstring& folder) {
    auto& files = setup.Files;
    if (!files.FolderExists(folder)) return true;
    std::vector<std::wstring> lines;
    int encoding = 0;
    // Without its list nobody can tell which copy is which: the folder stays for the user.
    if (!foundation::ReadTextLines(files, folder + L"\\" + kKeptListName, lines, encoding, L"RecoverKeptFolder"))
        return false;
    bool allThere = true;
    for (const auto& line : lines) {
        const size_t to = line.find(kKeptListMark);
        if (to == std::wstring::npos) continue;
        const std::wstring copy = line.substr(0, to), path = line.substr(to + kKeptListMark.size());
        // Only the copies this folder holds; a copy that is gone cannot be put back by anybody.
        if (!foundation::EqualsNoCase(foundation::FolderOf(copy), folder) || path.empty() || files.FileExists(path) ||
            !files.FileExists(copy))
            continue;
        const std::wstring parent = foundation::FolderOf(path);
        if (!files.FolderExists(parent)) (void)files.UniCreateFolder(parent);
        if (files.FileCopyU(copy, path, true) && files.FileExists(path))
            Step(setup, L"A file kept in place by an earlier upgrade that did not finish was put back: " + path);
        else
            allThere = false;
    }
    return allThere && files.RemoveFolderTree(folder);
}

class KeptFileCopies {
public:
    explicit KeptFileCopies(Setup& setup) : setup_(setup) {}
    KeptFileCopies(const KeptFileCopies&) = delete;
    KeptFileCopies& operator=(const KeptFileCopies&) = delete;

    void Take(const std::vector<std::wstring>& paths) {
        auto& files = setup_.Files;
        if (paths.empty()) return;
        // Copies an earlier run left are put back or kept, never overwritten.
        for (int n = 1; n <= kKeptFolders && folder_.empty(); ++n)
            if (RecoverKeptFolder(setup_, KeptCopiesFolder(setup_, n))) folder_ = KeptCopiesFolder(setup_, n);
        if (folder_.empty() || !files.UniCreateFolder(folder_)) {
            for (const auto& path : paths)
                Step(setup_, L"Warning: no safety copy could be made of the file kept in place: " + path);
            folder_.clear();
            return;
        }
        // Which copy is which file, for the user should the copies ever be all that is left.
        foundation::NumberedFile list(files);
        const bool listed = list.Number() != 0 && files.OpenForOutput(folder_ + L"\\" + kKeptListName, list.Number());
        for (const auto& path : paths) {
            const std::wstring copy = folder_ + L"\\" + std::to_wstring(copies_.size() + 1) + L".dat";
            if (files.FileCopyU(path, copy, true) && files.FileLength(copy) == files.FileLength(path)) {
                copies_.push_back({path, copy});
                if (listed) (void)files.WriteLine(list.Number(), copy + std::wstring(kKeptListMark) + path);
            } else {
                Step(setup_, L"Warning: no safety copy could be made of the file kept in place: " + path);
            }
        }
    }
    // Puts back every kept file that is gone; the copies go afterwards unless one could not be put back.
    void PutBackMissing() {
        auto& files = setup_.Files;
        bool allThere = true;
        for (const auto& [path, copy] : copies_) {
            if (files.FileExists(path)) continue;
            Step(setup_, L"The old version's uninstaller removed a file it was told to keep; putting it back: " + path);
            const std::wstring folder = foundation::FolderOf(path);
            if (!files.FolderExists(folder)) (void)files.UniCreateFolder(folder);
            if (!files.FileCopyU(copy, path, true) || !files.FileExists(path)) {
                allThere = false;
                Step(setup_, L"ERROR: The kept file could not be put back; its copy stays at: " + copy);
            }
        }
        if (!allThere) return;
        if (!folder_.empty() && (!copies_.empty() || files.FolderExists(folder_)))
            (void)files.RemoveFolderTree(folder_);
        copies_.clear();
    }

    bool Any() const { return !copies_.empty(); }
    const std::wstring& Folder() const { return folder_; }

private:
    Setup& setup_;
    std::wstring folder_;
    std::vector<std::pair<std::wstring, std::wstring>> copies_;
};

struct RemovalContext {
    const AffectedDefinitionList& Affected;
    KeptFileCopies& Copies;
};

// A failed removal: kept files that went are put back, the unedited old definitions go back in place.
void UndoEdits(Setup& setup, RemovalContext& removal) {
    removal.Copies.PutBackMissing();
    PutBackOldDefinitions(setup, removal.Affected);
}

// The uninstaller did not start or reported failure (exit code 2): exit 9, after the reversal.
[[noreturn]] void EndNotRemoved(Setup& setup, RemovalContext& removal) {
    const std::wstring shown = language::LanguageString(setup, kStringRemovalFailed);
    Step(setup,
         L"CRITICAL ERROR: The OLD version could NOT be removed - the uninstall either could not be started or "
         L"it failed!");
    Show(setup, shown);
    ReturnError(setup, L"The OLD version of the program WAS FOUND, but could NOT be removed.", shown);
    UndoEdits(setup, removal);
    if (StoreInUse(setup)) ReverseUpgrade(setup, kCrash);
    EndRemoval(setup, exitcode::OldUninstallerCrashed);
}

// Files to keep that are neither stored nor protected: the old uninstaller must not run.
[[noreturn]] void EndNotStored(Setup& setup) {
    Step(setup,
         L"CRITICAL ERROR: One or more files to be kept from the OLD version could not be put in the "
         L"temporary upgrade location, so the OLD version will not be removed.");
    const std::wstring shown = language::LanguageString(setup, kStringRemovalFailed);
    Show(setup, shown);
    ReturnError(setup, L"The OLD version of the program WAS FOUND, but could NOT be removed.", shown);
    const StoreListing listing = ReadStoreListing(setup, StoreFolder(setup));
    if (!setup.Items.UpgradeFiles.empty() && listing.FileLines > 0)
        ReverseUpgrade(setup, L"files that could not be stored");
    else if (listing.Owner == Trim(FullName(setup)))
        (void)setup.Files.RemoveFolderTree(StoreFolder(setup));  // this run's store, and empty
    EndRemoval(setup, exitcode::OldUninstallerCrashed);
}

void WatchRemoval(Setup& setup, std::int64_t definitionSize, RemovalContext& removal) {
    auto& run = setup.Run;
    auto& files = setup.Files;
    const std::int32_t limit = OldUninstallerLimit(definitionSize, run.RmActive ? run.RmAffectedCount : 0);
    const bool gone = WaitWhileMutexExists(setup, kUninstallMutex, limit, run.OldDefinitionPath);
    const bool definitionLeft = files.FileExists(run.OldDefinitionPath);
    if (gone && !definitionLeft) {
        Step(setup, L"The OLD version was removed");
        removal.Copies.PutBackMissing();
        return;
    }
    Step(setup, !gone ? L"CRITICAL ERROR: The OLD version could NOT be removed - the uninstall process seems to be "
                        L"taking a long time and the uninstaller may have experienced a crash."
                      : L"CRITICAL ERROR: The OLD version could NOT be removed - the uninstall kwbun information file "
                        L"still exists.");
    std::wstring shown = language::LanguageString(setup, kStringRemovalFailed);
    if (run.LanguageIsEnglish) {
        const wchar_t* tail =
            L" The upgrade has failed. After this install ends, you may wish to try disabling any security-related "
            L"software and trying again, or if that doesn't work, trying to remove the old version separately and "
            L"then re-running this setup program.";
        shown = !gone ? L"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old "
                        L"version's uninstaller appears to have crashed.  The upgrade has failed.  After this install "
                        L"ends, you may wish to try disabling any security-related software and trying again, or if "
                        L"that doesn't work, trying to remove the old version separately and then re-running this "
                        L"setup program."
                      : L"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old "
                        L"version's uninstaller may have crashed (uninstall data file still exists)." +
                            std::wstring(tail);
    }
    Show(setup, shown);
    const bool stillThere =
        setup.Platform.processes->MutexExists(kUninstallMutex) || files.FileExists(run.OldDefinitionPath);
    if (!stillThere) {
        Step(setup,
             L"Surprise: There was one last check done and it turns out the uninstaller did indeed finish in "
             L"the time from the error message generation until now, so all seems to be fine after all... "
             L"Continuing install.");
        Show(setup,
             L"After you clicked OK on the previous message, one last check was done, and it appeared that in "
             L"the time it took for you to read that message that the old version's uninstaller responded and "
             L"completed its tasks - therefore you can ignore these messages and the install will now continue "
             L"when you click OK.");
        Step(setup, L"The OLD version was seemingly removed");
        removal.Copies.PutBackMissing();
        return;
    }
    ReturnError(setup,
                L"The OLD version of the program WAS FOUND, but could NOT be removed due to an apparrent uninstaller "
                L"crash.",
                L"");
    if (!setup.Items.UpgradeFiles.empty()) {
        // Files put back while the uninstaller still works could be deleted again: it gets one more limit to end.
        if (setup.Platform.processes->MutexExists(kUninstallMutex) &&
            !WaitWhileMutexExists(setup, kUninstallMutex, limit)) {
            std::wstring kept =
                L"The old version's uninstaller is still running, so the upgrade files were "
                L"not put back. They are kept in an intermediate state located at: " +
                StoreFolder(setup) + kManualRestoreText;
            if (removal.Copies.Any())
                kept += L" Copies of the files that were to stay in place are kept at: " + removal.Copies.Folder() +
                        L" - consult the '" + kKeptListName + L"' file in that folder for their places.";
            Step(setup, kept);
            ReturnError(setup, kept, L"");
            Show(setup, kept, true);
        } else {
            UndoEdits(setup, removal);
            if (StoreInUse(setup)) ReverseUpgrade(setup, kCrashTimeout);
        }
    }
    EndRemoval(setup, exitcode::OldUninstallerTimedOut);
}

void RemoveFilesBelow(Setup& setup, const std::wstring& folder, int depth) {
    std::vector<platform::FoundEntry> entries;
    if (depth > 8 || !setup.Files.ListFolder(folder, L"*", entries)) return;
    for (const auto& entry : entries) {
        if (entry.Name == L"." || entry.Name == L"..") continue;
        const std::wstring path = folder + L"\\" + entry.Name;
        (void)setup.Files.SetAttr(path, platform::attr::Normal);
        if (entry.Attributes & platform::attr::Directory) {
            if (!(entry.Attributes & platform::attr::ReparsePoint)) RemoveFilesBelow(setup, path, depth + 1);
            (void)setup.Files.UniRemoveEmptyFolder(path);
        } else {
            (void)setup.Files.UniRemoveFile(path);
        }
    }
}

bool AnyFileBelow(Setup& setup, const std::wstring& folder, int depth) {
    std::vector<platform::FoundEntry> entries;
    if (depth > 8 || !setup.Files.ListFolder(folder, L"*", entries)) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const platform::FoundEntry& entry) {
        if (entry.Name == L"." || entry.Name == L"..") return false;
        if (!(entry.Attributes & platform::attr::Directory)) return true;
        return !(entry.Attributes & platform::attr::ReparsePoint) &&
               AnyFileBelow(setup, folder + L"\\" + entry.Name, depth + 1);
    });
}

// Backup sets of the old version that its uninstaller left behind.
void RemoveLeftBehindOverwriteBackups(Setup& setup, const std::vector<std::wstring>& numbers) {
    auto& files = setup.Files;
    const std::wstring parent = setup.Run.OldInstallFolder + L"\\OverwriteFileBackups";
    for (const auto& number : numbers) {
        const std::wstring set = parent + L"\\" + number;
        if (!files.FolderExists(set)) continue;
        Blank(setup);
        Step(setup, L"Old version affected OverwriteFileBackups folder found left-behind: " + set);
        if (AnyFileBelow(setup, set, 0))
            Step(setup, L"Removing all files in affected OverwriteFileBackups folder and then removing the folder");
        RemoveFilesBelow(setup, set, 0);
        (void)files.SetAttr(set, platform::attr::Normal);
        (void)files.UniRemoveEmptyFolder(set);
    }
    // A parent folder that is gone (the old uninstaller removed it) has no subfolders left either.
    std::vector<platform::FoundEntry> left;
    if (files.FolderExists(parent) && !files.ListFolder(parent, L"*", left)) return;
    const bool subfolders = std::any_of(left.begin(), left.end(), [](const platform::FoundEntry& entry) {
        return (entry.Attributes & platform::attr::Directory) && entry.Name != L"." && entry.Name != L"..";
    });
    if (subfolders) return;
    Step(setup, L"There are no more OverwriteFileBackups subfolders, so attemping removal of parent OFB folder");
    Blank(setup);
    (void)files.SetAttr(parent, platform::attr::Normal);
    (void)files.UniRemoveEmptyFolder(parent);
    // The new version may be on its way into the same folder.
    if (foundation::EqualsNoCase(setup.Run.OldInstallFolder, setup.Run.ProgramFolder)) return;
    (void)files.SetAttr(setup.Run.OldInstallFolder, platform::attr::Normal);
    (void)files.UniRemoveEmptyFolder(setup.Run.OldInstallFolder);
}

void TidyAfterRemoval(Setup& setup, const AffectedDefinitionList& affected) {
    auto& run = setup.Run;
    auto& files = setup.Files;
    if (run.OldRemovesProgramFolder) (void)files.UniRemoveEmptyFolder(run.OldInstallFolder);
    if (foundation::EqualsNoCase(run.OldInstallFolder, run.ProgramFolder)) {
        Step(setup, L"Since the 2 folders are the same, attempt re-creating the folder (just in case...)");
        (void)files.UniCreateFolder(run.ProgramFolder);
    }
    CollectOldCreatedFolders(setup, affected);
    if (setup.Settings.UpgradeRemoveOfb) RemoveLeftBehindOverwriteBackups(setup, affected.OverwriteSets);
}

}  // namespace

std::int32_t OldUninstallerLimit(std::int64_t size, std::int32_t restartManagerApps) {
    const std::int32_t extra = restartManagerApps > 0 ? 35 * restartManagerApps : 0;
    std::int32_t base = 135;
    if (size != -1) {
        if (size >= 70000) base = 155;
        if (size >= 100000) base = 180;
        if (size >= 150000) base = 230;
        if (size >= 300000) base = 320;
        if (size <= 35000) base = 120;
        if (size <= 15000) base = 95;
        if (size <= 10000) base = 75;
        if (size <= 7000) base = 60;
    }
    return extra + base;
}

std::vector<std::wstring> OldRegistryLines(const std::vector<std::wstring>& lines) {
    std::vector<std::wstring> kept;
    bool inside = false;
    for (const auto& line : lines) {
        const std::wstring upper = Upper(line);
        if (upper.find(L"<REGISTRY>") != std::wstring::npos) {
            inside = true;
            continue;
        }
        if (upper.find(L"</REGISTRY>") != std::wstring::npos) {
            inside = false;
            continue;
        }
        if (!inside) continue;
        if (upper.find(L"DELETEKEY:HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL") !=
                std::wstring::npos ||
            upper.find(L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL") !=
                std::wstring::npos)
            continue;
        kept.push_back(line);
    }
    return kept;
}

void RecoverKeptFileCopies(Setup& setup) {
    if (setup.Run.TempFolder.empty()) return;
    for (int n = 1; n <= kKeptFolders; ++n) (void)RecoverKeptFolder(setup, KeptCopiesFolder(setup, n));
}

void RunPreinstallUpgrade(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    auto& items = setup.Items.UpgradeFiles;
    Step(setup, L"BEGIN Preinstall Upgrade Processing");
    // The store goes back by itself when the install is cancelled or fails before the new version is recorded.
    setup.ReverseUpgradeStore = [&setup] { ReverseUpgradeStoreOnUndo(setup); };
    CarryOverInstalledPatches(setup);
    const AffectedDefinitionList affected = ListAffectedDefinitions(setup);
    // A file to keep that is neither stored nor otherwise safe would go with the old version.
    if (!items.empty() && !PrepareUpgradeFiles(setup, affected)) EndNotStored(setup);
    const std::int64_t definitionSize = setup.Files.FileLength(run.OldDefinitionPath);
    if (settings.UpgradeLeaveOld) {
        Step(setup, L"The OLD version will NOT be removed");
        RemoveEditedCopies(setup, affected);
    } else {
        std::wstring switches = L" /AUTO /NS";
        if (settings.UpgradeLeaveOldRegistry) {
            Step(setup,
                 L"The OLD version WILL be removed but the UNINSTALLREGISTRY section of the old program will "
                 L"not be processed on removal");
            Step(setup,
                 L"Now getting the REGISTRY statements for the OLD version to be put in the UNINSTALLREGISTRY "
                 L"section of the NEW version instead");
            TakeOverOldRegistryLines(setup, run.OldDefinitionPath);
            switches = L" /AUTO /NS /NR";
        } else {
            Step(setup,
                 L"The OLD version WILL be removed AND the uninstallregistry section of the old program WILL be "
                 L"processed on removal");
        }
        OldUninstallerRun request;
        request.UninstallerPath = foundation::Trim(run.OldUninstallerPath);
        request.UninstallerPath.erase(std::remove(request.UninstallerPath.begin(), request.UninstallerPath.end(), L'"'),
                                      request.UninstallerPath.end());
        request.DefinitionPath = run.OldDefinitionPath;
        request.InstallFolder = run.OldInstallFolder;
        request.Switches = switches;
        request.PerUser = run.OldIsPerUser;
        request.AdvanceProgress = true;

        // The files kept in place: protected by the edited definitions, and copied in case the uninstaller
        // removes them all the same. When the edits cannot be put in place they go through the store, as the
        // log promises; one that can be neither kept nor stored stops the removal.
        std::vector<bool> keptInPlace;
        std::vector<std::wstring> keptFiles;
        for (const auto& item : items) {
            keptInPlace.push_back(item.Handling == 1 || item.Handling == 3);
            if (!keptInPlace.back()) continue;
            for (const auto& file : FilesOfUpgradeItem(setup, item)) keptFiles.push_back(file);
        }
        if (!UpgradeOverwriteKWBUNS(setup, affected)) {
            keptFiles.clear();
            if (!StoreFallenBackItems(setup, affected, keptInPlace)) EndNotStored(setup);
        }
        KeptFileCopies copies(setup);
        copies.Take(keptFiles);
        RemovalContext removal{affected, copies};
        const OldUninstallerOutcome outcome = RunOldUninstaller(setup, request);
        if (!outcome.Started || outcome.ExitCode == 2) EndNotRemoved(setup, removal);
        WatchRemoval(setup, definitionSize, removal);
        TidyAfterRemoval(setup, affected);
    }
    Step(setup, L"END Preinstall Upgrade Processing");
    Blank(setup);
}

void RunPostcopyUpgrade(Setup& setup) {
    Step(setup, L"BEGIN Postcopy Upgrade Processing");
    FinishUpgradeFiles(setup);
    Step(setup, L"END Postcopy Upgrade Processing");
    Blank(setup);
}

}  // namespace upgrade
