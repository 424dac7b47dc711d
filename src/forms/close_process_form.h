// frmCloseProcess: the running programs that conflict with the install, and the question whether the
// installer may close them. Yes and No are the buttons IDYES and IDNO; the title bar's close answers No.
#pragma once

#include <windows.h>

#include <string>

#include "forms/notice_form.h"

namespace forms {

namespace closeprocessid {
inline constexpr int Picture1 = 1601;
inline constexpr int lblCloseProcess1 = 1602;
inline constexpr int txtProcessList = 1603;
inline constexpr int lblCloseProcess2 = 1604;
inline constexpr int lblCloseProcess3 = 1605;
inline constexpr int Command1 = IDYES;
inline constexpr int Command2 = IDNO;
}  // namespace closeprocessid

struct CloseProcessTexts {
    std::wstring Running;    // string 83
    std::wstring Recommend;  // string 84
    std::wstring Question;   // string 85
};

// Shows the conflicting programs (one per line) and returns true when the user allows closing them.
bool AskCloseProcesses(HWND owner, const std::wstring& conflictText, const CloseProcessTexts& texts,
                       const FormLook& look);

// Whether the long recommendation moves the question down (to top 3720).
bool QuestionMovesDown(const std::wstring& recommendation, int fontMode);

}  // namespace forms
