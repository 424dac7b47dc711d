/*
 * Shows an uncloseable wait notice for as long as its object lives. The constructor creates and
 * shows the window, WM_INITDIALOG builds the bold label and sizes the form, and the destructor
 * destroys the window.
 */
#include "forms/install_msg_form.h"

namespace forms {

namespace {
constexpr int kFormWidth = 6210;
constexpr int kFormHeight = 1800;
// 225 twips (15 pixels at 96 DPI) shorter when the animation is off.
constexpr int kFormHeightWithoutAnimation = 1575;
constexpr Twips kLabel{240, 360, 5730, 900};
}  // namespace

InstallMsgForm::InstallMsgForm(const std::wstring& title, const std::wstring& text, const FormLook& look,
                               bool animationOff)
    : title_(title), text_(text), look_(look), animationOff_(animationOff), dpi_(ScreenDpi()), fonts_(dpi_) {
    // No control box: the notice cannot be closed by the user, only by the install that showed it.
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME};
    // There is no owner. When creation fails window_ stays null, nothing is shown and the
    // destructor has nothing to destroy.
    window_ = CreateForm(frame, nullptr, Procedure, this);
    if (window_) {
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
}

InstallMsgForm::~InstallMsgForm() {
    if (window_) DestroyWindow(window_);
}

void InstallMsgForm::Build(HWND form) {
    SetCaption(form, title_);
    HWND label = CreateControl(form, {installmsgid::Label, ControlKind::Label, kLabel}, dpi_);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Get({look_.Face, 12, true, false, look_.Charset})),
                 0);
    SetCaption(label, text_);
    // The frame was created at the full height; this picks the real one.
    SizeAndCentre(form, kFormWidth, animationOff_ ? kFormHeightWithoutAnimation : kFormHeight, dpi_);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

INT_PTR CALLBACK InstallMsgForm::Procedure(HWND form, UINT message, WPARAM, LPARAM lParam) {
    InstallMsgForm* self = FormOf<InstallMsgForm>(form, message, lParam);
    if (!self) return FALSE;
    switch (message) {
        case WM_INITDIALOG: self->Build(form); return TRUE;
        // Answering TRUE keeps the wait cursor over the form instead of the class cursor.
        case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, IDC_WAIT)); return TRUE;
        case WM_CLOSE: return TRUE;  // only the install closes it
    }
    return FALSE;
}

}  // namespace forms
