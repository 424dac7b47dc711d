/*
 * Starts an earlier version's uninstaller and reports whether it started, its exit code, or why it
 * was refused. RunOldUninstaller first checks the uninstaller with IsOwnUninstaller and refuses a
 * per-user entry when the engine is admin without a user token. A per-user entry with a token runs
 * through RunWithUserToken, which creates the process under that token and waits for it. Every
 * other case goes through launch::RunProgram with waiting on.
 */
#include "upgrade/old_uninstaller.h"

#include "foundation/text.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/setup.h"
#include "upgrade/installed_versions.h"

namespace upgrade {

using run::Setup;

namespace {

OldUninstallerOutcome RunWithUserToken(Setup& setup, const std::wstring& commandLine, const std::wstring& folder) {
    OldUninstallerOutcome outcome;
    auto& processes = *setup.Platform.processes;
    platform::ProcessHandle raw = nullptr;
    platform::Status created = 0;
    {
        // Redirection is on only while the process is created and ends at the closing brace.
        privilege::RedirectionOnScope redirectionOn(setup);
        created = processes.CreateWithToken(setup.Privilege.UserToken.Get(), commandLine, folder, false, raw);
    }
    // On failure Started stays false and ExitCode stays 0.
    if (created != platform::kOk) return outcome;
    // From here the handle is owned, so it is closed on every return below.
    platform::OwnedProcess process(processes, raw);
    outcome.Started = true;
    // A process created without a handle counts as started, with ExitCode left at 0.
    if (!raw) return outcome;
    (void)launch::WaitForProcess(setup, raw, {});
    (void)processes.ExitCode(raw, outcome.ExitCode);
    return outcome;
}

}  // namespace

OldUninstallerOutcome RunOldUninstaller(Setup& setup, const OldUninstallerRun& request) {
    OldUninstallerOutcome outcome;
    if (!IsOwnUninstaller(request.UninstallerPath, request.DefinitionPath, request.InstallFolder)) {
        outcome.Refusal = L"the uninstall entry does not name an uninstaller of this kind in its own folder: " +
                          request.UninstallerPath;
    } else if (request.PerUser && setup.Privilege.UserToken.Get() == nullptr && setup.Run.IsAdmin) {
        outcome.Refusal = L"the per-user uninstall entry cannot be run in its user's name";
    }
    // Both refusals share this logging and early return.
    if (!outcome.Refusal.empty()) {
        logging::Step(setup, L"The OLD version's uninstaller was not started: " + outcome.Refusal);
        return outcome;
    }
    const std::wstring folder = foundation::FolderOf(request.UninstallerPath);
    // Switches carries its own leading space, so " /AUTO /NS" follows the definition path
    // directly.
    const std::wstring arguments = request.DefinitionPath + request.Switches;
    // A per-user entry without a token reaches this point only when not admin, and then takes the
    // shell launch below.
    if (request.PerUser && setup.Privilege.UserToken.Get() != nullptr)
        return RunWithUserToken(setup, launch::QuotedCommandLine(request.UninstallerPath, arguments), folder);

    launch::LaunchRequest launch;
    launch.Command = request.UninstallerPath;
    launch.Arguments = arguments;
    launch.WorkingFolder = folder;
    launch.Wait = true;
    launch.ShowMode = platform::show::Normal;
    launch.Elevate = request.Elevate;
    launch.Method = launch::StartMethod::ShellWithHandle;
    launch.AdvanceProgress = request.AdvanceProgress;
    const launch::LaunchResult result = launch::RunProgram(setup, launch);
    outcome.Started = result.Succeeded;
    outcome.ExitCode = result.ExitCode;
    return outcome;
}

}  // namespace upgrade
