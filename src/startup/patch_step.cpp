/*
 * Works out what the patch form shows and carries out its two buttons. PatchAlreadyInstalled looks
 * for the patch in the registry and in the patched product's record. LoadPatchForm uses that
 * result to either end an unattended run or fill in the form's content. ApplyPatch installs into
 * the old product's folder, shows or skips the success message, and decides whether to restart.
 * Each path out of ApplyPatch and CancelPatch finishes through EndSetup with an exit code, and
 * unexpected exceptions go through FailPatch, which undoes what was placed.
 */
#include "startup/patch_step.h"

#include <chrono>
#include <exception>

#include "engine/file_placement.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "log/install_log.h"
#include "log/message_box.h"
#include "patch/patch_record.h"
#include "pipeline/install_pipeline.h"
#include "privilege/privilege.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "run/ui.h"
#include "startup/install_step.h"
#include "startup/windows_identification.h"
#include "upgrade/recorded_patches.h"

namespace startup {

using run::DisplayMode;
using run::EndSetup;

namespace {

namespace patchstring {
// Ids of the patch form's texts in the language strings, read through Text.
inline constexpr int AlreadyInstalled = 54;
inline constexpr int NothingToPatch = 55;
inline constexpr int Removable = 56;
inline constexpr int NotRemovable = 57;
inline constexpr int ClickNext = 58;  // "Click 'Next' to apply this patch to %1."
inline constexpr int Installed = 59;
inline constexpr int Description = 60;
inline constexpr int RestartNeeded = 47;
}  // namespace patchstring

// The patch's own uninstall entry sits under this key, followed directly by PatchName.
constexpr const wchar_t* kUninstallKeyPrefix = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

std::wstring Text(const Setup& setup, int id) { return language::LanguageString(setup, id); }

// The form's state once the patch turned out to be installed or to have nothing to patch: its reason where
// the description's title stands, and Cancel alone.
void ShowOnlyReason(PatchFormContent& content, const std::wstring& reason) {
    // The reason is shown plain (not underlined) in the title's place, and the info and
    // instruction texts are emptied so that nothing else competes with it.
    content.DescriptionTitle = reason;
    content.DescriptionTitleVisible = true;
    content.DescriptionTitleUnderlined = false;
    content.Info.clear();
    content.Instructions.clear();
    content.OnlyCancel = true;
}

// An error nobody expected while the patch went in: what was placed is undone and the run ends with 23.
[[noreturn]] void FailPatch(Setup& setup) {
    auto& run = setup.Run;
    run.MessageText = Text(setup, language::stringid::InstallError);
    // The log is written to and closed only if it was opened; the undo and the message box still
    // run without it.
    if (setup.Log.LogHandle != 0) {
        logging::LogCriticalError(setup, 0, L"Unexpected error while installing the patch");
        logging::CloseInstallLogAndCompanions(setup);
    }
    (void)engine::UndoInstall(setup);
    // The notice is closed first so that the error box does not appear behind it.
    setup.Ui->CloseNotice();
    ui::ShowMessageBox(
        setup, {.Text = run.MessageText, .Symbol = ui::Icon::Error, .ReturnReason = engine::kInstallErrorReason});
    EndSetup(setup, exitcode::PatchFailed);
}

}  // namespace

// NAME and the version are joined exactly as stored, with no separator added.
std::wstring PatchName(const Setup& setup) { return setup.Settings.Name + setup.Settings.Version; }

bool PatchAlreadyInstalled(Setup& setup) {
    const auto& run = setup.Run;
    const std::wstring key = kUninstallKeyPrefix + PatchName(setup);
    // The all-users entry is checked only for an administrator; the current user's entry is
    // checked in every case.
    if (run.IsAdmin && privilege::RegistryKeyExists(setup, platform::Hive::LocalMachine, key)) return true;
    if (privilege::RegistryKeyExists(setup, platform::Hive::CurrentUser, key)) return true;
    // The record file is consulted only when an old install folder is known and the settings mark
    // the 5.x patch format.
    if (run.OldInstallFolder.empty() || !setup.Settings.Patch5xFormatFlag) return false;
    // The registry key uses the untrimmed name, while the record lookup uses the trimmed one.
    return patch::PatchRecordListsName(setup, run.OldInstallFolder + L"\\" + upgrade::kPatchRecordName,
                                       foundation::Trim(PatchName(setup)));
}

PatchFormContent LoadPatchForm(Setup& setup) {
    const auto& run = setup.Run;
    PatchFormContent content;
    content.Title = PatchName(setup);
    content.DescriptionTitle = Text(setup, patchstring::Description);
    // The already-installed check comes before the missing-target check, so a patch that is
    // installed and has no target reports as installed. Only the very silent run writes a
    // return-error file, and only for this case.
    if (PatchAlreadyInstalled(setup)) {
        if (run.Mode != DisplayMode::Wizard) {
            if (setup.VerySilent())
                run::WriteReturnErrorFile(setup, kPatchAlreadyInstalledReason,
                                          Text(setup, patchstring::AlreadyInstalled));
            EndSetup(setup, exitcode::PatchAlreadyInstalled);
        }
        content.Target = PatchTarget::AlreadyInstalled;
        ShowOnlyReason(content, Text(setup, patchstring::AlreadyInstalled));
        return content;
    }
    // With no old display name there is no product to patch; outside the wizard this ends the run
    // without writing a return-error file.
    if (run.OldDisplayName.empty()) {
        if (run.Mode != DisplayMode::Wizard) EndSetup(setup, exitcode::NothingToPatch);
        content.Target = PatchTarget::NothingToPatch;
        ShowOnlyReason(content, Text(setup, patchstring::NothingToPatch));
        return content;
    }
    const std::wstring removal =
        Text(setup, run.UninstallerFileName.empty() ? patchstring::NotRemovable : patchstring::Removable);
    std::wstring next = Text(setup, patchstring::ClickNext);
    // Only the first %1 is replaced.
    if (const size_t at = next.find(L"%1"); at != std::wstring::npos) next.replace(at, 2, run.OldDisplayName);
    // If patch info is given, it takes the info area and the removal and Next texts move to the
    // instructions. Otherwise the description title is hidden and those texts fill the info area.
    if (!foundation::Trim(setup.Settings.PatchInfo).empty()) {
        content.Info = setup.Settings.PatchInfo;
        content.Instructions = removal + L" " + next;
    } else {
        content.DescriptionTitleVisible = false;
        content.Info = removal + L" " + next;
    }
    return content;
}

// For example, 1000 ms gives a 4000 ms pause, 2000 gives 3000, and 3000 or more gives none. A
// skipped pause always gives 0.
std::uint32_t PostInstallPauseMs(std::uint32_t installMs, bool skipPause) {
    if (skipPause || installMs >= 3000) return 0;
    return installMs < 1500 ? 4000 : 3000;
}

void ApplyPatch(Setup& setup) {
    auto& run = setup.Run;
    try {
        // The install runs in the patched product's folder rather than a folder chosen on a form.
        run.ProgramFolder = run.OldInstallFolder;
        // The install notice skips its pause when it has no animation to show; a very silent run shows none.
        const bool skipPause = setup.VerySilent() || run.AnimationOff;
        if (!setup.VerySilent())
            setup.Ui->ShowNotice(InstallingText(setup),
                                 InstallingText(setup) + L" " + Text(setup, language::stringid::PleaseWait));
        // Messages are pumped once so the notice can paint before the install, which blocks,
        // begins.
        setup.Ui->PumpMessages();
        const auto started = std::chrono::steady_clock::now();
        const bool finished = pipeline::RunInstall(setup);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (!finished) {
            setup.Ui->CloseNotice();
            EndSetup(setup);
        }
        // The pause is based only on the time RunInstall took, measured before the notice closed.
        setup.Ui->Pause(PostInstallPauseMs(static_cast<std::uint32_t>(took.count()), skipPause));
        setup.Ui->CloseNotice();
        logging::CloseInstallLogAndCompanions(setup);
        logging::FinishInstallLog(setup);

        const bool restart = RestartDue(setup);
        std::wstring message = Text(setup, patchstring::Installed);
        if (restart) {
            message += L"\r\n" + Text(setup, patchstring::RestartNeeded);
            // This flag is set before the message box and cleared after it, so it lasts only while
            // the success message is up.
            run.MessageOffersRestart = true;
        }
        bool restartPending = false;
        if (run.Mode == DisplayMode::Wizard) {
            // With the restart offered, the box itself restarts Windows unless the user declines.
            ui::ShowMessageBox(setup, {.Text = message, .Failure = false});
        } else if (restart) {
            // With either switch, the needed restart is left to the caller and reported through
            // the restart-needed exit code instead of happening here.
            if (setup.HasSwitch(L"/IU") || setup.HasSwitch(L"/NORESTART"))
                restartPending = true;
            else
                RestartWindows(setup);
        }
        run.MessageOffersRestart = false;
        EndSetup(setup, restartPending ? exitcode::SuccessRestartNeeded : exitcode::Success);
    } catch (const run::StepAborted& aborted) {
        setup.Ui->CloseNotice();
        EndSetup(setup, aborted.ExitCode);
    } catch (const std::exception&) {
        FailPatch(setup);
    }
}

void CancelPatch(Setup& setup) {
    // The log is discarded because nothing was installed.
    logging::DiscardInstallLog(setup);
    EndSetup(setup, exitcode::Cancelled);
}

void RunUnattendedPatch(Setup& setup) {
    (void)LoadPatchForm(setup);
    ApplyPatch(setup);
}

}  // namespace startup
