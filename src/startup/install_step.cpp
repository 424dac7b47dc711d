/*
 * Carries out the install step: it settles the program folder, runs the install pipeline and ends
 * the run with the matching exit code. SettleProgramFolder trims and checks the chosen folder,
 * creates its missing levels and records it in setup.Run. RunUnattendedInstall calls it with the
 * default folder, and the wizard calls it with the user's choice. Refusals differ by mode: the
 * wizard gets false and goes back to its first screen, while unattended runs end.
 * RunUnattendedInstall then runs the pipeline, finishes the log and picks between restart, finish
 * program and plain success. A StepAborted becomes its exit code; any other exception goes to
 * FailUnexpectedly.
 */
#include "startup/install_step.h"

#include <cwchar>
#include <exception>
#include <vector>

#include "engine/file_placement.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "launch/run_at_finish.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "pipeline/install_pipeline.h"
#include "platform/shell.h"
#include "prereq/system_requirements.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "run/ui.h"
#include "startup/program_folder.h"
#include "startup/windows_identification.h"

namespace startup {

using run::DisplayMode;
using run::EndSetup;
using run::Setup;

namespace {

// The program started at the end of a passive or very silent install.
void RunFinishProgram(Setup& setup) { launch::RunAtFinish(setup, setup.Settings.OpenProgram); }

// A folder refusal: the wizard goes back to its first screen, an unattended run ends with the install error.
bool Refuse(Setup& setup, const std::wstring& text, const std::wstring& reason) {
    setup.Run.MessageText = text;
    ui::ShowMessageBox(setup, {.Text = text, .Symbol = ui::Icon::Error, .ReturnReason = reason});
    // Only the wizard gets a value back. In every other mode EndSetup ends the run with the
    // install error.
    if (setup.Run.Mode == DisplayMode::Wizard) return false;
    EndSetup(setup, exitcode::InstallError);
}

// An upgrade that keeps the old version may not put the new one into its folder: the wizard goes back to its
// first screen, unattended runs end with exit code 27.
bool RefuseOldVersionFolder(Setup& setup, const std::wstring& folder) {
    const auto& run = setup.Run;
    // An upgrade is a run in Patch mode whose definition is not itself written as a patch.
    const bool upgrade = run.RunMode == run::InstallType::Patch && run.DefinedType != run::InstallType::Patch;
    if (!upgrade || !setup.Settings.UpgradeLeaveOld || run.OldInstallFolder.empty() ||
        !foundation::EqualsNoCase(folder, run.OldInstallFolder))
        return false;
    std::wstring text;
    // UpgradeFolderMode 1 shows language string 51 with "%1" replaced by the folder. Any other
    // mode shows a fixed message meant for the definition's author.
    if (setup.Settings.UpgradeFolderMode == 1) {
        text = language::LanguageString(setup, 51);
        const size_t at = text.find(L"%1");
        if (at != std::wstring::npos) text.replace(at, 2, folder);
    } else {
        text =
            L"DEVELOPER ERROR: A version already resides in this folder location and is not set to be removed.  You "
            L"must either allow the folder to be changed via the UPGRADEFOLDERMODE setting or allow the old version "
            L"to be removed via the UPGRADELEAVEOLD setting.";
    }
    setup.Run.MessageText = text;
    ui::ShowMessageBox(
        setup, {.Text = text,
                .Symbol = ui::Icon::Error,
                .ReturnReason = L"A version already resides in this folder location. Folder location is: " + folder});
    if (run.Mode == DisplayMode::Wizard) return true;
    EndSetup(setup, exitcode::VersionInChosenFolder);
}

[[noreturn]] void FailFolder(Setup& setup, const std::wstring& text, const std::wstring& reason) {
    setup.Run.MessageText = text;
    ui::ShowMessageBox(setup, {.Text = text, .Symbol = ui::Icon::Error, .ReturnReason = reason});
    EndSetup(setup, exitcode::InstallError);
}

// The folders no product may be installed into as they stand.
std::vector<std::wstring> FoldersOfWindows(Setup& setup) {
    const auto& run = setup.Run;
    return {run.WindowsFolder,
            run.SystemFolder,
            run.SysWow64Folder,
            run.ProgramFilesFolder,
            run::SpecialFolderPath(setup, platform::csidl::ProgramFiles),
            run::SpecialFolderPath(setup, platform::csidl::ProgramFilesX86)};
}

// Makes every missing folder from the first missing ancestor down; false when one could not be made.
bool CreateProgramFolder(Setup& setup, const std::wstring& folder, std::vector<std::wstring>& made) {
    std::vector<std::wstring> missing;
    // Walks up from the folder, collecting each level that does not exist yet. It stops at the
    // first level that exists, or when the last backslash sits within the first three characters.
    // Example: for "C:\\A\\B" with only "C:\\" present, it collects "C:\\A\\B" and then "C:\\A".
    for (std::wstring at = folder; !at.empty() && !setup.Files.FolderExists(at);) {
        missing.push_back(at);
        size_t slash = at.rfind(L'\\');
        if (slash == std::wstring::npos || slash < 3) break;
        at.resize(slash);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        // Levels are created from the top down. A failed create still counts when the folder
        // exists afterwards, and each level made is appended to made.
        if (!setup.Files.UniCreateFolder(*level) && !setup.Files.FolderExists(*level)) return false;
        made.push_back(*level);
    }
    return setup.Files.FolderExists(folder);
}

// "Installing <product>." and "Please wait...", on the passive notice.
void ShowPassiveNotice(Setup& setup) {
    setup.Ui->ShowNotice(InstallingText(setup), InstallingText(setup) + L" " +
                                                    language::LanguageString(setup, language::stringid::PleaseWait));
}

}  // namespace

bool SettleProgramFolder(Setup& setup, FolderChoice& choice) {
    auto& run = setup.Run;
    std::wstring given = foundation::Trim(choice.Chosen);
    // One trailing backslash goes, but not a drive root's: "C:\\" stays what it is, a drive root.
    if (given.size() > 3 && given.back() == L'\\') given.pop_back();
    if (given.empty() || given == L"\\") return Refuse(setup, kNoFolderText, kNoFolderReason);
    if (!prereq::CheckDiskSpace(setup, given)) return false;
    std::wstring folder = FullFolderPath(given);
    // Choosing the Program Files folder itself places the product in a subfolder named by
    // InitialFolder, or else by Name followed by Version.
    if (!folder.empty() && foundation::EqualsNoCase(folder, run.ProgramFilesFolder))
        folder += L"\\" + (!setup.Settings.InitialFolder.empty() ? setup.Settings.InitialFolder
                                                                 : setup.Settings.Name + setup.Settings.Version);
    // A relative folder would be read against another current folder later (by the uninstaller, by an upgrade),
    // and a drive root or a folder of Windows would have the engine's own files scattered there and removed again.
    const ProgramFolderCheck check = CheckProgramFolder(folder.empty() ? given : folder, FoldersOfWindows(setup));
    if (check.Refusal != FolderRefusal::None) {
        const std::wstring text = FolderRefusalText(check.Refusal, given);
        return Refuse(setup, text, text);
    }
    folder = check.Folder;
    if (!setup.Files.FolderExists(folder)) {
        // Only the wizard asks before creating a folder. It does not ask for the default folder or
        // for one the user already agreed to create, and a "no" returns false without a message.
        const bool isDefault = foundation::EqualsNoCase(folder, FullFolderPath(run.DefaultProgramFolder));
        if (run.Mode == DisplayMode::Wizard && !isDefault && !choice.CreateConfirmed && choice.AskCreate &&
            !choice.AskCreate(folder))
            return false;
        std::vector<std::wstring> made;
        // A second attempt is made before the run fails. made collects the levels created by both
        // attempts.
        if (!CreateProgramFolder(setup, folder, made) && !CreateProgramFolder(setup, folder, made))
            FailFolder(setup,
                       L"Error: Could not create the installation folder " + folder +
                           L". Install has been cancelled and will now end.",
                       kFolderNotCreatedReason);
        run.ProgramFolderCreated = true;
        // The created parent levels, but not the program folder itself, are listed deepest first
        // in WizardCreatedFolders.
        for (auto level = made.rbegin(); level != made.rend(); ++level)
            if (!foundation::EqualsNoCase(*level, folder)) run.WizardCreatedFolders.push_back(*level);
    }
    // The old-version check comes last, after the folder may already have been created.
    if (RefuseOldVersionFolder(setup, folder)) return false;
    run.ProgramFolder = folder;
    return true;
}

// Any nonzero Reboot setting asks for a restart, whatever the install itself left.
bool RestartDue(const Setup& setup) { return setup.Settings.Reboot != 0 || setup.Run.RestartNeeded; }

std::wstring InstallingText(Setup& setup) {
    std::wstring installing = language::LanguageString(setup, language::stringid::Installing);
    const size_t at = installing.find(L"%1");
    if (at != std::wstring::npos) installing.replace(at, 2, setup.Settings.Name);
    return installing;
}

void FailUnexpectedly(Setup& setup) {
    auto& run = setup.Run;
    run.MessageText = language::LanguageString(setup, language::stringid::InstallError);
    if (setup.Log.LogHandle != 0) {
        logging::LogCriticalError(setup, 0, L"Unexpected error during the install");
        logging::CloseInstallLog(setup);
    }
    (void)engine::UndoInstall(setup);
    setup.Ui->CloseNotice();
    ui::ShowMessageBox(
        setup, {.Text = run.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = engine::kInstallErrorReason});
    EndSetup(setup, exitcode::InstallError);
}

void RunUnattendedInstall(Setup& setup) {
    auto& run = setup.Run;
    try {
        // An unattended run has only the default folder to offer, and a refusal in these modes
        // ends the run, so the result is not needed.
        FolderChoice choice{run.DefaultProgramFolder};
        (void)SettleProgramFolder(setup, choice);
        if (run.Mode == DisplayMode::Passive) ShowPassiveNotice(setup);
        const bool finished = pipeline::RunInstall(setup);
        setup.Ui->CloseNotice();
        // A pipeline that did not finish ends with EndSetup's default code, before the install log
        // is finished.
        if (!finished) EndSetup(setup);
        logging::FinishInstallLog(setup);
        if (RestartDue(setup)) {
            // /IU or /NORESTART stop the restart itself, but the exit code still reports that a
            // restart is needed.
            if (!setup.HasSwitch(L"/IU") && !setup.HasSwitch(L"/NORESTART")) RestartWindows(setup);
            EndSetup(setup, exitcode::SuccessRestartNeeded);
        }
        // /NOAUTORUN, or an empty OpenProgram setting, skips the finish program.
        if (!setup.Settings.OpenProgram.empty() && !setup.HasSwitch(L"/NOAUTORUN")) RunFinishProgram(setup);
        EndSetup(setup, exitcode::Success);
    } catch (const run::StepAborted& aborted) {
        EndSetup(setup, aborted.ExitCode);
    } catch (const std::exception&) {
        FailUnexpectedly(setup);
    }
}

}  // namespace startup
