// Notice1: the engine's own message box. The caption, the message and each button are readable through
// window messages: the message is the control 0xFFFF (the id the system's box gives its text, so tools that
// read message boxes read this one too) and each button's id is the answer it gives (IDOK, IDCANCEL, IDYES,
// IDNO).
#pragma once

#include <windows.h>

#include <string>

#include "run/ui.h"

namespace forms {

namespace noticeid {
inline constexpr int Picture1 = 1101;
inline constexpr int Label1 = 0xFFFF;
inline constexpr int NotReboot = 1102;
}  // namespace noticeid

// The texts and look of the run's language.
struct FormLook {
    std::wstring Face = L"Arial";
    int Charset = DEFAULT_CHARSET;
    int FontMode = 0;
    int WindowsMajor = 6;
    std::wstring Ok = L"OK", Cancel = L"Cancel", Yes = L"Yes", No = L"No", Notice = L"Notice", Question = L"Question";
    std::wstring NotRestart = L"Do not restart now - I will restart later";
};

struct NoticeRequest {
    std::wstring Message;
    std::wstring Title;  // empty: "Notice"
    ui::Buttons Choice = ui::Buttons::Ok;
    bool SwapYesNo = false;
    int DefaultButton = 1;
    bool OffersRestart = false;
};

struct NoticeResult {
    ui::Answer Answer = ui::Answer::Ok;
    bool RestartNow = false;  // OK with the "do not restart" box shown and unticked
};

// Shows the box modally over the owner and returns the button pressed.
NoticeResult ShowNotice1(HWND owner, const NoticeRequest& request, const FormLook& look);

// The buttons from right to left (cmdBtn1, cmdBtn2, cmdBtn3) for a choice; Cancel kinds are rightmost-last.
struct NoticeButtons {
    ui::Answer Kinds[3];
    int Count;
};
NoticeButtons NoticeButtonKinds(ui::Buttons choice, bool swap);

// The status picture of a box: question for Yes/No boxes, information otherwise, in the style of the Windows.
struct StatusPicture {
    const wchar_t* Type;
    int Id;
};
StatusPicture StatusPictureFor(ui::Buttons choice, int windowsMajor);

}  // namespace forms
