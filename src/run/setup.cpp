/*
 * Implements the Setup helpers: the switch test over the run's argument text, the choice of
 * registry view from the Windows bitness and the install's setting, and special-folder lookup
 * through the platform shell.
 */
#include "run/setup.h"

#include "foundation/text.h"
#include "run/switches.h"

namespace run {

bool Setup::HasSwitch(std::wstring_view literal) const { return SwitchPresent(Run.SwitchText, literal); }

void SelectRegistryView(Setup& setup) {
    auto& view = setup.Run.RegistryView;
    if (setup.Run.Is64BitWindows && setup.Settings.InstallAs64Bit)
        view = kRegistryView64;
    else
        view = kRegistryView32;
}

std::wstring SpecialFolderPath(Setup& setup, int number) {
    return foundation::WithoutTrailingBackslash(setup.Platform.shell->SpecialFolder(number));
}

}  // namespace run
