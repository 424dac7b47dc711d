/*
 * Runs the definition's run-program items in order. For each item, PrepareRunCommand makes the
 * command absolute against the distribution folder and may change the current folder. RunItem then
 * chooses how to start it and logs a step naming that way, and the current folder is put back
 * before the next item. A failed item is only logged.
 */
#include "launch/run_program_items.h"

#include "launch/desktop_user.h"
#include "launch/launcher.h"
#include "log/install_log.h"
#include "run/setup.h"

namespace launch {

using logging::Step;
using run::Setup;

namespace {

bool RunAsUser(Setup& setup, const std::wstring& commandLine, bool hide, bool wait) {
    return RunWithUserToken(setup, commandLine, L"", hide, wait);
}

// Always the shell start with a handle. An empty folder lets RunProgram take the program's own
// folder from the command.
bool RunHere(Setup& setup, const std::wstring& command, int show, bool wait, const std::wstring& folder = L"") {
    LaunchRequest request;
    request.Command = command;
    request.ShowMode = static_cast<std::int16_t>(show);
    request.Wait = wait;
    request.WorkingFolder = folder;
    request.Method = StartMethod::ShellWithHandle;
    return RunProgram(setup, request).Succeeded;
}

bool RunItem(Setup& setup, const definition::RunProgramItem& item, const PreparedCommand& prepared) {
    const std::wstring& command = prepared.Command;
    // Non-admin only when the item asks, a user token is kept and Windows is version 6 or later;
    // otherwise the item runs in the engine's own context.
    const bool nonAdmin = item.RunAsNonAdmin && setup.Privilege.UserToken && setup.Run.WindowsMajor >= 6;
    const bool program = IsProgramText(command);
    // Console programs run hidden, which the log lines mark as runmode 0.
    const bool console = program && IsConsoleProgram(setup, prepared.Split.ProgramPath);
    constexpr int kHide = platform::show::Hide;
    constexpr int kShow = platform::show::Normal;
    bool hide = false;
    // Built only for non-admin runs. The hide flag it sets is used only for non-program items;
    // programs pass the console test instead.
    const std::wstring userLine = nonAdmin ? CommandLineForUser(setup, command, hide) : std::wstring();

    if (item.Wait) {
        if (nonAdmin) {
            Step(setup,
                 (console ? L"RUN PROGRAM (Run as Non-Admin, runmode 0): " : L"RUN PROGRAM (Run as Non-Admin): ") +
                     command);
            return RunAsUser(setup, userLine, console, true);
        }
        Step(setup, (console ? L"RUN PROGRAM (runmode 0): " : L"RUN PROGRAM: ") + command);
        return RunHere(setup, command, console ? kHide : kShow, true);
    }
    // Items that are not program text and are not waited for open in a normal window from the
    // command's own folder.
    if (!program) {
        if (nonAdmin) {
            Step(setup, L"RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): " + command);
            return RunAsUser(setup, userLine, hide, false);
        }
        Step(setup, L"RUN PROGRAM (NO WAIT): " + command);
        return RunHere(setup, command, kShow, false, prepared.Split.Folder);
    }
    if (nonAdmin) {
        Step(setup, (console ? L"RUN PROGRAM (Run as Non-Admin, NO WAIT, runmode 0): "
                             : L"RUN PROGRAM (Run as Non-Admin, NO WAIT): ") +
                        command);
        return RunAsUser(setup, userLine, console, false);
    }
    Step(setup, (console ? L"RUN PROGRAM (NO WAIT, runmode 0): " : L"RUN PROGRAM (NO WAIT): ") + command);
    return RunHere(setup, command, console ? kHide : kShow, false);
}

}  // namespace

void RunProgramItems(Setup& setup) {
    const std::wstring& base = setup.Run.DistributionFolder;
    for (const auto& item : setup.Items.RunPrograms) {
        const PreparedCommand prepared = PrepareRunCommand(setup, item.Command, base);
        const bool succeeded = RunItem(setup, item, prepared);
        Step(setup, succeeded ? L"RUN PROGRAM SUCCESSFUL" : L"RUN PROGRAM FAILED!");
        // Put back after every item, so a folder made current for one item does not stay current
        // for the next.
        RestoreCurrentFolder(setup, base);
    }
}

}  // namespace launch
