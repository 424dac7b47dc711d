/*
 * Handles Alt+F12 and Alt+F11 before any control sees them. Each first shows an information box
 * and then changes the settings held by setup. F12 explains where the install log will end up and
 * turns on keeping it and showing it at exit. F11 explains what a restore-point request will do on
 * this Windows version and records the request, or records that System Restore is unavailable.
 */
#include "forms/hidden_keys.h"

#include "log/message_box.h"
#include "run/setup.h"

namespace forms {

bool HandleHiddenKey(run::Setup& setup, const MSG& message) {
    // F11 and F12 arrive as WM_SYSKEYDOWN only when Alt is involved; any other message or key is
    // left for the normal dispatch.
    if (message.message != WM_SYSKEYDOWN || (message.wParam != VK_F11 && message.wParam != VK_F12)) return false;
    // Bit 29 of lParam is the context code, which is set only while Alt is held down.
    if (!(message.lParam & (1 << 29))) return false;
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    std::wstring text;
    if (message.wParam == VK_F12) {
        // A patch run names the kept log KWBLastInstallLog-Patch.txt instead of
        // KWBLastInstallLog.txt.
        const std::wstring patch = run.RunMode == run::InstallType::Patch ? L"-Patch" : L"";
        text =
            L"The installation log file will be preserved and will be opened when the installer closes. Upon a "
            L"seemingly successful install, it will be located in the folder you choose to install to as filename "
            L"KWBLastInstallLog" +
            patch +
            L".txt. If install fails, you will find the log in either the temp folder, the folder where Setup.exe "
            L"is located, or the program folder, named as Install Log-" +
            settings.Name + L".txt.";
        ui::ShowMessageBox(
            setup, {.Text = text, .Caption = L"Information", .Symbol = ui::Icon::Information, .Failure = false});
        settings.KeepLogFile = true;
        setup.Log.KeepLog = true;
        setup.Log.ShowLogAtExit = true;
        return true;
    }
    // Version 6.2 and later take the 24-hour wording: 6.1 gives false, 6.2 and 10.0 give true. The
    // supported test starts at 5.1, so 5.0 gives false.
    const bool windows8 = run.WindowsMajor > 6 || (run.WindowsMajor == 6 && run.WindowsMinor > 1);
    const bool supported = run.WindowsMajor > 5 || (run.WindowsMajor == 5 && run.WindowsMinor > 0);
    if (windows8)
        text =
            L"An attempt will be made to create a System Restore point prior to install, but note that it may not "
            L"be created if one was previously created within the last 24 hours. This is 'by design' "
            L"functionality of Windows 8 and greater OS's.";
    else if (supported)
        text = L"An attempt will be made to create a System Restore point prior to install.";
    else
        text = L"Your version of Windows does not support System Restore.";
    ui::ShowMessageBox(setup,
                       {.Text = text, .Caption = L"Information", .Symbol = ui::Icon::Information, .Failure = false});
    // The request counts as "/SRY" does: over the definition's NOSYSTEMRESTORE:, "/SRN" and the authoring
    // tool's key; where Windows has no System Restore it is set instead.
    settings.NoSystemRestore = !supported;
    run.RestorePointRequested = supported;
    return true;
}

}  // namespace forms
