// The hidden keys of the wizard and the patch form, seen before any control gets them: Alt+F12 keeps the
// install log and opens it at the end, Alt+F11 asks for a restore point.
#pragma once

#include <windows.h>

namespace run {
struct Setup;
}

namespace forms {

// True when the message was one of the keys (its notice shown and its setting made).
bool HandleHiddenKey(run::Setup& setup, const MSG& message);

}  // namespace forms
