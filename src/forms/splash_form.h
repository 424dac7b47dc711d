// FadeWelcome: the welcome splash of a wizard run ("Welcome to <product>"), its colour fading in 100 ms
// ticks, then a pause of 1.5 seconds before the wizard comes.
#pragma once

#include <windows.h>

namespace run {
struct Setup;
}

namespace forms {

class Win32Ui;

namespace splashid {
inline constexpr int Label1 = 1501;
}

// The background colour after one fade tick.
COLORREF NextFadeColour(COLORREF colour);
// True once the fade has reached its end colour.
bool FadeFinished(COLORREF colour);

// Shows the splash until it has faded and paused, then closes it.
void ShowSplash(run::Setup& setup, Win32Ui& ui);

}  // namespace forms
