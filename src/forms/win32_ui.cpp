#include "forms/win32_ui.h"

#include <windows.h>

namespace forms {

using ui::Answer;
using ui::Buttons;
using ui::Icon;
using ui::MessageRequest;

Answer Win32Ui::ShowMessage(const MessageRequest& request) {
    UINT flags = MB_SETFOREGROUND;
    switch (request.Choice) {
        case Buttons::Ok: flags |= MB_OK; break;
        case Buttons::OkCancel: flags |= MB_OKCANCEL; break;
        case Buttons::YesNoCancel: flags |= MB_YESNOCANCEL; break;
        case Buttons::YesNo: flags |= MB_YESNO; break;
    }
    switch (request.Symbol) {
        case Icon::None: break;
        case Icon::Error: flags |= MB_ICONERROR; break;
        case Icon::Warning: flags |= MB_ICONWARNING; break;
        case Icon::Information: flags |= MB_ICONINFORMATION; break;
        case Icon::Question: flags |= MB_ICONQUESTION; break;
    }
    if (request.DefaultButton == 2) flags |= MB_DEFBUTTON2;
    if (request.DefaultButton == 3) flags |= MB_DEFBUTTON3;
    flags |= request.SystemModal ? MB_SYSTEMMODAL : MB_TASKMODAL;
    int result = MessageBoxW(nullptr, request.Text.c_str(), request.Caption.c_str(), flags);
    switch (result) {
        case IDOK: return Answer::Ok;
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        case IDCANCEL: return Answer::Cancel;
        default: return ui::DefaultAnswer(request.Choice, request.DefaultButton);
    }
}

void Win32Ui::PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Ui::ShowNotice(const std::wstring& caption, const std::wstring& text) {
    CloseNotice();
    // A plain captioned window with the text in its middle: no buttons, nothing to answer.
    const int width = 460, height = 130;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, L"STATIC", text.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_VISIBLE | SS_CENTER, x, y, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return;
    SetWindowTextW(window, caption.c_str());
    // The static control shows its window text; the caption took it over, so the text goes in a child.
    CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 24, width - 30, height - 60,
                    window, nullptr, GetModuleHandleW(nullptr), nullptr);
    notice_ = window;
    PumpMessages();
}

void Win32Ui::CloseNotice() {
    if (!notice_) return;
    DestroyWindow(static_cast<HWND>(notice_));
    notice_ = nullptr;
    PumpMessages();
}

}  // namespace forms
