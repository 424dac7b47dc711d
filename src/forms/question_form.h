// The part of the form kit the Yes/No question forms share (CreateDir, frmCloseProcess): the question picture
// drawn into its box, Yes and No buttons that answer and close the form, and the title bar's close and Escape,
// which answer No (never an earlier answer).
#pragma once

#include <windows.h>

#include "forms/pictures.h"

namespace forms {

struct QuestionForm {
    int YesId;
    int NoId;
    Picture Status;
    bool Yes = false;

    // The question picture for this Windows (PNG resources with alpha).
    void LoadQuestionPicture(int windowsMajor);
    // Handles the messages every question form answers alike; false for those left to the form itself.
    bool Handle(HWND form, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace forms
