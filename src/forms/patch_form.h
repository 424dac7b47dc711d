// Patch1: the form that stands in for the wizard in a patch run. It names the patch, describes it and the
// product it applies to, and offers Next (install the patch) and Cancel; a patch already installed or without
// a product to patch leaves only Cancel, at Next's place.
#pragma once

#include <windows.h>

#include <string>

#include "forms/notice_form.h"

namespace run {
struct Setup;
}

namespace forms {

class Win32Ui;

namespace patchid {
inline constexpr int lblPatchTitle = 2401;
inline constexpr int lblPatchDescriptionTitle = 2402;
inline constexpr int lblPatchInfo = 2403;
inline constexpr int lblPatchInstructions = 2404;
inline constexpr int cmdPatchCancel = 2405;
inline constexpr int cmdPatchNext = 2406;
}  // namespace patchid

// Design sizes of the form (client area, twips).
inline constexpr int kPatchFormWidth = 8115;
inline constexpr int kPatchFormHeight = 3975;

// The font sizes SetPatchCaptions gives, by the language's font mode.
struct PatchFontSizes {
    double Title;
    double DescriptionTitle;
    double Info;
    double Instructions;
    double Buttons;
};
PatchFontSizes PatchCaptionSizes(int fontMode);

// Shows the form and runs the rest of the run from it; it ends through EndSetup.
[[noreturn]] void RunPatchForm(run::Setup& setup, Win32Ui& ui);

}  // namespace forms
