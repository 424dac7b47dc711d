/*
 * Runs a complete install as one fixed sequence of phases: RunInstall builds a Pipeline over the
 * Setup and calls Run, which steps through the phases in order. The phases pass results to one
 * another only through the shared RunState and item lists, for example the staged uninstaller
 * path, the restore point sequence, the progress-advance count and the cancel flag. A phase that
 * cannot go on ends setup through run::EndSetup, while an aborted file copy makes Run return
 * false. On 64-bit installs, file system redirection is switched off and on around particular
 * phases, so moving a phase can change which system folder it sees.
 */
#include "pipeline/install_pipeline.h"

#include "definition/folder_tokens.h"
#include "engine/file_placement.h"
#include "engine/in_use.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/execution_level.h"
#include "launch/run_program_items.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "patch/patch_record.h"
#include "patch/product_definition.h"
#include "prereq/missing_requirements.h"
#include "privilege/privilege.h"
#include "processes/conflicting_processes.h"
#include "run/control_files.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/progress.h"
#include "run/setup.h"
#include "shortcuts/links.h"
#include "shortcuts/no_uac.h"
#include "sysconfig/account_rights.h"
#include "sysconfig/file_associations.h"
#include "sysconfig/office_access.h"
#include "sysconfig/permissions.h"
#include "sysconfig/registry_statements.h"
#include "sysconfig/uninstall_entry.h"
#include "tasks/task_phases.h"
#include "uninstall/uninstall_definition.h"
#include "upgrade/old_version_removal.h"
#include "upgrade/upgrade_store.h"

namespace pipeline {

using engine::InstallFiles;
using engine::kEngineCopyName;
using launch::OpenProgramPath;
using launch::ReadExecutionLevel;

using run::RunState;
using run::Setup;

// The item is appended after all existing ones, so an item kept at index 0 for the uninstaller
// stays first.
void AddInstallItem(Setup& setup, const std::wstring& source, const std::wstring& target) {
    definition::FileItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    item.ErrorMode = 0;
    item.OverwriteMode = 0;
    item.RegisterMode = definition::register_mode::Default;
    setup.Items.Files.push_back(item);
}

FileMoveChoice ChooseFileMoveMode(bool viaExeDistribution, std::int16_t n) {
    // Outside an exe distribution every file is copied, whatever the setting.
    if (!viaExeDistribution) return {0, 0, L"File installation mode: Copy"};
    const std::int64_t megabyte = 1024 * 1024;
    // Example: n = 5 gives mode 5 with a threshold of 5 × 1048576 = 5242880 bytes. n = 1 gives
    // mode 1 with a threshold of 1, logged as a move for all files. The product is worked out in
    // 64 bits, so even the largest 16-bit n cannot overflow.
    switch (n) {
        case 0: return {n, 0, L"File installation mode: Copy"};
        case 1: return {n, 1, L"File installation mode: Attempt move for all files"};
        case 30: return {n, 30 * megabyte, L"File installation mode: Attempt move for larger files, otherwise copy"};
        default:
            return {
                n, n * megabyte,
                L"File installation mode: Attempt move for files over " + std::to_wstring(n) + L"MB, otherwise copy"};
    }
}

bool RestorePointWanted(const Setup& setup) {
    // Later lines override earlier ones: the setting first, then /SRN or the builder key turn it
    // off, then /SRY or a request turn it on. With both /SRN and /SRY the result is on.
    bool wanted = !setup.Settings.NoSystemRestore;
    if (setup.HasSwitch(L"/SRN") || setup.Run.BuilderKeyPresent) wanted = false;
    if (setup.HasSwitch(L"/SRY") || setup.Run.RestorePointRequested) wanted = true;
    const auto& run = setup.Run;
    // Windows versions before 5.1 never get a restore point, whatever was asked.
    if (run.WindowsMajor < 5 || (run.WindowsMajor == 5 && run.WindowsMinor == 0)) wanted = false;
    return wanted;
}

using logging::Blank;
using logging::Step;

namespace {

class Pipeline {
public:
    explicit Pipeline(Setup& setup)
        : setup_(setup),
          run_(setup.Run),
          isPatch_(setup.Run.RunMode == run::InstallType::Patch && setup.Run.DefinedType == run::InstallType::Patch),
          isUpgrade_(setup.Run.RunMode == run::InstallType::Patch && setup.Run.DefinedType != run::InstallType::Patch),
          mode64_(setup.Settings.InstallAs64Bit && setup.Run.Is64BitWindows) {}

    bool Run();

private:
    void Begin();
    void FileInstallationMode();
    void InsertProgramPath();
    void ListNoUninstallFiles();
    void DisableRedirection(const wchar_t* beginLine);
    void EnableRedirection();
    void RestorePoint();
    void StageUninstaller();
    void AddEngineFiles();
    bool CopyFiles();
    void Registry();
    void AddRemovePrograms();
    void OpenProgramExecutionLevel();
    void WriteUninstallInformation();
    void ProtectControlFiles();
    void FinishRestorePoint();
    void Windows8RestoreNote();
    void End();

    // Phases whose work belongs to modules this engine does not have yet: each keeps its place (and its
    // fixed lines, where the phase always runs) so the log shows the order an install follows.
    void FileAssociationsToStatements() { sysconfig::AddFileAssociationStatements(setup_); }
    void ConflictingProcesses();
    void PrerequisiteInstalls() { prereq::RunPreinstallPrerequisites(setup_); }
    void AccessFolder();
    void OfficeAndAccessSettings() { sysconfig::AddOfficeAndAccessStatements(setup_); }
    void Privileges();
    void Shortcuts();
    void Permissions();
    void RunPrograms();
    void SpecialPatchProcessing();

    void Advance() { ui::UpdateProgBar(setup_); }

    Setup& setup_;
    RunState& run_;
    const bool isPatch_;
    const bool isUpgrade_;
    const bool mode64_;
    // Remembers RestorePoint's decision so that FinishRestorePoint only finalizes what was begun.
    bool restorePointDecided_ = false;
};

bool Pipeline::Run() {
    Begin();
    FileAssociationsToStatements();
    FileInstallationMode();
    InsertProgramPath();
    if (isUpgrade_) {
        Step(setup_, L"Insert old version/new version paths into the upgrade files if not specified");
        upgrade::CompleteUpgradePaths(setup_);
        Blank(setup_);
    }
    ListNoUninstallFiles();
    // Redirection is off for the conflicting-process check and back on for the restore point. It
    // is then turned off again until CopyFiles re-enables it after placing the files.
    if (mode64_) DisableRedirection(L"DISABLE 64-BIT File Redirection");
    ConflictingProcesses();
    if (mode64_) EnableRedirection();
    RestorePoint();
    if (mode64_) DisableRedirection(L"DISABLE 64-BIT File Redirection");
    Advance();
    PrerequisiteInstalls();
    AccessFolder();
    // Staging points item 0 at the staged uninstaller, so it must come before the files are
    // copied.
    StageUninstaller();
    const std::uint32_t advancesBefore = run_.ProgressAdvances;
    if (isUpgrade_) upgrade::RunPreinstallUpgrade(setup_);
    // The upgrade phase advances the bar after preparing its files, and once more while the old uninstaller
    // runs: the two advances of this stretch are not made twice.
    const std::uint32_t upgradeAdvances = run_.ProgressAdvances - advancesBefore;
    // Example: an upgrade that advanced twice gets no extra advance here; one advance gets only
    // the second; a non-upgrade gets both.
    if (upgradeAdvances < 1) Advance();
    AddEngineFiles();
    OfficeAndAccessSettings();
    if (upgradeAdvances < 2) Advance();
    if (!CopyFiles()) return false;
    Advance();
    if (isUpgrade_) upgrade::RunPostcopyUpgrade(setup_);
    (void)uninstall::ChooseUninstallDefinitionPath(setup_);
    if (isPatch_) SpecialPatchProcessing();
    Advance();
    // Cancelling stays blocked from here until WriteUninstallInformation allows it again.
    run_.CancelAllowed = false;
    Privileges();
    if (isPatch_ && !run_.UninstallerFileName.empty()) shortcuts::AddUninstallUpdateLink(setup_);
    if (setup_.Settings.InstallIntermediary) (void)shortcuts::ExtractIntermediary(setup_);
    // The tasks are worked out before task processing runs, and are then used to redirect links
    // before the links phase creates them.
    const std::vector<shortcuts::NoUacTask> noUacTasks = shortcuts::MakeNoUacTasks(setup_);
    tasks::ProcessCreateDeleteTasks(setup_);
    shortcuts::RedirectNoUacLinks(setup_, noUacTasks);
    Shortcuts();
    Registry();
    Permissions();
    engine::ScheduleInUseFolderRemoval(setup_);
    AddRemovePrograms();
    OpenProgramExecutionLevel();
    WriteUninstallInformation();
    ProtectControlFiles();
    tasks::ProcessRunTasks(setup_);
    RunPrograms();
    // Patches are recorded only once the run programs have been processed, near the very end.
    patch::RecordInstalledPatches(setup_);
    FinishRestorePoint();
    End();
    return true;
}

// Elevated code trusts these files later: the uninstall definition and the uninstaller (run from the list of
// installed programs) and the engine copy the uninstaller starts.
void Pipeline::ProtectControlFiles() {
    // One that holds a password is closed to every user already.
    if (!run_.UninstallDefinitionHoldsPassword) run::ProtectControlFile(setup_, run_.UninstallDefinitionPath);
    run::ProtectControlFile(setup_, run_.InstalledUninstallerPath);
    // The engine copy that AddEngineFiles placed in the program folder.
    run::ProtectControlFile(setup_, run_.ProgramFolder + L"\\" + kEngineCopyName);
}

void Pipeline::Begin() {
    // Resets the state a cancel or a later phase reads, so values left from an earlier run are not
    // used.
    run_.InstallRunning = true;
    run_.CancelAllowed = true;
    run_.UninstallDefinitionWritten = false;
    run_.CreatedFolderList.clear();
    // A log already open is reused; a new one is created and given its header only when none
    // exists.
    if (setup_.Log.LogHandle == 0) {
        // A log that cannot be created ends setup at once.
        if (!logging::CreateInstallLog(setup_)) EndWithoutInstallLog(setup_);
        logging::WriteLogHeader(setup_, logging::HeaderForm::Full);
    }
    if (!run_.UnknownGuiType.empty()) {
        Step(setup_, L"Unknown GUITYPE value: " + run_.UnknownGuiType + L" - using AUTO");
    }
}

void Pipeline::FileInstallationMode() {
    const FileMoveChoice choice = ChooseFileMoveMode(run_.ViaExeDistribution, setup_.Settings.AllowInstallFileMoves);
    run_.FileMoveMode = choice.Mode;
    run_.FileMoveThreshold = choice.Threshold;
    Step(setup_, choice.Text);
}

void Pipeline::InsertProgramPath() {
    Step(setup_, L"BEGIN inserting the user chosen program path into the KWBset.dat file");
    foundation::Result expanded =
        definition::ExpandInstallTimeTokens(setup_, definition::InstallTokenGroup::ProgramFolders,
                                            {run_.ProgramFolder, isUpgrade_ ? run_.OldInstallFolder : L"", L"", L""});
    // A failed expansion ends setup with a programpaths error.
    if (!expanded) EndWithProgramPathsError(setup_, expanded.SystemError, expanded.Description);
    Step(setup_, L"END inserting the user chosen program path into the KWBset.dat file");
    Blank(setup_);
}

void Pipeline::ListNoUninstallFiles() {
    // With nothing kept back, neither the warning nor a blank line is logged.
    if (setup_.Items.KeepFiles.empty()) return;
    Step(setup_,
         L"WARNING: The following files listed below were specified by the creator of this installer to NOT "
         L"be uninstalled and will not be added to be uninstalled:");
    for (const auto& entry : setup_.Items.KeepFiles) Step(setup_, L"NOUNINSTALL: " + entry);
    Blank(setup_);
}

void Pipeline::DisableRedirection(const wchar_t* beginLine) {
    Step(setup_, beginLine);
    // A failure is logged but does not stop the install.
    if (privilege::DisableRedirection(setup_))
        Step(setup_, L"64-BIT File Redirection disabled");
    else
        Step(setup_, L"ERROR: Redirection NOT disabled - this is going to be a serious problem...");
}

void Pipeline::EnableRedirection() {
    Step(setup_, L"RE-ENABLE 64-BIT File Redirection");
    if (privilege::RevertRedirection(setup_))
        Step(setup_, L"64-BIT File Redirection re-enabled");
    else
        Step(setup_, L"ERROR: Redirection NOT re-enabled - this could cause problems...");
}

void Pipeline::RestorePoint() {
    // Remembered for FinishRestorePoint, which does nothing when no point was wanted.
    restorePointDecided_ = RestorePointWanted(setup_);
    if (!restorePointDecided_) {
        Step(setup_, L"Restore Point not created for this install.");
        return;
    }
    // Name "App" and version "2.0" give "Installed App2.0", with no space between them.
    const std::wstring description = L"Installed " + setup_.Settings.Name + setup_.Settings.Version;
    Step(setup_, L"Create Restore Point: " + description);
    const bool wizard = run_.Mode == run::DisplayMode::Wizard;
    // The wait display is shown only in wizard mode and is hidden again on both outcomes.
    if (wizard) setup_.Ui->ShowRestorePointWait(true);
    platform::RestorePointResult opened;
    // A new point is begun only when no sequence is held from earlier.
    if (run_.RestorePointSequence == 0) opened = setup_.Platform.restore->Begin(description);
    if (opened.Succeeded) {
        run_.RestorePointSequence = static_cast<std::int32_t>(opened.Sequence);
        Step(setup_, L"Restore Point created successfully");
        Windows8RestoreNote();
    } else {
        Step(setup_, L"Restore Point creation failed (okay for non-Admins)");
    }
    if (wizard) setup_.Ui->ShowRestorePointWait(false);
}

// Windows 8 and later skip a restore point when another was made within a day, and still report success.
void Pipeline::Windows8RestoreNote() {
    // Version 6.2 or above: 6.1 logs no note, while 6.2 and 10.0 do.
    if (run_.WindowsMajor > 6 || (run_.WindowsMajor == 6 && run_.WindowsMinor >= 2))
        Step(setup_,
             L"Note: On Windows 8 or greater OS's, a restore point might not actually have been created "
             L"despite what it says above if a restore point had already been created on the system within "
             L"the previous 24 hours. This is 'by design' functionality of these OS's.");
}

void Pipeline::FinishRestorePoint() {
    if (!restorePointDecided_) return;
    Step(setup_, L"Finalize Restore Point: " + setup_.Settings.Name + setup_.Settings.Version + L" Install");
    platform::RestorePointResult closed;
    // The point is ended only when a sequence was kept. The sequence is then cleared on either
    // outcome, so a later RestorePoint begins a new one.
    if (run_.RestorePointSequence != 0) closed = setup_.Platform.restore->End(run_.RestorePointSequence);
    run_.RestorePointSequence = 0;
    if (closed.Succeeded) {
        Step(setup_, L"Restore Point finalization succeeded");
        Windows8RestoreNote();
    } else {
        Step(setup_, L"Restore Point finalization failed (okay for non-Admins)");
    }
    Blank(setup_);
}

void Pipeline::AccessFolder() {
    if (!run_.AccessNeeded) return;
    // Access is located again only when the usual way left the folder empty.
    if (run_.AccessFolder.empty()) {
        Blank(setup_);
        Step(setup_, L"The Access folder was not obtained in std way, trying again");
        sysconfig::LocateAccess(setup_);
    }
    Blank(setup_);
    Step(setup_, L"Access folder to use for install: " + run_.AccessFolder);
    Step(setup_, L"Access bits to use for install: " + run_.AccessBits);
    Step(setup_, L"BEGIN inserting the Access path into the KWBset.dat file");
    foundation::Result expanded = definition::ExpandInstallTimeTokens(setup_, definition::InstallTokenGroup::Access,
                                                                      {L"", L"", run_.AccessFolder, run_.AccessBits});
    if (!expanded) EndWithProgramPathsError(setup_, expanded.SystemError, expanded.Description);
    Step(setup_, L"END inserting the Access path into the KWBset.dat file");
    Blank(setup_);
}

void Pipeline::StageUninstaller() {
    // Without an uninstaller name nothing is staged, and the installed uninstaller path is left as
    // it was.
    if (run_.UninstallerFileName.empty()) return;
    // A patch brings the product's own uninstaller up to date rather than adding one of its own.
    if (isPatch_ && !run_.OldUninstallerPath.empty())
        run_.UninstallerFileName = foundation::NameOf(run_.OldUninstallerPath);
    auto& files = setup_.Files;
    // The staged copy is named from the prefix and the final file name, inside the temp folder.
    run_.StagedUninstallerPath = run_.TempFolder + L"\\" + run::kStagedUninstallerPrefix + run_.UninstallerFileName;
    const std::wstring& staged = run_.StagedUninstallerPath;
    auto removeStaged = [&] {
        if (!files.FileExists(staged)) return;
        (void)files.SetAttr(staged, platform::attr::Normal);
        (void)files.UniRemoveFile(staged);
        ui::LetMessagesRun(setup_);
    };
    // Only a file this run wrote is installed as the uninstaller, never one that was there already.
    bool ours = false;
    const std::wstring testCopy = run_.DistributionFolder + L"\\KWBUninstaller.exe";
    if (files.FileExists(testCopy)) {
        Step(setup_,
             L"Uninstaller TEST mode - using KWBUninstaller.exe in current path instead of extracting from "
             L"resource");
        removeStaged();
        // The copy counts only if it succeeds and its length matches the source.
        ours = files.FileCopyU(testCopy, staged, false) && files.FileLength(staged) == files.FileLength(testCopy);
    } else {
        Step(setup_, L"Extract the uninstall program and temporarily place in user's temp folder");
        auto bytes = setup_.Platform.resources->ReadOwn(kUninstallerResourceType, kUninstallerResourceId);
        removeStaged();
        if (bytes && !bytes->empty()) {
            foundation::NumberedFile output(files);
            const int number = output.Number();
            bool written = number != 0 && files.OpenForBinaryOutput(staged, number) &&
                           files.WriteBytes(
                               number, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) &&
                           files.Flush(number);
            // The file is closed before the check below, so a partial file can be deleted.
            output.Close();
            // A partly written program must not be installed as the uninstaller.
            if (!written) (void)files.UniRemoveFile(staged);
            ours = written;
        }
    }
    run_.InstalledUninstallerPath = run_.ProgramFolder + L"\\" + run_.UninstallerFileName;
    // Item 0 is redirected only when it was reserved for the uninstaller and the list is not
    // empty.
    if (setup_.Items.UninstallerItemReserved && !setup_.Items.Files.empty()) {
        setup_.Items.Files[0].SourcePath = staged;
        setup_.Items.Files[0].TargetPath = run_.InstalledUninstallerPath;
    }
    // Anything else, such as a missing resource, a failed write or a short copy, ends setup with
    // an install error after a message.
    if (ours && files.FileExists(staged)) return;
    run_.MessageText = std::wstring(kUninstallerMissingText) + L" When you click OK, Setup will end.";
    Step(setup_, kUninstallerMissingText);
    ui::ShowMessageBox(setup_,
                       {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = kUninstallerMissingText});
    logging::CloseInstallLogAndCompanions(setup_);
    run::EndSetup(setup_, exitcode::InstallError);
}

void Pipeline::AddEngineFiles() {
    auto& files = setup_.Files;
    if (!isPatch_ && !setup_.Settings.NoWriteKwbFiles) {
        const std::wstring target = run_.ProgramFolder + L"\\" + kEngineCopyName;
        bool added = false;
        // Each candidate over the size limit is added, and all of them have the same target.
        for (const wchar_t* name : {L"Setup.exe", L"ZSet1.exe", L"ZSet2.exe", L"SetupProgram.exe"}) {
            const std::wstring path = run_.DistributionFolder + L"\\" + name;
            const std::int64_t size = files.FileLength(path);
            // Sizes in kilobytes; exactly 200 is not enough.
            if (size > 200 * 1024) {
                AddInstallItem(setup_, path, target);
                added = true;
            }
        }
        // The redirected engine folder is tried only when no distribution file qualified.
        if (!added && !run_.RedirectedEngineFolder.empty()) {
            const std::wstring engine = run_.RedirectedEngineFolder + L"\\Setup.exe";
            if (files.FileLength(engine) > 200 * 1024) AddInstallItem(setup_, engine, target);
        }
    }
    // The update module the distribution carries (never a file found in the shared temporary folder).
    const std::wstring& module = run_.UpdateModulePath;
    // The module is skipped under /PS or when the product does not install it.
    if (!module.empty() && files.FileExists(module) && !setup_.HasSwitch(L"/PS") && setup_.Settings.InstallIu) {
        Step(setup_, L"Internet Update Module was detected and has been added to be installed");
        Blank(setup_);
        AddInstallItem(setup_, module, run_.ProgramFolder + L"\\KWBInternetUpdater.exe");
    }
}

// False when placement aborted the install: the pipeline then stops here.
bool Pipeline::CopyFiles() {
    Step(setup_, L"BEGIN Copying Files");
    InstallFiles(setup_);
    // The registry view is chosen only after placement, and redirection is switched back on before
    // anything else runs.
    run::SelectRegistryView(setup_);
    if (mode64_) EnableRedirection();
    ui::LetMessagesRun(setup_);
    // An abort clears its flag, closes the log (and discards it in wizard mode), and deletes the
    // staged uninstaller.
    if (run_.InstallAborted) {
        run_.InstallAborted = false;
        logging::CloseInstallLogAndCompanions(setup_);
        if (run_.Mode == run::DisplayMode::Wizard) logging::DiscardInstallLog(setup_);
        if (!run_.StagedUninstallerPath.empty()) {
            (void)setup_.Files.SetAttr(run_.StagedUninstallerPath, platform::attr::Normal);
            (void)setup_.Files.UniRemoveFile(run_.StagedUninstallerPath);
        }
        run_.InstallRunning = false;
        return false;
    }
    Step(setup_, L"END Copying Files");
    Blank(setup_);
    // Redirection stays on from here: later phases load libraries, create COM objects and start programs,
    // which must see the system folder of the engine's own bitness.
    run_.DefinitionLines.clear();
    // Releases the definition lines' memory: no phase after copying can read them.
    run_.DefinitionLines.shrink_to_fit();
    return true;
}

void Pipeline::Privileges() { sysconfig::ApplyRightsChanges(setup_); }

void Pipeline::Shortcuts() {
    Step(setup_, L"BEGIN Processing Links");
    shortcuts::CreateLinks(setup_);
    Blank(setup_);
    Step(setup_, L"END Processing Links");
    Blank(setup_);
    ui::LetMessagesRun(setup_);
}

void Pipeline::Registry() { sysconfig::ProcessRegistryPhase(setup_); }

void Pipeline::Permissions() { sysconfig::ApplyAclItems(setup_); }

void Pipeline::AddRemovePrograms() {
    Step(setup_, L"BEGIN Putting Uninstall info in Add/Remove Programs");
    sysconfig::WriteUninstallEntry(setup_);
    Step(setup_, L"END Putting Uninstall info in Add/Remove Programs");
    Blank(setup_);
}

void Pipeline::OpenProgramExecutionLevel() {
    Step(setup_, L"BEGIN OpenProgram requestedExecutionLevel Processing");
    std::wstring level;
    // The level is read only when an open program is named; otherwise it stays empty and the
    // warning below is logged.
    if (!setup_.Settings.OpenProgram.empty())
        level = ReadExecutionLevel(setup_, OpenProgramPath(setup_.Settings.OpenProgram));
    bool turnedOn = false;
    // The match ignores case. Elevation is switched on only when it was not already required, so
    // turnedOn marks a change made here.
    if (!setup_.Settings.RequiresElevatedAdmin && (foundation::EqualsNoCase(level, L"requireAdministrator") ||
                                                   foundation::EqualsNoCase(level, L"highestAvailable"))) {
        setup_.Settings.RequiresElevatedAdmin = true;
        turnedOn = true;
    }
    if (!level.empty()) {
        Step(setup_, L"OpenProgram's detected requestedExecutionLevel: " + level);
    } else {
        Step(setup_, L"OpenProgram's detected requestedExecutionLevel: None detected");
        Blank(setup_);
        Step(setup_,
             L"WARNING: The lack of a requestedExecutionLevel in a manifest signifies that your program may "
             L"not be fully Windows Vista/7 aware and thus may not operate as expected on Vista/7 (or greater "
             L"OS). It should install fine, but you may want to make sure your program operates as you expect "
             L"it to on these OS's.");
        Blank(setup_);
    }
    if (turnedOn)
        Step(setup_,
             L"Because the requestedExecutionLevel specifies needing admin or highestavailable, the program has "
             L"been changed to be run as an elevated admin");
    Step(setup_, L"END OpenProgram requestedExecutionLevel Processing");
    Blank(setup_);
}

void Pipeline::WriteUninstallInformation() {
    bool written = false;
    // Skipped only when there is no uninstaller and writing these files is turned off; written
    // then stays false.
    if (!run_.UninstallerFileName.empty() || !setup_.Settings.NoWriteKwbFiles)
        written = uninstall::WriteUninstallDefinition(setup_);
    Advance();
    // Cancelling is allowed again now that the definition step is over.
    run_.CancelAllowed = true;
    // A definition that could not be written cannot drive an uninstall: a cancel restores the backups instead.
    run_.UninstallDefinitionWritten = written;
}

void Pipeline::ConflictingProcesses() {
    // Continue is the only outcome that lets the install go on.
    switch (processes::CloseConflictingProcesses(setup_)) {
        case processes::ConflictOutcome::Continue: return;
        case processes::ConflictOutcome::NotEnded:
            // The reason is written to the return error file before the log is closed.
            run::WriteReturnErrorFile(setup_, processes::kNotEndedReason, L"");
            logging::CloseInstallLogAndCompanions(setup_);
            run::EndSetup(setup_, exitcode::ConflictingPrograms);
        case processes::ConflictOutcome::DeclinedInSameFolder:
            run_.MessageText = processes::kDeclinedInSameFolderText;
            ui::ShowMessageBox(setup_, {.Text = run_.MessageText, .Failure = false});
            logging::CloseInstallLogAndCompanions(setup_);
            run::EndSetup(setup_, exitcode::ConflictingPrograms);
    }
}

// The product's uninstall definition learns to uninstall the patch first. Without that the patch could not be
// removed with its product, so a failure undoes the install.
void Pipeline::SpecialPatchProcessing() {
    Step(setup_, L"BEGIN Special Patch Processing");
    // OldDefinitionPath is the product's definition, which gets the patch's run line.
    const foundation::Result added = patch::AddPatchUninstallToProduct(setup_, run_.OldDefinitionPath);
    if (!added) {
        logging::LogCriticalError(setup_, added.SystemError, added.Description);
        logging::CloseInstallLogAndCompanions(setup_);
        (void)engine::UndoInstall(setup_);
        run_.MessageText = language::LanguageString(setup_, language::stringid::InstallError);
        // Very silent runs get the return error file instead of a message box.
        if (setup_.VerySilent())
            run::WriteReturnErrorFile(setup_, kPatchDefinitionReason, L"");
        else
            ui::ShowMessageBox(setup_, {.Text = run_.MessageText, .Symbol = ui::Icon::Error, .Failure = false});
        run::EndSetup(setup_, exitcode::PatchDefinitionChangeFailed);
    }
    Step(setup_, L"END Special Patch Processing");
    Blank(setup_);
}

void Pipeline::RunPrograms() {
    Step(setup_, L"BEGIN Processing Run Program items");
    launch::RunProgramItems(setup_);
    Step(setup_, L"END Processing Run Program items");
    Blank(setup_);
}

void Pipeline::End() {
    Step(setup_, L"END Program Installation");
    Blank(setup_);
    (void)logging::LogLine(setup_, L"**PROGRAM INSTALLATION COMPLETE!**");
    // The shell is told about association changes only when the setting asks for it.
    if (setup_.Settings.ForceShellUpdate) setup_.Platform.shell->NotifyAssociationsChanged();
    Advance();
    // Cleared last, after the final progress advance.
    run_.InstallRunning = false;
}

}  // namespace

bool RunInstall(Setup& setup) {
    Pipeline pipeline(setup);
    return pipeline.Run();
}

void EndWithoutInstallLog(Setup& setup) {
    // The message box comes first; a very silent run also gets the return error file.
    ui::ShowMessageBox(setup, {.Text = logging::kLogNotCreatedText, .Failure = false});
    if (setup.VerySilent()) run::WriteReturnErrorFile(setup, logging::kLogNotCreatedReason, L"");
    run::EndSetup(setup, exitcode::LogNotCreated);
}

void EndWithProgramPathsError(Setup& setup, std::uint32_t number, const std::wstring& description) {
    logging::LogCriticalError(setup, number, description);
    // Only the install log is closed here, not its companion files.
    logging::CloseInstallLog(setup);
    ui::ShowMessageBox(setup, {.Text = L"Setup error: An error occurred while working with the folders on your "
                                       L"computer (programpaths error). Setup has been aborted.",
                               .ReturnReason = L"An error occurred while working with the folders on your computer "
                                               L"(programpaths error)."});
    run::EndSetup(setup, exitcode::ProgramPathsError);
}

}  // namespace pipeline
