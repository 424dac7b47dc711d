#include "engine/file_placement.h"

#include <memory>
#include <optional>
#include <unordered_set>

#include "definition/folder_tokens.h"
#include "engine/copy_ahead.h"
#include "engine/folders_fonts.h"
#include "engine/in_use.h"
#include "engine/registration.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "privilege/privilege.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/progress.h"
#include "run/setup.h"
#include "run/ui.h"

namespace engine {

using definition::FileItem;
using foundation::ContainsNoCase;
using foundation::ErrorKind;
using foundation::Result;
using run::RunState;
using run::Setup;

PlainAction DecidePlainFile(const PlainFileFacts& f) {
    if (!f.TargetExists) return PlainAction::Copy;
    if (f.IsPatch) return PlainAction::ReplaceWithBackup;
    if (f.WildcardFile) {
        if (f.InsideProgramFolder && !f.OverwriteAllowed) return PlainAction::Abort;
        if ((f.InsideProgramFolder && f.OverwriteAllowed) || f.OverwriteMode == 1)
            return PlainAction::ReplaceWithBackup;
        return PlainAction::Keep;
    }
    std::int16_t mode = f.OverwriteMode;
    if (f.InsideProgramFolder) mode = f.OverwriteAllowed ? 1 : 0;
    if (mode == 1) return PlainAction::ReplaceWithBackup;
    if (mode == 0) return PlainAction::Keep;
    return PlainAction::CopyOver;
}

VersionedAction DecideVersionedFile(const VersionedFileFacts& f) {
    if (!f.TargetExists) return VersionedAction::Copy;
    if (f.IgnoreVersions) return VersionedAction::Replace;
    if (!f.SourceVersionRead || !f.TargetVersionRead) return VersionedAction::Skip;
    return f.Order == VersionOrder::Newer ? VersionedAction::Replace : VersionedAction::KeepAndRegister;
}

bool DecideOverwriteAllowed(const OverwriteFacts& f) {
    if (f.IsPatch) return true;
    if (!f.ProgramFolderOverwrite || f.UninstallDefinitionPresent) return false;
    return (!f.Name.empty() && ContainsNoCase(f.ProgramFolder, f.Name)) || f.UpgradeIntoOldFolder;
}

bool RegistersOutsideSystemFolder(std::int16_t registerMode, bool insideProgramFolder) {
    namespace rm = definition::register_mode;
    if (!insideProgramFolder) return registerMode != rm::Never;
    return registerMode == rm::As32Bit || registerMode == rm::As64Bit || registerMode == rm::Always;
}

std::vector<std::size_t> ProgressPositions(std::size_t itemCount) {
    std::vector<std::size_t> positions;
    const std::size_t step =
        itemCount < static_cast<std::size_t>(kPlacementProgressSteps) ? 1 : itemCount / kPlacementProgressSteps;
    for (std::size_t at = 1; at <= itemCount && positions.size() < kPlacementProgressSteps; at += step)
        positions.push_back(at);
    return positions;
}

using logging::Blank;
using logging::Step;

namespace {

constexpr const wchar_t* kSystem32Token = L"<SYSTEMFOLDER32BIT>";
constexpr const wchar_t* kSystem64Token = L"<SYSTEMFOLDER64BIT>";
constexpr const wchar_t* kYesReg = L"<YESREG>";
constexpr const wchar_t* kNoReg = L"<NOREG>";
constexpr const wchar_t* kCopyWarning = L"Warning: File was not copied successfully.";
constexpr const wchar_t* kDone = L"Done processing this file";
// Error numbers of placement failures that carry no system error of their own.
constexpr std::uint32_t kPathNotFoundNumber = 76;
constexpr std::uint32_t kRedirectionNumber = 5;
// Items of their own copied ahead of the loop at most.
constexpr std::size_t kItemsAhead = 64;

// A time-stamped line whose text brings its own separator.
void Stamped(Setup& setup, const std::wstring& text) {
    (void)logging::LogLine(setup, setup.Platform.clock->NowText() + text);
}

std::wstring ReplaceFirstNoCase(const std::wstring& text, const std::wstring& find, const std::wstring& with) {
    size_t at = foundation::FindNoCase(text, find);
    if (at == std::wstring::npos) return text;
    return text.substr(0, at) + with + text.substr(at + find.size());
}

// A folder listing with this pattern holds every entry, as one with "*" does.
bool ListsEveryName(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

bool IsDllOrOcx(const std::wstring& path) { return ContainsNoCase(path, L".DLL") || ContainsNoCase(path, L".OCX"); }

// One file as placement handles it: its paths, its item's modes and what the item decided about it.
struct FileRun {
    std::size_t Number = 0;  // the item's number, from 1
    const FileItem* Item = nullptr;
    std::wstring Source;
    std::wstring Target;
    std::wstring TargetFolder;
    std::wstring TargetName;
    std::wstring SourceFolder;
    std::wstring SourceName;
    bool FontMode = false;
    bool Registration64 = false;
    bool NoRegistration = false;
    bool SystemFile = false;
    bool InsideProgramFolder = false;
};

// Where the copy of a plain file left it: copied whole, or the item ended (with or without the existing file
// in use).
enum class PlainCopy { Copied, InUse, Ended };

class Placement {
public:
    explicit Placement(Setup& setup)
        : setup_(setup),
          run_(setup.Run),
          files_(setup.Files),
          isPatch_(setup.Run.DefinedType == run::InstallType::Patch),
          mode64_(setup.Settings.InstallAs64Bit && setup.Run.Is64BitWindows),
          ignoreSystemVersions_(ContainsNoCase(setup.Settings.InstDiag, L"SYSFILE")) {}

    void Run();

private:
    // Steps of the loop.
    bool PreCheck();
    void ProcessItem(std::size_t index);
    void SystemFile(FileRun& file);
    void NonSystemFile(FileRun& file);
    void DllFile(FileRun& file, bool wildcard);
    void PlainFile(FileRun& file);
    void WildcardItem(FileRun& file);
    void WildcardPlainFile(FileRun& file);
    void UninstallerItem(FileRun& file);
    void EndOfLoop();

    // Shared pieces.
    void Advance();
    void SwitchRedirectionBack(bool endOfLoop);
    void SwitchForSystemFile(bool off);
    bool ReplaceVersioned(FileRun& file, bool outsideProgramFolder);
    Result CopyFile(const FileRun& file, std::int64_t attributes);
    void CopyError(const FileRun& file, const Result& copied);
    bool RemoveExisting(FileRun& file, bool systemOrDll);
    void PutBackAfterFailedCopy(FileRun& file, const BackupResult& backup, bool systemSet, const Result& copied,
                                bool unregistered);
    PlainCopy ReplacePlainFile(FileRun& file, bool replace, bool wildcard, std::int64_t& attributes);
    void MatchOverwrittenAttributes(const FileRun& file, std::int64_t attributes);
    bool Register(const FileRun& file);
    void Reregister(const FileRun& file);
    void RegisterOriginalAgain(const FileRun& file);
    void RegisterNew(const FileRun& file);
    void RegisterReplaced(FileRun& file, bool unregistered, std::int64_t attributes);
    void CountShared(const FileRun& file, bool existedBefore);
    void InstallFontOf(const FileRun& file, bool wildcard);
    void MakeTargetFolder(const std::wstring& folder, const std::wstring& sourceFolder);
    bool ReadVersions(FileRun& file, FileVersion& source, FileVersion& target);
    void CopyFolderAhead(const std::vector<platform::FoundEntry>& entries, const std::wstring& sourceFolder,
                         const std::wstring& targetFolder);
    enum class AheadCheck { Queue, Skip, Wait };
    AheadCheck CheckItemAhead(const FileItem& item, std::size_t index);
    void CopyItemsAhead(std::size_t next);
    bool MayCopyAhead();
    void DiscardCopiesAhead() {
        if (ahead_) ahead_->Discard();
    }

    // Errors under the item's error mode: mode 1 ends the run, mode 0 lets the caller go on.
    void ItemError(const FileRun& file, std::uint32_t number, const std::wstring& description);
    [[noreturn]] void Fatal(std::uint32_t number, const std::wstring& description, bool logCritical = true);

    Setup& setup_;
    RunState& run_;
    foundation::FileLayer& files_;
    const bool isPatch_;
    const bool mode64_;
    // The diagnostic option "SYSFILE": system files count as newer whatever their versions say.
    const bool ignoreSystemVersions_;
    bool overwriteAllowed_ = false;
    bool redirectionChanged_ = false;
    bool stopLoop_ = false;
    int advanced_ = 0;
    bool wildcardTookSteps_ = false;
    std::vector<std::size_t> positions_;
    // Target folders seen to exist (upper case): items of one folder ask the file system once.
    std::unordered_set<std::wstring> knownFolders_;
    // Folders this run made, and the files it placed (upper case).
    std::unordered_set<std::wstring> freshFolders_;
    std::unordered_set<std::wstring> placed_;
    // The copying threads of wildcard items, started with the first one.
    std::unique_ptr<CopyAhead> ahead_;
    // Items of their own looked at for copies ahead: the next one to look at, and every target seen (upper case).
    std::size_t itemsAhead_ = 0;
    std::unordered_set<std::wstring> targetsAhead_;
    bool TargetExists(const std::wstring& target);
    bool TargetFolderKnown(const std::wstring& folder) const {
        return knownFolders_.count(foundation::Upper(folder)) != 0;
    }
};

void Placement::Advance() {
    if (advanced_ >= kPlacementProgressSteps) return;
    ++advanced_;
    ui::UpdateProgBar(setup_);
}

[[noreturn]] void Placement::Fatal(std::uint32_t number, const std::wstring& description, bool logCritical) {
    // Copies made ahead of this point were never the loop's: they go before the undo.
    DiscardCopiesAhead();
    for (int open : {run_.OverwriteIndexOpen, run_.SystemIndexOpen})
        if (open != 0) (void)files_.Flush(open);
    if (logCritical) logging::LogCriticalError(setup_, number, description);
    logging::CloseInstallLogAndCompanions(setup_);
    setup_.Ui->CloseNotice();
    (void)UndoInstall(setup_);
    run_.MessageText = language::LanguageString(setup_, language::stringid::InstallError);
    ui::ShowMessageBox(setup_,
                       {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = kInstallErrorReason});
    // Reported and undone; the failure arises deep inside the per-file steps, which cannot carry it back.
    throw run::StepAborted{exitcode::FilePlacementError};
}

void Placement::ItemError(const FileRun& file, std::uint32_t number, const std::wstring& description) {
    if (file.Item->ErrorMode != 0) Fatal(number, description);
    Step(setup_, L"Error ignored (error mode 0): " + description);
}

void Placement::Run() {
    run_.InstallAborted = false;
    overwriteAllowed_ = DecideOverwriteAllowed(
        {.IsPatch = isPatch_,
         .ProgramFolderOverwrite = setup_.Settings.ProgramFolderOverwrite,
         .UninstallDefinitionPresent =
             [&] {
                 std::vector<platform::FoundEntry> found;
                 return files_.ListFolder(run_.ProgramFolder, L"kwbun*.dat", found) && !found.empty();
             }(),
         .UpgradeIntoOldFolder = run_.RunMode == run::InstallType::Patch && !isPatch_ &&
                                 !run_.OldInstallFolder.empty() &&
                                 foundation::Upper(foundation::Trim(run_.OldInstallFolder)) ==
                                     foundation::Upper(foundation::Trim(run_.ProgramFolder)),
         .ProgramFolder = run_.ProgramFolder,
         .Name = setup_.Settings.Name});
    if (!overwriteAllowed_ && !PreCheck()) return;

    const std::size_t count = setup_.Items.Files.size();
    positions_ = ProgressPositions(count);
    // One line per file adds up: the loop's lines reach the file at each item's end (and at every way out).
    logging::BufferedLog log(setup_);
    Step(setup_, L"Start looping through files to install");
    for (std::size_t i = 0; i < count && !stopLoop_; ++i) {
        CopyItemsAhead(i);
        ProcessItem(i);
        log.Commit();
    }
    EndOfLoop();
}

bool Placement::PreCheck() {
    Step(setup_,
         L"Overwriting in or under the program installation folder has been disallowed either by install creator's "
         L"choice or because the program folder to install to does not contain the program name or already has an "
         L"KWB Setup installed program in it.");
    Step(setup_,
         L"Check to see if any single-file install lines for files to install already exist in the path the "
         L"user wants to install to");
    run_.InstallAborted = false;
    const auto& items = setup_.Items.Files;
    bool conflict = false;
    for (std::size_t i = 0; i < items.size() && !conflict; ++i) {
        const FileItem& item = items[i];
        if (i == 0 && setup_.Items.UninstallerItemReserved) continue;
        if (item.TargetPath.empty() || !files_.FileExists(item.TargetPath)) continue;
        if (!run_.SystemFolder.empty() && ContainsNoCase(item.TargetPath, run_.SystemFolder)) continue;
        if (item.SourcePath.find(L"*.") != std::wstring::npos) continue;
        if (!foundation::IsSameOrBelow(foundation::FolderOf(item.TargetPath), run_.ProgramFolder)) continue;
        if (item.UpgradeMark == 2) continue;
        // Products that share a folder share the engine's copy: it never stops another product's install.
        if (foundation::EqualsNoCase(item.TargetPath, run_.ProgramFolder + L"\\" + kEngineCopyName)) continue;
        conflict = true;
    }
    if (!conflict) return true;
    run_.MessageText = language::LanguageString(setup_, language::stringid::FilesExist);
    if (run_.Mode != run::DisplayMode::Passive)
        ui::ShowMessageBox(setup_,
                           {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = kFilesExistReason});
    run_.ExitCode = exitcode::FilesExistNoOverwrite;
    run_.InstallAborted = true;
    return false;
}

void Placement::SwitchRedirectionBack(bool endOfLoop) {
    if (!redirectionChanged_) return;
    redirectionChanged_ = false;
    const std::wstring who = endOfLoop ? L"system file" : L"file";
    if (!mode64_) {
        Step(setup_, L"Previously a " + who + L" turned off 64-bit filesystem redirection so it must be re-enabled");
        if (!privilege::RevertRedirection(setup_)) {
            const std::wstring text =
                L"ERROR: 64-bit redirection could not be re-enabled.  Install MUST be cancelled as "
                L"the installation otherwise will not be correct!";
            Step(setup_, text);
            Fatal(kRedirectionNumber, text);
        }
        Step(setup_, L"64-bit filesystem redirection turned back on successfully");
    } else {
        Step(setup_,
             L"Previously a " + who + L" turned on 64-bit filesystem redirection so it must be turned back off");
        if (!privilege::DisableRedirection(setup_)) {
            const std::wstring text =
                L"ERROR: 64-bit redirection could not be turned back off.  Install MUST be "
                L"cancelled as the installation otherwise will not be correct!";
            Step(setup_, text);
            Fatal(kRedirectionNumber, text);
        }
        Step(setup_, L"64-bit filesystem redirection turned back off successfully");
    }
}

// A system file for the other bitness's folder switches redirection away from the run's normal state; the next
// item or the end of the loop switches it back. A failed switch would put the file in the wrong folder.
void Placement::SwitchForSystemFile(bool off) {
    const std::wstring state = off ? L"off" : L"on";
    Step(setup_, L"Turning " + state + L" 64-bit filesystem redirection");
    if (!(off ? privilege::DisableRedirection(setup_) : privilege::RevertRedirection(setup_))) {
        const std::wstring text = std::wstring(L"ERROR: 64-bit redirection could not be ") +
                                  (off ? L"disabled" : L"enabled") +
                                  L".  Install MUST be cancelled as the installation otherwise will not be correct!";
        Step(setup_, text);
        Fatal(kRedirectionNumber, text);
    }
    Step(setup_, L"64-bit filesystem redirection turned " + state + L" successfully");
    redirectionChanged_ = true;
}

void Placement::ProcessItem(std::size_t index) {
    const FileItem& item = setup_.Items.Files[index];
    FileRun file;
    file.Number = index + 1;
    file.Item = &item;
    file.Source = item.SourcePath;
    file.Target = item.TargetPath;

    if (!wildcardTookSteps_)
        for (std::size_t at : positions_)
            if (at == file.Number) Advance();
    Blank(setup_);
    Step(setup_, L"Processing file (ERROR MODE " + std::to_wstring(item.ErrorMode) + L"): " + file.Source + L"<TO>" +
                     file.Target);

    if (item.AccessBitness == 32 || item.AccessBitness == 64) {
        const std::wstring bits = std::to_wstring(item.AccessBitness);
        const bool found = !run_.AccessFolder.empty() && run_.AccessBits == bits;
        if (!found) {
            Step(setup_, L"Flag acc" + bits + L" found but Access " + bits + L"bit NOT found - ignoring this item.");
            return;
        }
        Step(setup_, L"Flag acc" + bits + L" found and Access " + bits + L"bit was found - proceeding.");
    }
    if (item.UpgradeMark == 2) {
        Step(setup_,
             L"Ignoring this item since <NOUPGRADE> flag found. This is an upgrade install and target will "
             L"likely exist from upgraded data.");
        return;
    }
    if (ContainsNoCase(file.Target, definition::kFolderNotFound)) {
        Step(setup_, L"ERROR: The folder could not be located - NOT copied.");
        ItemError(file, kPathNotFoundNumber, L"The folder could not be located: " + file.Target);
        return;
    }
    Step(setup_, L"Getting just the folder path and just the filename of the TARGET");
    file.TargetFolder = foundation::FolderOf(file.Target);
    file.TargetName = foundation::NameOf(file.Target);
    Step(setup_, L"Getting just the folder path and just the filename of the SOURCE");
    file.SourceFolder = foundation::FolderOf(file.Source);
    file.SourceName = foundation::NameOf(file.Source);

    if (!run_.FontsFolder.empty() && ContainsNoCase(file.TargetFolder, run_.FontsFolder)) {
        file.FontMode = true;
        Step(setup_,
             L"Fonts folder detected for the target and the font(s) will be installed using the Admin-mode "
             L"processing.");
    }
    Step(setup_, L"Starting Conditional Testing");
    SwitchRedirectionBack(false);
    file.Registration64 = mode64_;

    const bool system = (!run_.SystemFolder.empty() && ContainsNoCase(file.Target, run_.SystemFolder)) ||
                        ContainsNoCase(file.Target, kSystem64Token) || ContainsNoCase(file.Target, kSystem32Token);
    if (system)
        SystemFile(file);
    else
        NonSystemFile(file);
}

void Placement::SystemFile(FileRun& file) {
    file.SystemFile = true;
    Step(setup_, L"File is a system file");
    file.NoRegistration = file.Item->RegisterMode == definition::register_mode::Never;

    if (ContainsNoCase(file.Target, kSystem32Token)) {
        Step(setup_, L"This system file needs to go in 32-bit system folder");
        file.Target = ReplaceFirstNoCase(file.Target, kSystem32Token, run_.SystemFolder);
        if (mode64_) {
            SwitchForSystemFile(false);
            file.Registration64 = false;
        }
    } else if (ContainsNoCase(file.Target, kSystem64Token)) {
        Step(setup_, L"This system file needs to go in 64-bit system folder");
        if (!run_.Is64BitWindows) {
            Step(setup_,
                 L"This OS is only 32-bit and thus this file cannot go to the 64-bit system folder as it "
                 L"doesn't exist!");
            return;
        }
        file.Target = ReplaceFirstNoCase(file.Target, kSystem64Token, run_.SystemFolder);
        if (!mode64_) {
            SwitchForSystemFile(true);
            file.Registration64 = true;
        }
    }
    file.TargetFolder = foundation::FolderOf(file.Target);
    file.TargetName = foundation::NameOf(file.Target);
    const bool dll = IsDllOrOcx(file.Target);

    if (files_.FileExists(file.Target)) {
        Step(setup_, L"The system file already exists");
        FileVersion source, target;
        if (!ReadVersions(file, source, target)) return;
        std::wstring s = source.Text(), t = target.Text();
        const VersionOrder order = ignoreSystemVersions_ ? VersionOrder::Newer : CompareVersions(s, t);
        switch (DecideVersionedFile({true, true, true, order, ignoreSystemVersions_})) {
            case VersionedAction::Replace:
                if (!ReplaceVersioned(file, true)) return;
                break;
            default:
                Step(setup_, order == VersionOrder::Same
                                 ? L"The file versions are the same so don't copy"
                                 : L"The source is older than the already existing file - don't copy");
                Reregister(file);
                if (dll) CountShared(file, true);
                break;
        }
        return;
    }
    Step(setup_, L"File does not already exist in system folder");
    Step(setup_, L"Copying file");
    // A size mismatch that error mode 0 ignores leaves a file on disk: it is counted and recorded all the same.
    Result copied = CopyFile(file, file.Item->Attributes);
    if (copied.Kind == ErrorKind::SizeMismatch) CopyError(file, copied);
    if (dll) CountShared(file, false);
    RegisterNew(file);
}

// Reads both versions with their log lines. False (after its line) when the item must be skipped. A DLL/OCX
// outside the system folder reports a version it cannot read in a line of its own form.
bool Placement::ReadVersions(FileRun& file, FileVersion& source, FileVersion& target) {
    const bool ignore = file.SystemFile && ignoreSystemVersions_;
    // side is "source" or "target"; each read has its announcing line and its result line.
    auto read = [&](const std::wstring& path, FileVersion& version, const wchar_t* announce, const wchar_t* side,
                    const wchar_t* label) {
        Step(setup_, announce);
        if (!ReadFileVersion(setup_, path, version) && !ignore) {
            if (file.SystemFile)
                Step(setup_, std::wstring(L"Cannot get version info for the ") + side + L" file...file NOT copied!!!");
            else
                Stamped(setup_, std::wstring(L" Error: Could not get ") + side + L" file version info");
            return false;
        }
        Step(setup_, label + version.Text());
        return true;
    };
    return read(file.Source, source, L"Getting source file version info", L"source", L"Source version: ") &&
           read(file.Target, target, L"Getting file version info on already existing file", L"target",
                L"Target version: ");
}

// The newer-source branch shared by system files and DLL/OCX files. False when the item ended early.
bool Placement::ReplaceVersioned(FileRun& file, bool countWhenDll) {
    const bool dll = IsDllOrOcx(file.Target);
    Step(setup_, L"The source version is greater than the one already existing");
    bool unregistered = false;
    if (!file.NoRegistration) {
        Step(setup_, file.Registration64 ? L"Unregister existing file (64-bit)" : L"Unregister existing file (32-bit)");
        unregistered = file.Registration64 ? UnregisterServer64(setup_, run_.SystemFolder, file.Target)
                                           : UnregisterServer32(setup_, file.Target);
    } else {
        Step(setup_, L"Skipping Unregister of existing file since Registration Mode is not enabled");
    }
    Step(setup_, L"Get existing file attributes");
    const std::int64_t attributes = files_.GetAttr(file.Target);
    Step(setup_, L"Set existing file attribute to normal");
    (void)files_.SetAttr(file.Target, platform::attr::Normal);
    BackupResult backup = BackUpSystemFile(setup_, file.Target, file.TargetName, file.Registration64);
    ui::LetMessagesRun(setup_);
    if (!backup) {
        // Without a verified copy the existing file is the only one: it stays.
        if (attributes >= 0) (void)files_.SetAttr(file.Target, static_cast<std::uint32_t>(attributes));
        if (unregistered) RegisterOriginalAgain(file);
        ItemError(file, 0, L"The existing file could not be backed up: " + file.Target);
        return false;
    }
    Step(setup_, L"Delete the existing file");
    if (!RemoveExisting(file, true)) return false;
    Step(setup_, L"Copy the source file to target");
    Result copied = CopyFile(file, file.Item->Attributes);
    if (!copied) {
        PutBackAfterFailedCopy(file, backup, true, copied, unregistered);
        return false;
    }
    if (file.Item->Attributes == definition::kAttributesUntouched && attributes >= 0) {
        Step(setup_, L"Set the file attributes of the target to match the file that already existed");
        (void)files_.SetAttr(file.Target, static_cast<std::uint32_t>(attributes));
    }
    if (dll && countWhenDll) CountShared(file, true);
    RegisterReplaced(file, unregistered, attributes);
    return true;
}

// Copies the item's file to its target; a failure logs the warning line and is the caller's to handle.
Result Placement::CopyFile(const FileRun& file, std::int64_t attributes) {
    placed_.insert(foundation::Upper(file.Target));
    // A copy made ahead counts only when it succeeded; otherwise the loop copies the file itself, as it would
    // have without workers.
    const std::optional<platform::Status> ahead = ahead_ ? ahead_->Take(file.Target) : std::nullopt;
    Result result =
        ahead && *ahead == platform::kOk
            ? files_.FinishCopiedFile(file.Source, file.Target, true, false, attributes, logging::StepLogger(setup_))
            : files_.BestFileCopy(file.Source, file.Target, true, false, attributes, run_.FileMoveThreshold,
                                  logging::StepLogger(setup_));
    if (!result) Step(setup_, kCopyWarning);
    return result;
}

// A copy to an absent target whose size does not match. Under error mode 1 the run ends, and its undo knows
// nothing of this copy yet: the broken file goes first so that nothing half-copied stays behind. Under error
// mode 0 the item goes on with its next step.
void Placement::CopyError(const FileRun& file, const Result& copied) {
    if (file.Item->ErrorMode != 0) (void)files_.UniRemoveFile(file.Target);
    ItemError(file, 0, copied.Description);
}

// A copy that failed after the existing file was removed: the saved copy goes back at once, then the failure
// counts under the item's error mode (mode 1 ends the run). The run's undo restores the overwrite set, so
// under mode 1 an ordinary file is left to it; the system set it leaves alone (the newer system files placed
// before stay), so a system file or DLL/OCX must be back before the run ends; one that was unregistered for
// its replacement is registered again.
void Placement::PutBackAfterFailedCopy(FileRun& file, const BackupResult& backup, bool systemSet, const Result& copied,
                                       bool unregistered) {
    const std::wstring description =
        copied.Kind == ErrorKind::SizeMismatch
            ? copied.Description
            : L"The file could not be copied after the existing file was removed: " + file.Target;
    if (file.Item->ErrorMode != 0 && !systemSet) Fatal(0, description);
    bool back = false;
    if (systemSet) {
        back = static_cast<bool>(RestoreSystemFile(setup_, file.Target, file.TargetName, file.Registration64));
    } else {
        back = files_.FileCopyU(backup.SavedCopy, file.Target, false) &&
               files_.FileLength(backup.SavedCopy) == files_.FileLength(file.Target);
    }
    Step(setup_, back
                     ? L"The original file was put back from its backup copy: " + file.Target
                     : L"ERROR: The original file could not be put back; its backup copy stays in " + backup.SetFolder);
    if (back && unregistered) RegisterOriginalAgain(file);
    ItemError(file, 0, description);
}

// Removes an existing file before its replacement. A failure means the file is in use. False when the item
// must end here.
bool Placement::RemoveExisting(FileRun& file, bool systemOrDll) {
    Result removed = files_.UniRemoveFile(file.Target);
    if (removed) return true;
    if (run_.InstallScope == run::InstallScope::CurrentUser) {
        // Files in use cannot be replaced at restart for a current-user install.
        Fatal(removed.SystemError, removed.Description, file.Item->ErrorMode != 0);
    }
    ++run_.InUseCount;
    if (systemOrDll) Step(setup_, file.Registration64 ? L"Call InUseProcess (64-bit)" : L"Call InUseProcess (32-bit)");
    const InUseOutcome outcome =
        ProcessInUseFile(setup_, run_.InUseCount,
                         {file.Source, file.Target, systemOrDll, systemOrDll && file.Registration64,
                          systemOrDll && file.NoRegistration});
    // Without an in-use folder no file in use can be kept for the restart: the install cannot go on.
    if (outcome == InUseOutcome::NoFolder)
        Fatal(removed.SystemError, L"No folder for files in use could be created: " + file.Target);
    if (!systemOrDll) run_.UninstallFileList.push_back(file.Target);
    Step(setup_, kDone);
    if (outcome == InUseOutcome::NotStaged)
        ItemError(file, removed.SystemError, L"The file is in use and could not be replaced: " + file.Target);
    return false;
}

bool Placement::Register(const FileRun& file) {
    // A server's own code runs in this process: the lines so far are written before it.
    logging::CommitLog(setup_);
    Step(setup_, file.Registration64 ? L"Register the file (64-bit)" : L"Register the file (32-bit)");
    bool ok = file.Registration64 ? RegisterServer64(setup_, run_.SystemFolder, file.Target)
                                  : RegisterServer32(setup_, file.Target);
    Step(setup_, ok ? L"File registration succeeded"
                    : L"File registration failed (the file may not be self-registration capable in which case this "
                      L"is OK)");
    return ok;
}

void Placement::Reregister(const FileRun& file) {
    if (file.NoRegistration || !setup_.Settings.AlwaysRegister) return;
    Step(setup_, L"Attempt to register existing file just in case it is not currently registered");
    (void)Register(file);
}

// The existing file was unregistered before its replacement, which did not happen: it is in place (again) and
// must not stay unregistered.
void Placement::RegisterOriginalAgain(const FileRun& file) {
    Step(setup_, L"The original file was unregistered for its replacement - register it again");
    (void)Register(file);
}

void Placement::RegisterNew(const FileRun& file) {
    if (file.NoRegistration) {
        Step(setup_, L"Skipping registration of file since Registration Mode is not enabled");
        return;
    }
    (void)Register(file);
}

void Placement::RegisterReplaced(FileRun& file, bool unregistered, std::int64_t attributes) {
    if (file.NoRegistration) {
        Step(setup_, L"Skipping registration of file since Registration Mode is not enabled");
        Step(setup_, kDone);
        return;
    }
    if (Register(file) || !unregistered) {
        Step(setup_, kDone);
        return;
    }
    Step(setup_,
         L"Registration failed but the original file WAS originally registered - there is a problem so we'll "
         L"try to restore the original file from the backup");
    Step(setup_, L"Set the target file attribute to normal");
    (void)files_.SetAttr(file.Target, platform::attr::Normal);
    Step(setup_, L"Delete the target file");
    (void)files_.UniRemoveFile(file.Target);
    (void)RestoreSystemFile(setup_, file.Target, file.TargetName, file.Registration64);
    ui::LetMessagesRun(setup_);
    Step(setup_, L"Set the file attributes back to the original attributes");
    if (attributes >= 0) (void)files_.SetAttr(file.Target, static_cast<std::uint32_t>(attributes));
    Step(setup_, L"Try to register the restored file");
    if (Register(file)) return;
    Step(setup_,
         L"Registration failed again - this means that the file which was originally registered on the system "
         L"is no longer registered...this isn't good");
    if (file.SystemFile) {
        Step(setup_, L"Original file may be corrupt. Display message to user and then continue installation");
        run_.MessageText = L"ERROR: A serious problem occurred!  The SYSTEM file: " + file.Target +
                           L" may be corrupted! Installation will now continue!";
    } else {
        Step(setup_,
             L"Original file may be corrupt. Display message to user (if non-silent mode) and then continue "
             L"installation");
        run_.MessageText = L"ERROR: A serious problem occurred!  The file: " + file.Target +
                           L" may be corrupted! Installation will now continue.";
    }
    if (run_.Mode == run::DisplayMode::Wizard)
        ui::ShowMessageBox(setup_, {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .Failure = false});
}

void Placement::CountShared(const FileRun& file, bool existedBefore) {
    Step(setup_, L"Creating/Modifying DLL reference counter");
    // The undo and the uninstaller lower the count under the same name (SharedCountPath).
    const std::wstring counted = SharedCountPath(run_, file.Target, file.Registration64);
    if (CountSharedDll(setup_, counted, file.Registration64, SharedDllMode::Install, existedBefore) ==
        kSharedCountWritten) {
        Step(setup_, L"Success in creating/modifying DLL reference counter");
        run_.UninstallFileList.push_back(file.Target + (file.Registration64 ? L"<64BIT>" : L"<32BIT>") +
                                         (file.NoRegistration ? kNoReg : kYesReg));
    } else {
        Step(setup_, L"Failure in creating/modifying DLL reference counter");
    }
}

void Placement::InstallFontOf(const FileRun& file, bool wildcard) {
    if (!file.FontMode) return;
    const FontOutcome outcome = InstallFont(setup_, file.Target, file.TargetName);
    const wchar_t* suffix = wildcard ? L"" : L"/registered";
    if (outcome == FontOutcome::Added)
        Step(setup_, std::wstring(L"Font was seemingly successfully added") + suffix + L".");
    else if (outcome == FontOutcome::AlreadyPresent)
        Step(setup_,
             L"Note: Font was already seemingly installed in the system font table, so install was not "
             L"attempted.");
    else
        Step(setup_, std::wstring(L"Warning: Font was seemingly NOT added") + suffix + L".");
}

void Placement::MakeTargetFolder(const std::wstring& folder, const std::wstring& sourceFolder) {
    FolderOptions options;
    if (run_.CdDistribution) {
        options.Attributes = 0;
    } else {
        std::int64_t attributes = files_.GetAttr(sourceFolder);
        if (attributes >= 0) options.Attributes = static_cast<std::uint32_t>(attributes) & ~platform::attr::Directory;
    }
    Result made = CreateFolderPath(setup_, folder, options);
    if (!made) Fatal(made.Kind == ErrorKind::LimitReached ? kTooManyFoldersNumber : made.SystemError, made.Description);
    freshFolders_.insert(foundation::Upper(folder));
}

// A folder this run made holds only what this run placed in it, so its files need no look on disk.
bool Placement::TargetExists(const std::wstring& target) {
    // A copy queued ahead was queued for a target known to be absent; only that copy writes it.
    if (ahead_ && ahead_->Has(target)) return false;
    if (freshFolders_.count(foundation::Upper(foundation::FolderOf(target))) != 0 &&
        placed_.count(foundation::Upper(target)) == 0)
        return false;
    return files_.FileExists(target);
}

void Placement::NonSystemFile(FileRun& file) {
    namespace rm = definition::register_mode;
    Step(setup_, L"File is not a system file");
    switch (file.Item->RegisterMode) {
        case rm::As32Bit: file.Registration64 = false; break;
        case rm::As64Bit: file.Registration64 = true; break;
        case rm::Always: file.Registration64 = mode64_; break;
        default: break;
    }
    if (!file.TargetFolder.empty() && !TargetFolderKnown(file.TargetFolder)) {
        if (!files_.FolderExists(file.TargetFolder)) {
            Step(setup_, L"The target folder does not exist");
            Step(setup_, L"Creating target folder: " + file.TargetFolder);
            MakeTargetFolder(file.TargetFolder, file.SourceFolder);
        }
        knownFolders_.insert(foundation::Upper(file.TargetFolder));
    }
    file.InsideProgramFolder = foundation::IsSameOrBelow(file.TargetFolder, run_.ProgramFolder);
    if (file.SourceName.find(L"*.") != std::wstring::npos)
        WildcardItem(file);
    else if (file.Number == 1 && setup_.Items.UninstallerItemReserved && !run_.UninstallerFileName.empty())
        UninstallerItem(file);
    else if (IsDllOrOcx(file.Target))
        DllFile(file, false);
    else
        PlainFile(file);
}

void Placement::DllFile(FileRun& file, bool wildcard) {
    const bool inside = foundation::IsSameOrBelow(foundation::FolderOf(file.Target), run_.ProgramFolder);
    file.NoRegistration = !RegistersOutsideSystemFolder(file.Item->RegisterMode, inside);
    if (TargetExists(file.Target)) {
        if (wildcard) {
            Step(setup_, L"File " + file.Source +
                             L" is a DLL/OCX that's not going to system folder and it already exists in the target");
        } else {
            Step(setup_, L"File is a DLL/OCX that's not going to system folder");
            Step(setup_, L"File already exists");
        }
        FileVersion source, target;
        if (!ReadVersions(file, source, target)) return;
        std::wstring s = source.Text(), t = target.Text();
        const VersionOrder order = CompareVersions(s, t);
        if (DecideVersionedFile({true, true, true, order, false}) == VersionedAction::Replace) {
            (void)ReplaceVersioned(file, !inside);
            return;
        }
        Step(setup_, order == VersionOrder::Same ? L"The file versions are the same so don't copy"
                                                 : L"The source is older than the already existing file - don't copy");
        Reregister(file);
        if (!inside) CountShared(file, true);
        return;
    }
    if (wildcard) {
        Step(setup_, L"Copy file: " + file.Source + L"<TO>" + file.Target + L" (DLL/OCX file)");
    } else {
        Step(setup_, L"File is a DLL/OCX that's not going to system folder");
        Step(setup_, L"File does not already exist");
        Step(setup_, L"Copying file");
    }
    Result copied = CopyFile(file, file.Item->Attributes);
    if (copied.Kind == ErrorKind::SizeMismatch) CopyError(file, copied);  // error mode 0 goes on, as in SystemFile
    if (copied) Step(setup_, L"File copied successfully");
    if (!inside)
        CountShared(file, false);
    else
        run_.UninstallFileList.push_back(file.Target + (file.Registration64 ? L"<64BIT>" : L"<32BIT>") +
                                         (file.NoRegistration ? kNoReg : kYesReg));
    RegisterNew(file);
    Step(setup_, kDone);
}

void Placement::PlainFile(FileRun& file) {
    const bool exists = TargetExists(file.Target);
    const PlainAction action = DecidePlainFile({.TargetExists = exists,
                                                .InsideProgramFolder = file.InsideProgramFolder,
                                                .OverwriteAllowed = overwriteAllowed_,
                                                .IsPatch = isPatch_,
                                                .OverwriteMode = file.Item->OverwriteMode});
    if (action == PlainAction::Keep) {
        Step(setup_,
             L"File already exists. Overwrite mode is not enabled or was disallowed, so this file will not be "
             L"overwritten. This may possibly lead to unpredictable results for the user.");
        return;
    }
    std::int64_t attributes = -1;
    const bool replace = action == PlainAction::ReplaceWithBackup;
    if (replace) {
        Step(setup_,
             L"The file already exists but this is either a patch install or overwriting has otherwise been "
             L"enabled or allowed");
    }
    if (ReplacePlainFile(file, replace, false, attributes) != PlainCopy::Copied) return;
    InstallFontOf(file, false);
    if (replace && isPatch_ && file.Item->Attributes == definition::kAttributesUntouched) {
        Step(setup_,
             L"Since this is a patch install, we're going to set the file attributes to match the overwritten "
             L"file");
        MatchOverwrittenAttributes(file, attributes);
    }
}

// Copies a plain file (one of its own or one of a wildcard item's), first saving, when it replaces one, the
// existing file into the overwrite set and removing it; a failed copy puts the saved one back. The two kinds
// differ only in their lines: a wildcard file names its copy and leaves out the attribute and success lines.
PlainCopy Placement::ReplacePlainFile(FileRun& file, bool replace, bool wildcard, std::int64_t& attributes) {
    BackupResult backup;
    if (replace) {
        ++run_.OverwriteCount;
        Step(setup_, L"Change original file attribute to normal");
        attributes = files_.GetAttr(file.Target);
        if (!wildcard) Step(setup_, L"Original file attributes: " + std::to_wstring(attributes));
        (void)files_.SetAttr(file.Target, platform::attr::Normal);
        backup = BackUpOverwrittenFile(setup_, file.Target, file.TargetName);
        if (!backup) {
            if (attributes >= 0) (void)files_.SetAttr(file.Target, static_cast<std::uint32_t>(attributes));
            ItemError(file, 0, L"The existing file could not be backed up: " + file.Target);
            return PlainCopy::Ended;
        }
        Step(setup_, L"Remove original file");
        if (!RemoveExisting(file, false)) return PlainCopy::InUse;
    }
    if (wildcard)
        Step(setup_, (isPatch_ ? L"Patch Copy file: " : L"Copy file: ") + file.Source + L"<TO>" + file.Target);
    else
        Step(setup_, L"Copying file");
    Result copied = CopyFile(file, file.Item->Attributes);
    if (copied && !wildcard) Step(setup_, L"File copied successfully");
    run_.UninstallFileList.push_back(file.Target);
    if (!copied && replace) {
        PutBackAfterFailedCopy(file, backup, false, copied, false);
        return PlainCopy::Ended;
    }
    if (copied.Kind == ErrorKind::SizeMismatch) {
        CopyError(file, copied);
        return PlainCopy::Ended;
    }
    return PlainCopy::Copied;
}

// A patch gives the new file the attributes of the one it replaced.
void Placement::MatchOverwrittenAttributes(const FileRun& file, std::int64_t attributes) {
    Step(setup_, L"File attributes to set: " + std::to_wstring(attributes));
    (void)files_.SetAttr(file.Target, static_cast<std::uint32_t>(attributes < 0 ? 0 : attributes));
    Step(setup_, files_.GetAttr(file.Target) == (attributes <= 0 ? platform::attr::Normal : attributes)
                     ? L"Attributes set"
                     : L"Attributes NOT set");
}

void Placement::WildcardItem(FileRun& item) {
    std::wstring pattern = item.SourceName;
    const bool recursive = ContainsNoCase(pattern, L"<RECURSIVE>");
    if (recursive) {
        pattern = ReplaceFirstNoCase(pattern, L"<RECURSIVE>", L"");
        Step(setup_, L"Multiple files detected to be copied RECURSIVELY");
    } else {
        Step(setup_, L"Multiple files detected to be copied (non-recursive)");
    }
    std::wstring targetBase = item.TargetName.find(L"*.") != std::wstring::npos ? item.TargetFolder : item.Target;
    while (!targetBase.empty() && targetBase.back() == L'\\') targetBase.pop_back();

    // Folders below the source folder, as paths relative to it ("" is the source folder itself). The search
    // for subfolders lists every entry of each folder; a pattern that matches every name takes its files
    // from those listings instead of listing each folder again.
    std::vector<std::wstring> folders{L""};
    const bool reuseListings = recursive && ListsEveryName(pattern);
    std::vector<std::optional<std::vector<platform::FoundEntry>>> listings;
    if (recursive) {
        Step(setup_, L"Looking for subfolders for recursive copy");
        bool tooMany = false;
        for (std::size_t i = 0; i < folders.size() && !tooMany; ++i) {
            std::vector<platform::FoundEntry> entries;
            const bool listed = static_cast<bool>(files_.ListFolder(item.SourceFolder + folders[i], L"*", entries));
            if (reuseListings && listed) {
                listings.resize(i + 1);
                listings[i] = entries;
            }
            if (!listed) continue;
            for (const auto& entry : entries) {
                if (!(entry.Attributes & platform::attr::Directory)) continue;
                if (folders.size() > kMaxFolders) {
                    tooMany = true;
                    break;
                }
                folders.push_back(folders[i] + L"\\" + entry.Name);
            }
        }
        if (tooMany) {
            // Placing part of a tree and calling it done would be a silent failure.
            ItemError(item, kTooManyFoldersNumber,
                      L"CRITICAL ERROR: More than 30,000 subfolders were found in " + item.SourceFolder +
                          L". This is more than KWB Setup can handle.");
        }
        Step(setup_, L"End looking for subfolders for recursive copy");
        ui::LetMessagesRun(setup_);
    }
    Step(setup_, L"Go through each file and copy one by one");
    if (!files_.FolderExists(item.SourceFolder)) {
        Step(setup_, L"No folders found - skipping");
        folders.clear();
    }

    // The wildcard item spreads the progress steps that are left over its folders.
    const std::size_t remaining = static_cast<std::size_t>(kPlacementProgressSteps - advanced_);
    wildcardTookSteps_ = true;
    const std::size_t step = folders.size() < remaining || remaining == 0 ? 1 : folders.size() / remaining;
    std::size_t spent = 0;

    for (std::size_t i = 0; i < folders.size() && !stopLoop_; ++i) {
        if (i % step == 0 && spent < remaining) {
            ++spent;
            Advance();
        }
        const std::wstring sourceFolder = item.SourceFolder + folders[i];
        const std::wstring targetFolder = targetBase + folders[i];
        if (!files_.FolderExists(targetFolder)) {
            Step(setup_, L"Creating target folder: " + targetFolder);
            MakeTargetFolder(targetFolder, sourceFolder);
        }
        std::vector<platform::FoundEntry> entries;
        if (i < listings.size() && listings[i]) {
            entries = std::move(*listings[i]);
        } else if (!files_.ListFolder(sourceFolder, pattern, entries)) {
            continue;
        }
        CopyFolderAhead(entries, sourceFolder, targetFolder);
        for (const auto& entry : entries) {
            if (entry.Attributes & platform::attr::Directory) continue;
            FileRun file = item;
            file.Source = sourceFolder + L"\\" + entry.Name;
            file.Target = targetFolder + L"\\" + entry.Name;
            file.SourceFolder = sourceFolder;
            file.TargetFolder = targetFolder;
            file.TargetName = entry.Name;
            file.InsideProgramFolder = foundation::IsSameOrBelow(targetFolder, run_.ProgramFolder);
            if (IsDllOrOcx(file.Target))
                DllFile(file, true);
            else
                WildcardPlainFile(file);
            if (stopLoop_) break;
        }
        // A loop that stopped early leaves copies it never took.
        DiscardCopiesAhead();
        logging::CommitLog(setup_);
    }
}

// Queues the copies of the folder's files that the loop will surely make as plain copies to absent targets: in
// a folder this run made, files it has not placed yet, neither DLL/OCX files (whose branch has more to it) nor
// the log, and only while no file is moved in place of a copy and the loop thread sees the file system as the
// process does.
void Placement::CopyFolderAhead(const std::vector<platform::FoundEntry>& entries, const std::wstring& sourceFolder,
                                const std::wstring& targetFolder) {
    if (freshFolders_.count(foundation::Upper(targetFolder)) == 0 || !MayCopyAhead()) return;
    for (const auto& entry : entries) {
        if (entry.Attributes & platform::attr::Directory) continue;
        const std::wstring target = targetFolder + L"\\" + entry.Name;
        if (IsDllOrOcx(target) || placed_.count(foundation::Upper(target)) != 0 ||
            (!setup_.Log.LogPath.empty() && foundation::Upper(target) == foundation::Upper(setup_.Log.LogPath)))
            continue;
        const std::wstring source = sourceFolder + L"\\" + entry.Name;
        ahead_->Submit(target, files_.LongPathForm(source), files_.LongPathForm(target));
    }
}

// The 64-bit file-system view and the user a thread acts for are the loop thread's own: workers of a 32-bit
// engine would see the other view, and none acts in the logged-on user's name. Starts the workers when needed.
bool Placement::MayCopyAhead() {
    if (run_.CopyWorkers < 2 || run_.FileMoveThreshold != 0 || (kEngineIs32Bit && run_.RedirectionOff) ||
        run_.ImpersonationActive)
        return false;
    if (!ahead_) ahead_ = std::make_unique<CopyAhead>(files_.Files(), run_.CopyWorkers);
    return ahead_->Enabled();
}

// An item of its own is copied ahead when its steps surely end in a plain copy to an absent target in a folder
// this run made. An item whose folder is not made yet, or a wildcard item (which copies ahead itself), holds the
// look-ahead until the loop has passed it.
Placement::AheadCheck Placement::CheckItemAhead(const FileItem& item, std::size_t index) {
    const std::wstring target = foundation::Upper(item.TargetPath);
    // Another item for the same target decides by what that one leaves: only the first is looked at.
    if (!targetsAhead_.insert(target).second) return AheadCheck::Skip;
    if (foundation::NameOf(item.SourcePath).find(L"*.") != std::wstring::npos) return AheadCheck::Wait;
    if ((index == 0 && setup_.Items.UninstallerItemReserved && !run_.UninstallerFileName.empty()) ||
        item.AccessBitness == 32 || item.AccessBitness == 64 || item.UpgradeMark == 2 ||
        ContainsNoCase(target, definition::kFolderNotFound) || IsDllOrOcx(target) ||
        ContainsNoCase(target, kSystem64Token) || ContainsNoCase(target, kSystem32Token) ||
        (!run_.SystemFolder.empty() && ContainsNoCase(target, run_.SystemFolder)) ||
        (!run_.FontsFolder.empty() && ContainsNoCase(foundation::FolderOf(target), run_.FontsFolder)) ||
        (!setup_.Log.LogPath.empty() && target == foundation::Upper(setup_.Log.LogPath)) || placed_.count(target) != 0)
        return AheadCheck::Skip;
    return freshFolders_.count(foundation::FolderOf(target)) != 0 ? AheadCheck::Queue : AheadCheck::Wait;
}

void Placement::CopyItemsAhead(std::size_t next) {
    if (itemsAhead_ < next + 1) itemsAhead_ = next + 1;  // the item the loop is at now copies for itself
    const auto& items = setup_.Items.Files;
    if (itemsAhead_ >= items.size() || !MayCopyAhead()) return;
    for (; itemsAhead_ < items.size() && ahead_->Waiting() < kItemsAhead; ++itemsAhead_) {
        const FileItem& item = items[itemsAhead_];
        const AheadCheck check = CheckItemAhead(item, itemsAhead_);
        if (check == AheadCheck::Wait) {
            targetsAhead_.erase(foundation::Upper(item.TargetPath));  // looked at again once its turn is near
            break;
        }
        if (check == AheadCheck::Queue)
            ahead_->Submit(item.TargetPath, files_.LongPathForm(item.SourcePath), files_.LongPathForm(item.TargetPath));
    }
}

void Placement::WildcardPlainFile(FileRun& file) {
    if (!setup_.Log.LogPath.empty() && foundation::Upper(file.Target) == foundation::Upper(setup_.Log.LogPath)) return;
    const bool exists = TargetExists(file.Target);
    const PlainAction action = DecidePlainFile({.TargetExists = exists,
                                                .InsideProgramFolder = file.InsideProgramFolder,
                                                .OverwriteAllowed = overwriteAllowed_,
                                                .IsPatch = isPatch_,
                                                .WildcardFile = true,
                                                .OverwriteMode = file.Item->OverwriteMode});
    std::int64_t attributes = -1;
    switch (action) {
        case PlainAction::Abort:
            Step(setup_, L"File: " + file.Target +
                             L" already exists in program folder and overwriting was disallowed - we're going to abort "
                             L"and bring up message.");
            run_.InstallAborted = true;
            stopLoop_ = true;
            return;
        case PlainAction::Keep:
            Step(setup_, L"File: " + file.Target +
                             L" already exists in the folder. Overwrite mode is not enabled, so this file will not be "
                             L"overwritten. This may possibly lead to unpredictable results for the user.");
            return;
        case PlainAction::ReplaceWithBackup:
            if (isPatch_)
                Step(setup_, L"This is a patch install and file already exists - we're gonna overwrite it.");
            else
                Step(setup_, L"File: " + file.Target +
                                 L" already exists in the folder. Since overwrite mode is enabled or automatically "
                                 L"allowed, we will overwrite the existing file.");
            break;
        default: break;
    }
    const bool replace = action == PlainAction::ReplaceWithBackup;
    switch (ReplacePlainFile(file, replace, true, attributes)) {
        case PlainCopy::Copied: break;
        case PlainCopy::InUse: InstallFontOf(file, true); return;
        case PlainCopy::Ended: return;
    }
    if (replace && isPatch_) {
        Step(setup_,
             L"Since this is a patch install, we're going to set the file attributes to match the overwritten "
             L"file");
        if (file.Item->Attributes == definition::kAttributesUntouched) MatchOverwrittenAttributes(file, attributes);
    }
    InstallFontOf(file, true);
}

void Placement::UninstallerItem(FileRun& file) {
    Step(setup_, L"This is the uninstall file");
    Step(setup_, L"Check to see if uninstall file already exists");
    auto copy = [&] {
        Step(setup_, L"Copy the source Uninstall file to the target");
        placed_.insert(foundation::Upper(file.Target));
        if (!files_.BestFileCopy(file.Source, file.Target, true, false, -1, 0, logging::StepLogger(setup_)))
            Step(setup_, kCopyWarning);
    };
    if (files_.FileExists(file.Target)) {
        Step(setup_, L"Uninstall file already exists");
        Step(setup_, L"Getting version info of the SOURCE Uninstall file");
        FileVersion source, target;
        if (ReadFileVersion(setup_, file.Source, source)) {
            Step(setup_, L"Source version: " + source.Text());
            Step(setup_, L"Getting version info of the already existing Uninstall file");
            if (ReadFileVersion(setup_, file.Target, target)) {
                Step(setup_, L"Target version: " + target.Text());
                std::wstring s = source.Text(), t = target.Text();
                switch (CompareVersions(s, t)) {
                    case VersionOrder::Same: Step(setup_, L"They are the same versions - don't copy this file"); break;
                    case VersionOrder::Older:
                        Step(setup_, L"The source is older than the already existing file - don't copy");
                        break;
                    case VersionOrder::Newer:
                        Step(setup_, L"The source Uninstall file is a greater version than the already existing one");
                        Step(setup_, L"Set file attributes of already existing Uninstall file to normal");
                        (void)files_.SetAttr(file.Target, platform::attr::Normal);
                        Step(setup_, L"Delete the already existing Uninstall file");
                        (void)files_.UniRemoveFile(file.Target);
                        ui::LetMessagesRun(setup_);
                        copy();
                        break;
                }
            }
        }
    } else {
        Step(setup_, L"Uninstall file does not already exist");
        copy();
    }
    ui::LetMessagesRun(setup_);
    if (!files_.FileExists(file.Target)) {
        const std::wstring text =
            L"ERROR: The uninstaller could not be located to be written for the install. The install cannot "
            L"continue. This is potentially a sign that some security software has incorrectly blocked the "
            L"uninstaller - you may wish to try disabling any such software and then trying to install again.";
        run_.MessageText = text + L" When you click OK, Setup will end.";
        Step(setup_, text);
        ui::ShowMessageBox(setup_, {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = text});
        (void)UndoInstall(setup_);
        logging::CloseInstallLogAndCompanions(setup_);
        throw run::StepAborted{exitcode::InstallError};
    }
    Step(setup_, L"Uninstall file processed successfully");
    Step(setup_, L"Removing source uninstall file");
    (void)files_.UniRemoveFile(file.Source);
}

void Placement::EndOfLoop() {
    DiscardCopiesAhead();
    while (advanced_ < kPlacementProgressSteps) Advance();
    CloseBackupIndexes(setup_);
    SwitchRedirectionBack(true);
    if (run_.InstallAborted) {
        run_.MessageText = language::LanguageString(setup_, language::stringid::FilesExist);
        (void)UndoInstall(setup_);
        if (run_.Mode != run::DisplayMode::Passive)
            ui::ShowMessageBox(
                setup_, {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = kFilesExistReason});
        run_.ExitCode = exitcode::FilesExistNoOverwrite;
        return;
    }
    FinishBackupSets(setup_);
}

}  // namespace

void InstallFiles(Setup& setup) {
    Placement placement(setup);
    placement.Run();
}

InstallUndo UndoOfRun(Setup& setup) {
    InstallUndo undo;
    undo.UninstallFileList = setup.Run.UninstallFileList;
    undo.CreatedFolderList = setup.Run.CreatedFolderList;
    undo.ReleaseSharedFile = [&setup](const std::wstring& entry) {
        // "path<64BIT><YESREG>": the count goes down; a file nobody else counts is unregistered and removed.
        size_t tag = entry.find(L'<');
        (void)ReleaseSharedFile(setup, entry.substr(0, tag), ContainsNoCase(entry, L"<64BIT>"),
                                ContainsNoCase(entry, kYesReg));
    };
    undo.ReverseUpgradeStore = setup.ReverseUpgradeStore;
    // Nothing is left for the next restart, and the restore point of an undone install goes.
    undo.ForgetInUseFiles = [&setup] { ForgetInUseFiles(setup); };
    undo.RemoveRestorePoint = [&setup] {
        if (setup.Run.RestorePointSequence == 0) return;
        (void)setup.Platform.restore->Cancel(setup.Run.RestorePointSequence);
        setup.Run.RestorePointSequence = 0;
    };
    return undo;
}

RestoreReport UndoInstall(Setup& setup) { return RestoreReplacedFiles(setup, UndoOfRun(setup)); }

}  // namespace engine
