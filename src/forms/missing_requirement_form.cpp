/*
 * Runs the missing-requirement dialog as a modeless window with its own message loop. Show creates
 * it, disables the owner and pumps messages until Choose records a choice; Init, on WM_INITDIALOG,
 * lays out the labels and buttons from the page. Choosing Install leaves the window up with the
 * wait text. Close re-enables the owner and destroys the window and its fonts; it runs at the
 * start of Show, after a non-Install choice and in the destructor.
 */
#include "forms/missing_requirement_form.h"

#include <commctrl.h>

#include "forms/form_kit.h"

namespace forms {

namespace {

constexpr int kFormWidth = 6135;
constexpr int kFormHeight = 4500;
constexpr int kShortFormHeight = 3810;  // without the third line
constexpr int kButtonTop = 2700;
constexpr int kLine3Top = 1980;

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    MissingRequirementForm* self = FormOf<MissingRequirementForm>(form, message, lParam);
    if (!self) return FALSE;
    switch (message) {
        // FALSE keeps the focus that Init set instead of letting the dialog manager pick the first
        // tab stop.
        case WM_INITDIALOG: self->Init(form); return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case missingid::cmdDownloadWebpage: self->Choose(ui::MissingChoice::Webpage); return TRUE;
                case missingid::cmdDownloadInstall: self->Choose(ui::MissingChoice::Install); return TRUE;
                case missingid::cmdCancel:
                // Escape reaches here as IDCANCEL through IsDialogMessageW, so it counts as
                // Cancel.
                case IDCANCEL: self->Choose(ui::MissingChoice::Cancel); return TRUE;
            }
            return FALSE;
        case WM_CLOSE: self->Choose(ui::MissingChoice::Cancel); return TRUE;
    }
    return FALSE;
}

}  // namespace

void MissingRequirementForm::Init(HWND form) {
    form_ = form;
    const FormLook& look = *look_;
    const ui::MissingRequirementPage& page = *page_;
    // Sizes by the language's font class: the heading, the first line and the buttons, then the other lines.
    const double large = look.FontMode == 0 ? 11 : 12;
    const double small = look.FontMode == 0 ? 10 : look.FontMode == 1 ? 11 : 12;
    HFONT heading = fonts_->Get({look.Face, large, true, false, look.Charset});
    HFONT first = fonts_->Get({look.Face, large, false, false, look.Charset});
    HFONT other = fonts_->Get({look.Face, small, false, false, look.Charset});
    SetFormIcon(form);
    SetCaption(form, page.Title);
    const bool line3 = !page.Line3.empty();
    // Without a third line the buttons rise to 1980 + 180 = 2160 twips instead of 2700, and the
    // form takes the short height of 3810.
    const int buttonTop = line3 ? kButtonTop : kLine3Top + 180;
    // The webpage and install buttons share one place, and each is visible only when its caption
    // is not empty. The Text references point into the page, which stays alive throughout Init.
    const struct {
        int Id;
        ControlKind Kind;
        Twips Place;
        const std::wstring& Text;
        HFONT Font;
        bool Visible;
    } rows[] = {
        {missingid::Label2, ControlKind::Label, {240, 120, 5535, 420}, page.Heading, heading, true},
        {missingid::lblLine1, ControlKind::Label, {360, 660, 5415, 615}, page.Line1, first, true},
        {missingid::lblLine2, ControlKind::Label, {360, 1320, 5415, 615}, page.Line2, other, true},
        {missingid::lblLine3, ControlKind::Label, {360, kLine3Top, 5415, 615}, page.Line3, other, line3},
        {missingid::cmdDownloadWebpage,
         ControlKind::DefaultButton,
         {360, buttonTop, 3135, 495},
         page.WebpageCaption,
         first,
         !page.WebpageCaption.empty()},
        {missingid::cmdDownloadInstall,
         ControlKind::DefaultButton,
         {360, buttonTop, 3135, 495},
         page.InstallCaption,
         first,
         !page.InstallCaption.empty()},
        {missingid::cmdCancel, ControlKind::Button, {3660, buttonTop, 2115, 495}, page.CancelCaption, first, true},
    };
    for (const auto& row : rows) {
        HWND control = CreateControl(form, {row.Id, row.Kind, row.Place, 0, row.Visible}, dpi_);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(row.Font), 0);
        SetCaption(control, row.Text);
    }
    // BCM_SETSHIELD puts the elevation shield on the install button.
    if (page.Shield) SendMessageW(GetDlgItem(form, missingid::cmdDownloadInstall), BCM_SETSHIELD, 0, TRUE);
    SizeAndCentre(form, kFormWidth, line3 ? kFormHeight : kShortFormHeight, dpi_, owner_);
    // Focus goes to the first visible remedy button: webpage, then install, then Cancel.
    const int focus = !page.WebpageCaption.empty()   ? missingid::cmdDownloadWebpage
                      : !page.InstallCaption.empty() ? missingid::cmdDownloadInstall
                                                     : missingid::cmdCancel;
    SetFocus(GetDlgItem(form, focus));
}

void MissingRequirementForm::Choose(ui::MissingChoice choice) {
    // Only the first choice counts; later clicks or closes are ignored.
    if (chosen_) return;
    chosen_ = true;
    choice_ = choice;
    if (choice == ui::MissingChoice::Install) {
        // The installers run now: the dialog stays and says so.
        forms::Show(form_, missingid::cmdDownloadInstall, false);
        forms::Show(form_, missingid::cmdCancel, false);
        SetCaption(GetDlgItem(form_, missingid::lblLine2), page_->WaitText);
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // Paints the wait text at once instead of waiting for the next WM_PAINT.
        UpdateWindow(form_);
    }
}

ui::MissingChoice MissingRequirementForm::Show(HWND owner, const FormLook& look,
                                               const ui::MissingRequirementPage& page) {
    // Removes a dialog left on screen by an earlier Install before the new one is built.
    Close();
    owner_ = owner;
    look_ = &look;
    page_ = &page;
    dpi_ = ScreenDpi();
    fonts_ = std::make_unique<FontCache>(dpi_);
    chosen_ = false;
    choice_ = ui::MissingChoice::Cancel;
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    HWND form = CreateForm(frame, owner, Procedure, this);
    // Fails before the owner is disabled, so nothing needs undoing.
    if (!form) return ui::MissingChoice::Cancel;
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(form, SW_SHOW);
    SetForegroundWindow(form);
    MSG message;
    // Ends once a choice is made, the window is gone, or GetMessageW returns 0 (WM_QUIT) or -1.
    while (!chosen_ && IsWindow(form) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW gives the modeless dialog its Tab, Enter and Escape handling.
        if (IsDialogMessageW(form, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After Install the window stays, and the owner stays disabled until Close.
    if (choice_ != ui::MissingChoice::Install) Close();
    // The page and look belong to the caller's call; the dialog keeps only what it shows.
    page_ = nullptr;
    return choice_;
}

void MissingRequirementForm::Close() {
    if (!form_) return;
    if (owner_) EnableWindow(owner_, TRUE);
    DestroyWindow(form_);
    form_ = nullptr;
    fonts_.reset();
}

}  // namespace forms
