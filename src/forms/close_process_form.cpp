/*
 * Shows a modal question that lists the running programs that conflict with the install and asks
 * whether they may be closed. AskCloseProcesses keeps a CloseProcess state on its stack and hands
 * it to ShowModalForm with Procedure. After the modal loop ends, it reads the answer from the
 * state's QuestionForm. Procedure gives every message to that QuestionForm first, and builds the
 * controls on WM_INITDIALOG only when the QuestionForm does not take it. The look's font mode and
 * the length of the recommendation decide the font sizes and where the question sits.
 */
#include "forms/close_process_form.h"

#include "forms/form_kit.h"
#include "forms/question_form.h"

namespace forms {

namespace id = closeprocessid;

namespace {

constexpr int kFormWidth = 7950;
constexpr int kFormHeight = 4860;

struct FontSizes {
    double Labels, Buttons, List;
};
// One row per font mode, as Labels, Buttons, List. Build treats any mode outside 0..2 as mode 0,
// so mode 1 gives labels 12, buttons 14 and the list 11.
constexpr FontSizes kFontSizes[3] = {{11, 12, 10}, {12, 14, 11}, {12, 14, 12}};

struct CloseProcess {
    const std::wstring& Conflicts;
    const CloseProcessTexts& Texts;
    const FormLook& Look;
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    // The title bar's close is refused and answers No.
    QuestionForm Answer{id::Command1, id::Command2};
};

void Build(HWND form, CloseProcess& self) {
    const FormLook& look = self.Look;
    const FontSizes sizes = kFontSizes[look.FontMode < 0 || look.FontMode > 2 ? 0 : look.FontMode];
    // A long recommendation moves the question label from top 3600 to 3720. At font mode 1 a
    // 250-character text passes the 223 limit and moves it; at mode 0 the same text stays under
    // 275 and does not.
    const int questionTop = QuestionMovesDown(self.Texts.Recommend, look.FontMode) ? 3720 : 3600;
    SetFormIcon(form);
    SetCaption(form, look.Question);
    CreateControl(form, {id::Picture1, ControlKind::Picture, {120, 180, 720, 720}}, self.Dpi);
    const struct {
        ControlRow Row;
        double Size;
        bool Bold;
        const std::wstring& Text;
    } rows[] = {
        {{id::lblCloseProcess1, ControlKind::Label, {1080, 120, 6780, 855}}, sizes.Labels, true, self.Texts.Running},
        {{id::txtProcessList, ControlKind::ReadOnlyText, {240, 1080, 7455, 1095}, WS_HSCROLL | ES_AUTOHSCROLL},
         sizes.List,
         false,
         self.Conflicts},
        {{id::lblCloseProcess2, ControlKind::Label, {240, 2400, 7500, 1335}},
         sizes.Labels,
         false,
         self.Texts.Recommend},
        {{id::lblCloseProcess3, ControlKind::Label, {240, questionTop, 7620, 615}},
         sizes.Labels,
         false,
         self.Texts.Question},
        {{id::Command2, ControlKind::Button, {4320, 4200, 1575, 495}}, sizes.Buttons, false, look.No},
        {{id::Command1, ControlKind::DefaultButton, {6120, 4200, 1575, 495}}, sizes.Buttons, true, look.Yes},
    };
    for (const auto& row : rows) {
        HWND control = CreateControl(form, row.Row, self.Dpi);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(self.Fonts.Get({look.Face, row.Size, row.Bold, false, look.Charset})), 0);
        SetCaption(control, row.Text);
    }
    self.Answer.LoadQuestionPicture(look.WindowsMajor);
    SizeClientAndCentre(form, kFormWidth, kFormHeight, self.Dpi);
    // Focus goes to Yes here, and Procedure then returns FALSE for WM_INITDIALOG so the dialog
    // manager keeps that focus.
    SetFocus(GetDlgItem(form, id::Command1));
}

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    CloseProcess* self = FormOf<CloseProcess>(form, message, lParam);
    if (!self) return FALSE;
    // Anything the QuestionForm handles returns TRUE at once, before the WM_INITDIALOG check
    // below.
    if (self->Answer.Handle(form, message, wParam, lParam)) return TRUE;
    if (message == WM_INITDIALOG) Build(form, *self);
    return FALSE;
}

}  // namespace

bool QuestionMovesDown(const std::wstring& recommendation, int fontMode) {
    return recommendation.size() > (fontMode == 0 ? 275u : 223u);
}

bool AskCloseProcesses(HWND owner, const std::wstring& conflictText, const CloseProcessTexts& texts,
                       const FormLook& look) {
    CloseProcess form{conflictText, texts, look};
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    ShowModalForm(frame, owner, Procedure, &form);
    return form.Answer.Yes;
}

}  // namespace forms
