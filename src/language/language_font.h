// The language's font on the engine's windows: which faces the system has, and the rule every form applies to
// its controls so that the chosen language's script is shown.
#pragma once

#include <string>

#include "platform/fonts.h"

namespace run {
struct Setup;
}

namespace language {

enum class FontAvailability {
    Missing = 0,
    Available = 1,
    OtherScriptName = 2,  // the system has the face under its name in another script
};

FontAvailability IsFontAvailable(run::Setup& setup, const std::wstring& face);

// Gives a control the language's font. size 0 keeps the control's size (points); face and charset are what
// the form proposes and the language may override. Failures leave the control as it was.
void ApplyLanguageFont(run::Setup& setup, platform::WindowHandle control, double size, const std::wstring& face,
                       int charset);

}  // namespace language
