// Switches in the engine's argument text: whether one is present, the values some carry, the display mode.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace run {

// A switch is present when its literal occurs anywhere in the upper-cased text; "/DIAG" only as the whole text.
bool SwitchPresent(std::wstring_view switchText, std::wstring_view literal);
bool IsDiagnosticRun(std::wstring_view switchText);

// The language name after "/LANGFORCE:", empty when the switch is absent.
std::wstring LangForceValue(std::wstring_view switchText);
// The folder after "/D=", empty when the switch is absent.
std::wstring DefaultFolderValue(std::wstring_view switchText);

DisplayMode DisplayModeFromSwitches(std::wstring_view switchText);

}  // namespace run
