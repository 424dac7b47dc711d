/*
 * Answers the messages every question form shares: it draws the status picture into the
 * owner-drawn box and ends the form with IDYES or IDNO, keeping the answer in Yes.
 */
#include "forms/question_form.h"

namespace forms {

void QuestionForm::LoadQuestionPicture(int windowsMajor) {
    // Below Windows 6 the XPQUESTION resource 3 is used, otherwise WIN7QUESTION resource 1.
    Status = LoadPictureResource(windowsMajor < 6 ? L"XPQUESTION" : L"WIN7QUESTION", windowsMajor < 6 ? 3 : 1);
}

bool QuestionForm::Handle(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
            Status.Draw(item->hDC, item->rcItem, false);
            // DWLP_MSGRESULT TRUE tells the dialog manager that the item was drawn.
            SetWindowLongPtrW(form, DWLP_MSGRESULT, TRUE);
            return true;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            // Escape's IDCANCEL answers No like the No button; other controls are left to the
            // form.
            if (control != YesId && control != NoId && control != IDCANCEL) return false;
            Yes = control == YesId;
            EndDialog(form, Yes ? IDYES : IDNO);
            return true;
        }
        case WM_CLOSE:
            Yes = false;
            EndDialog(form, IDNO);
            return true;
    }
    return false;
}

}  // namespace forms
