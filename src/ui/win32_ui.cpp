/*
 * Shows the engine's message boxes with MessageBoxW. ShowMessage turns the request's buttons,
 * icon, default button and modality into MessageBox flags, then maps the pressed button back to an
 * Answer. Any other return value, such as 0 when the box could not be shown, gets the answer the
 * default button would have given, from DefaultAnswer.
 */
#include <windows.h>

#include "win32_ui.h"

namespace ui {

// Default buttons count from 1, left to right: for YesNoCancel, 2 gives No, 3 gives Cancel, and
// any other number gives Yes.
Answer DefaultAnswer(Buttons choice, int defaultButton) {
    switch (choice) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::OkCancel: return defaultButton == 2 ? Answer::Cancel : Answer::Ok;
        case Buttons::YesNoCancel:
            return defaultButton == 3 ? Answer::Cancel : defaultButton == 2 ? Answer::No : Answer::Yes;
        case Buttons::YesNo: return defaultButton == 2 ? Answer::No : Answer::Yes;
    }
    return Answer::Ok;
}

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
    // With no owner window, MB_SETFOREGROUND is what brings the box to the front.
    int result = MessageBoxW(nullptr, request.Text.c_str(), request.Caption.c_str(), flags);
    switch (result) {
        case IDOK: return Answer::Ok;
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        case IDCANCEL: return Answer::Cancel;
        default: return DefaultAnswer(request.Choice, request.DefaultButton);
    }
}

}  // namespace ui
