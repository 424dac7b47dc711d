/*
 * Asks, in a small modal form, whether a missing folder should be created. AskCreateFolder keeps
 * the CreateDir state on its stack for the modal loop and returns the QuestionForm's Yes once the
 * form ends. Procedure passes each message to that QuestionForm first. On WM_INITDIALOG it builds
 * the picture, the question label and the two buttons.
 */
#include "forms/create_dir_form.h"

#include "forms/form_kit.h"
#include "forms/question_form.h"

namespace forms {

namespace {

constexpr int kFormWidth = 4485;
constexpr int kFormHeight = 2085;

struct CreateDir {
    const FormLook& Look;
    const std::wstring& Question;
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    QuestionForm Answer{createdirid::Command1, createdirid::Command2};
};

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    CreateDir* self = FormOf<CreateDir>(form, message, lParam);
    if (!self) return FALSE;
    if (self->Answer.Handle(form, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG: {
            // Font mode 0 uses 9.75 points and every other mode uses 12. One font serves the label
            // and both buttons.
            const double size = self->Look.FontMode == 0 ? 9.75 : 12;
            HFONT font = self->Fonts.Get({self->Look.Face, size, false, false, self->Look.Charset});
            SetFormIcon(form);
            SetCaption(form, self->Look.Question);
            CreateControl(form, {createdirid::Picture1, ControlKind::Picture, {120, 180, 720, 720}}, self->Dpi);
            const struct {
                int Id;
                ControlKind Kind;
                Twips Place;
                const std::wstring& Text;
            } rows[] = {{createdirid::Label1, ControlKind::Label, {960, 120, 3375, 1095}, self->Question},
                        {createdirid::Command1, ControlKind::DefaultButton, {2880, 1440, 1335, 495}, self->Look.Yes},
                        {createdirid::Command2, ControlKind::Button, {1320, 1440, 1335, 495}, self->Look.No}};
            for (const auto& row : rows) {
                HWND control = CreateControl(form, {row.Id, row.Kind, row.Place}, self->Dpi);
                SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
                SetCaption(control, row.Text);
            }
            self->Answer.LoadQuestionPicture(self->Look.WindowsMajor);
            SizeClientAndCentre(form, kFormWidth, kFormHeight, self->Dpi, GetWindow(form, GW_OWNER));
            SetFocus(GetDlgItem(form, createdirid::Command1));
            // FALSE keeps the focus just set on Yes; TRUE would let the dialog manager move focus
            // to its own choice of control.
            return FALSE;
        }
    }
    return FALSE;
}

}  // namespace

bool AskCreateFolder(HWND owner, const FormLook& look, const std::wstring& question) {
    CreateDir form{look, question};
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    ShowModalForm(frame, owner, Procedure, &form);
    return form.Answer.Yes;
}

}  // namespace forms
