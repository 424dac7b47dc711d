// Setup.exe: the process entry point.
#include <windows.h>

#include <exception>

#include "forms/win32_ui.h"
#include "platform/libraries.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::RestrictLibrarySearch();
    // The engine's windows use version 6 of the common controls (see the manifest).
    platform::StartCommonControls();
    // A window busy with a long step stays the engine's: the system does not put its "not responding" copy
    // in its place, whose closing would end the install half done.
    platform::KeepWindowsWhileBusy();
    forms::Win32Ui userInterface;
    run::Setup setup(userInterface);
    userInterface.Attach(setup);
    try {
        startup::StartSetup(setup);
        // A form is showing: it ends the run through EndSetup from its own handlers.
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        run::EndSetup(setup);
    } catch (const run::SetupEnded& ended) {
        return static_cast<int>(ended.ExitCode);
    } catch (const std::exception&) {
        return static_cast<int>(exitcode::StartupError);
    }
}
