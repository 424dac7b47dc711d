/*
 * Starts the end-of-install command in one of five modes. ChooseFinishRunMode(Setup&) gathers this
 * run's facts: switches, the elevation setting, admin state, the Windows major version, the
 * program's manifest level and the UAC switch. It passes them to the pure overload, which picks
 * the mode and flags the settings error. RunAtFinish then does one of three things: it writes the
 * command to a return file for a bootstrapper, starts it as the desktop user or with the kept user
 * token, or starts it directly through RunProgram. A failed desktop-user start falls back to a
 * direct start.
 */
#include "launch/run_at_finish.h"

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "launch/desktop_user.h"
#include "launch/execution_level.h"
#include "launch/launcher.h"
#include "launch/split_command.h"
#include "log/message_box.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace launch {

using run::Setup;

namespace {

constexpr const wchar_t* kSettingsErrorText =
    L"KWBSET.DAT SETTINGS ERROR: You have specified that your install is to be treated as a non-admin install when "
    L"run by an admin, but yet your program to run at the end of install requires elevated admin rights.  If your "
    L"program requires elevated admin rights, then you should not be treating an admin as a non-admin.  Please "
    L"adjust your settings accordingly.";
constexpr const wchar_t* kManualRunText =
    L"There was a problem running the program automatically from the installer. Please just manually run the "
    L"program.";

// One line, 8-bit in the system code page, no byte-order mark, CR LF: what the bootstrapper reads back.
void WriteReturnFile(Setup& setup, const std::wstring& name, const std::wstring& command) {
    // The file goes into the run's temp folder; having no free file number or failing to open the
    // file skips the write without notice.
    const std::wstring path = setup.Run.TempFolder + L"\\" + name;
    foundation::NumberedFile file(setup.Files);
    if (file.Number() == 0) return;
    if (!setup.Files.OpenForOutput(path, file.Number(), foundation::codepage::System, false)) return;
    (void)setup.Files.WriteLine(file.Number(), command, foundation::codepage::System);
}

void RunDirectly(Setup& setup, const std::wstring& command, const SplitCommandResult& split, bool program) {
    LaunchRequest request;
    request.Command = command;
    request.WorkingFolder = split.Folder;
    // Programs open in a normal window and anything else minimized; the start is not waited for
    // and its result is dropped.
    request.ShowMode = program ? platform::show::Normal : platform::show::Minimized;
    request.Method = StartMethod::ShellWithHandle;
    (void)RunProgram(setup, request);
}

}  // namespace

// The order of tests sets the priority: /IBS beats /BS, and both apply only when no elevation is
// needed. For example, /BS with elevation required falls through to the other modes.
FinishRunChoice ChooseFinishRunMode(const FinishRunFacts& facts) {
    FinishRunChoice choice;
    bool needsElevation = facts.NeedsElevation;
    if (facts.UpdateBootstrapperSwitch && !needsElevation) {
        choice.Mode = FinishRunMode::UpdateBootstrapper;
        return choice;
    }
    if (facts.BootstrapperSwitch && !needsElevation) {
        choice.Mode = FinishRunMode::Bootstrapper;
        return choice;
    }
    // Taken before needsElevation may be cleared below, so it reflects the elevation setting
    // itself.
    choice.SettingsError = facts.TreatingAdminAsNonAdmin && needsElevation;
    // In another account as admin, with a program whose manifest does not demand administrator,
    // elevation is dropped. Version 6 and later then use the user token; earlier versions go on
    // with needsElevation false.
    if (facts.UserContext && !facts.ManifestRequiresAdministrator && facts.IsAdmin) {
        needsElevation = false;
        if (facts.WindowsMajor >= 6) {
            choice.Mode = FinishRunMode::UserToken;
            return choice;
        }
    }
    const bool plainAdmin = facts.IsAdmin && !needsElevation;
    const bool adminAsUser = facts.TreatingAdminAsNonAdmin && !needsElevation;
    // A standard user, or an admin whose program still needs elevation, gets Direct, as does any
    // run on version 5 or earlier.
    if ((!plainAdmin && !adminAsUser) || facts.WindowsMajor <= 5) {
        choice.Mode = FinishRunMode::Direct;
        return choice;
    }
    // Left: version 6 or later and a non-elevated admin run; only with UAC on is the desktop user
    // used.
    choice.Mode = facts.UacOn ? FinishRunMode::DesktopUser : FinishRunMode::Direct;
    return choice;
}

FinishRunMode ChooseFinishRunMode(Setup& setup, const std::wstring& command) {
    const auto& run = setup.Run;
    FinishRunFacts facts;
    facts.UpdateBootstrapperSwitch = setup.HasSwitch(L"/IBS");
    facts.BootstrapperSwitch = setup.HasSwitch(L"/BS");
    facts.NeedsElevation = setup.Settings.RequiresElevatedAdmin;
    facts.TreatingAdminAsNonAdmin = run.TreatingAdminAsNonAdmin;
    facts.UserContext = static_cast<bool>(setup.Privilege.UserToken);
    facts.IsAdmin = run.IsAdmin;
    facts.WindowsMajor = run.WindowsMajor;
    // The manifest is read only when a user token exists, the one branch that consults it.
    if (facts.UserContext) {
        const std::wstring program = OpenProgramPath(command);
        facts.ManifestRequiresAdministrator =
            !program.empty() && foundation::EqualsNoCase(ReadExecutionLevel(setup, program), L"requireAdministrator");
    }
    // UAC counts as on only from version 6 onwards and when the switch reads exactly 1.
    facts.UacOn = run.WindowsMajor >= 6 && privilege::UacSwitchSetting(setup) == 1;
    const FinishRunChoice choice = ChooseFinishRunMode(facts);
    // The error box is only a notice; the chosen mode is still returned and run.
    if (choice.SettingsError && run.Mode != run::DisplayMode::VerySilent)
        ui::ShowMessageBox(setup, {.Text = kSettingsErrorText, .Failure = false});
    return choice.Mode;
}

void RunAtFinish(Setup& setup, const std::wstring& command) {
    // A blank or whitespace-only command starts nothing.
    if (foundation::Trim(command).empty()) return;
    const SplitCommandResult split = SplitCommand(command);
    const bool program = IsProgramText(command);
    switch (ChooseFinishRunMode(setup, command)) {
        case FinishRunMode::Bootstrapper: WriteReturnFile(setup, kBootstrapperReturnFile, command); return;
        case FinishRunMode::UpdateBootstrapper: WriteReturnFile(setup, kUpdateBootstrapperReturnFile, command); return;
        case FinishRunMode::DesktopUser: {
            std::vector<platform::SessionProcess> sessionProcesses;
            // When the session processes cannot be listed, or the desktop-user start fails, the
            // command is started directly instead.
            if (setup.Platform.security->SessionProcesses(sessionProcesses) == platform::kOk) {
                bool hide = false;
                const std::wstring line = CommandLineForUser(setup, command, hide);
                if (RunAsDesktopUser(setup, line, hide)) return;
            }
            RunDirectly(setup, command, split, program);
            return;
        }
        case FinishRunMode::UserToken: {
            bool hide = false;
            const std::wstring line = CommandLineForUser(setup, command, hide);
            // A failed user-token start has no fallback; only the wizard display tells the user to
            // run the program by hand.
            if (!RunWithUserToken(setup, line, L"", hide, false) && setup.Run.Mode == run::DisplayMode::Wizard)
                ui::ShowMessageBox(setup, {.Text = kManualRunText, .Failure = false});
            return;
        }
        case FinishRunMode::Direct: RunDirectly(setup, command, split, program); return;
    }
}

}  // namespace launch
