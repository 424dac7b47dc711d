// Disclaimer: the licence or information text of a patch run, with agree and disagree choices and a Start
// Install button that stays disabled until the user agrees.
#pragma once

#include <windows.h>

#include <string>

#include "forms/notice_form.h"

namespace run {
struct Setup;
}

namespace forms {

namespace disclaimerid {
inline constexpr int lblDisclaimerTitle = 1701;
inline constexpr int lblDisclaimer = 1702;
inline constexpr int txtDisclaimer = 1703;
inline constexpr int InfoAgree = 1704;
inline constexpr int InfoDisagree = 1705;
inline constexpr int cmdCancel = IDCANCEL;
inline constexpr int cmdInstall = IDOK;
}  // namespace disclaimerid

struct DisclaimerTexts {
    std::wstring Title;         // "%1 License Agreement" or "%1 Information", with the product name
    std::wstring Agree;         // string 45
    std::wstring Disagree;      // string 46
    std::wstring StartInstall;  // string 10
};

// Long texts and every file go to the scrolling text box; short inline texts to the label.
bool DisclaimerInTextBox(bool fromFile, int disclaimerType, size_t length);

enum class DisclaimerAnswer { StartInstall, Cancelled };

// Shows the text (already read; the caller reports a file it cannot read) until Start Install or Cancel.
DisclaimerAnswer ShowDisclaimer(HWND owner, const std::wstring& text, bool fromFile, int disclaimerType,
                                const DisclaimerTexts& texts, const FormLook& look);

// A licence or information file in any of the engine's encodings, as lines each ended by CR LF (a NUL of a
// binary file shows as a blank); false when it cannot be read or decoded, or is too large to be one.
bool ReadLicenceText(run::Setup& setup, const std::wstring& path, std::wstring& text);
// The end of the run for a licence file that is there but cannot be read: its message, exit 26.
[[noreturn]] void EndForUnreadableLicence(run::Setup& setup, const std::wstring& path);

}  // namespace forms
