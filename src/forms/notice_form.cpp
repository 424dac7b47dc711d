/*
 * Shows Notice1, a modal message box with up to three buttons and an optional do-not-restart check
 * box. NoticeButtonKinds picks the buttons and Build creates the controls on WM_INITDIALOG. LayOut
 * sizes the label to the wrapped message and puts the buttons, the check box and the form's height
 * below it. NoticeProcedure turns clicks, Escape and the title-bar close into an answer. The
 * Notice struct lives on ShowNotice1's stack and reaches the procedure through the dialog's user
 * data.
 */
#include "forms/notice_form.h"

#include <algorithm>

#include "forms/form_kit.h"
#include "forms/pictures.h"

namespace forms {

using ui::Answer;
using ui::Buttons;

namespace {

// Notice1 as designed, in twips.
constexpr int kFormWidth = 7860;
constexpr int kFormHeight = 2400;
constexpr Twips kPicture1{120, 240, 720, 720};
constexpr Twips kLabel1{960, 240, 6735, 0};
// Ordered right to left: the first button sits at the right edge, the third at the left.
constexpr Twips kButtonPlaces[3] = {{6000, 1680, 1695, 495}, {4200, 1680, 1695, 495}, {2400, 1680, 1695, 495}};
constexpr Twips kNotReboot{120, 1560, 2895, 735};
constexpr int kMinimumBand = 1452;

struct FontSizes {
    double Label, Check, Buttons;
};
// Rows are indexed by FontMode 0 to 2.
constexpr FontSizes kFontSizes[3] = {{11, 10, 11}, {12, 10, 12}, {12, 12, 12}};

// Holds references to the caller's request and look, so it must not outlive ShowNotice1.
struct Notice {
    const NoticeRequest& Request;
    const FormLook& Look;
    NoticeButtons Buttons{};
    int Dpi = 96;
    // Built for 96 DPI at first; ShowNotice1 replaces it once the real DPI is known, before the
    // dialog is created.
    FontCache Fonts{96};
    Picture Status;
    NoticeResult Result;
    bool Answered = false;
};

std::wstring TextOf(const FormLook& look, Answer kind) {
    switch (kind) {
        case Answer::Ok: return look.Ok;
        case Answer::Cancel: return look.Cancel;
        case Answer::Yes: return look.Yes;
        case Answer::No: return look.No;
    }
    return look.Ok;
}

// The inverse of ToPixels: 96 pixels at 96 DPI give 1440 twips.
int TwipsOf(int pixels, int dpi) { return MulDiv(pixels, 1440, dpi); }

// The label's wrapped height for the message, in twips.
int LabelHeight(HWND label, const std::wstring& text, HFONT font, int dpi) {
    // DT_CALCRECT measures without drawing, keeping the label's width and growing the height to
    // fit the wrapped lines. DT_NOPREFIX matches the label's SS_NOPREFIX, so "&" is measured as
    // printed.
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, ToPixels(kLabel1.Width, dpi), 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return TwipsOf(r.bottom - r.top, dpi);
}

void Answer_(HWND form, Notice& notice, Answer kind) {
    notice.Result.Answer = kind;
    // RestartNow is set only for OK while the check box is shown (it is shown only when the
    // request offers a restart) and left unchecked.
    if (kind == Answer::Ok && IsWindowVisible(GetDlgItem(form, noticeid::NotReboot)) &&
        !Checked(form, noticeid::NotReboot))
        notice.Result.RestartNow = true;
    notice.Answered = true;
    // Answered tells ShowNotice1 that a real answer was given, so it does not put the default
    // answer in its place.
    EndDialog(form, static_cast<INT_PTR>(kind));
}

bool HasKind(const Notice& notice, Answer kind) {
    for (int i = 0; i < notice.Buttons.Count; ++i)
        if (notice.Buttons.Kinds[i] == kind) return true;
    return false;
}

// The title bar's close: a Cancel button answers it, an OK-only box answers OK, a Yes/No box stays.
void CloseFromTitleBar(HWND form, Notice& notice) {
    // A Yes/No box has neither a Cancel button nor a single button, so neither branch runs and the
    // box stays open.
    if (HasKind(notice, Answer::Cancel))
        Answer_(form, notice, Answer::Cancel);
    else if (notice.Buttons.Count == 1)
        Answer_(form, notice, notice.Buttons.Kinds[0]);
}

void LayOut(HWND form, Notice& notice) {
    const int dpi = notice.Dpi;
    const FontSizes sizes = kFontSizes[notice.Look.FontMode < 0 || notice.Look.FontMode > 2 ? 0 : notice.Look.FontMode];
    HFONT labelFont = notice.Fonts.Get({notice.Look.Face, sizes.Label, false, false, notice.Look.Charset});
    HWND label = GetDlgItem(form, noticeid::Label1);
    const int height = LabelHeight(label, notice.Request.Message, labelFont, dpi);
    PlaceControl(label, {kLabel1.Left, kLabel1.Top, kLabel1.Width, height}, dpi);
    // A 500-twip label gives 240 + 500 + 500 = 1240, which is raised to 1452; the buttons go to
    // 1572 and the form to 1572 + 495 + 600 = 2667. A 1500-twip label gives buttons at 2360 and a
    // form of 3455.
    const int band = std::max(kLabel1.Top + height + 500, kMinimumBand);
    const int buttonTop = band + 120;
    for (int i = 0; i < notice.Buttons.Count; ++i) {
        // Each button's control id is its Answer value, so it is looked up by kind.
        HWND button = GetDlgItem(form, static_cast<int>(notice.Buttons.Kinds[i]));
        PlaceControl(button, {kButtonPlaces[i].Left, buttonTop, kButtonPlaces[i].Width, kButtonPlaces[i].Height}, dpi);
    }
    // The check box joins the button row even when it is hidden.
    PlaceControl(GetDlgItem(form, noticeid::NotReboot),
                 {kNotReboot.Left, buttonTop, kNotReboot.Width, kNotReboot.Height}, dpi);
    SizeAndCentre(form, kFormWidth, buttonTop + kButtonPlaces[0].Height + 600, dpi);
}

void Build(HWND form, Notice& notice) {
    const int dpi = notice.Dpi;
    const FormLook& look = notice.Look;
    const FontSizes sizes = kFontSizes[look.FontMode < 0 || look.FontMode > 2 ? 0 : look.FontMode];
    SetFormIcon(form);
    SetCaption(form, notice.Request.Title.empty() ? look.Notice : notice.Request.Title);
    CreateControl(form, {noticeid::Picture1, ControlKind::Picture, kPicture1}, dpi);
    HWND label = CreateControl(form, {noticeid::Label1, ControlKind::Label, kLabel1}, dpi);
    SendMessageW(label, WM_SETFONT,
                 reinterpret_cast<WPARAM>(notice.Fonts.Get({look.Face, sizes.Label, false, false, look.Charset})), 0);
    SetCaption(label, notice.Request.Message);
    for (int i = 0; i < notice.Buttons.Count; ++i) {
        const Answer kind = notice.Buttons.Kinds[i];
        // DefaultButton is 1-based: 1 means the first, rightmost button.
        const bool isDefault = notice.Request.DefaultButton == i + 1;
        HWND button = CreateControl(
            form,
            {static_cast<int>(kind), isDefault ? ControlKind::DefaultButton : ControlKind::Button, kButtonPlaces[i]},
            dpi);
        // Bold only when the first button is OK, which means the Ok and OkCancel boxes.
        const bool bold = kind == Answer::Ok && i == 0;
        SendMessageW(button, WM_SETFONT,
                     reinterpret_cast<WPARAM>(notice.Fonts.Get({look.Face, sizes.Buttons, bold, false, look.Charset})),
                     0);
        SetCaption(button, TextOf(look, kind));
    }
    HWND check = CreateControl(
        form, {noticeid::NotReboot, ControlKind::CheckBox, kNotReboot, 0, notice.Request.OffersRestart}, dpi);
    SendMessageW(check, WM_SETFONT,
                 reinterpret_cast<WPARAM>(notice.Fonts.Get({look.Face, sizes.Check, false, false, look.Charset})), 0);
    SetCaption(check, look.NotRestart);
    const StatusPicture status = StatusPictureFor(notice.Request.Choice, look.WindowsMajor);
    notice.Status = LoadPictureResource(status.Type, status.Id);
    LayOut(form, notice);
    // A DefaultButton outside 1 to Count sets no default id and gives no button focus.
    if (notice.Request.DefaultButton >= 1 && notice.Request.DefaultButton <= notice.Buttons.Count) {
        HWND button = GetDlgItem(form, static_cast<int>(notice.Buttons.Kinds[notice.Request.DefaultButton - 1]));
        SendMessageW(form, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(button)), 0);
        SetFocus(button);
    }
    SetForegroundWindow(form);
}

INT_PTR CALLBACK NoticeProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    Notice* notice = FormOf<Notice>(form, message, lParam);
    if (!notice) return FALSE;
    switch (message) {
        case WM_INITDIALOG: Build(form, *notice); return FALSE;  // focus set on the default button
        case WM_CTLCOLORSTATIC:
        // System brushes are shared and need no deleting.
        case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (item->CtlID != noticeid::Picture1) return FALSE;
            FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
            RECT at = item->rcItem;
            // A 48 x 48 picture in the 720 twip box, drawn at its own size.
            notice->Status.Draw(item->hDC, at, false);
            return TRUE;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The dialog manager sends Escape as IDCANCEL with code BN_CLICKED, so it passes this
            // test.
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            if (id == IDCANCEL && !HasKind(*notice, Answer::Cancel)) {
                // Escape on a box without Cancel is the title bar's close.
                CloseFromTitleBar(form, *notice);
                return TRUE;
            }
            for (int i = 0; i < notice->Buttons.Count; ++i)
                if (static_cast<int>(notice->Buttons.Kinds[i]) == id) {
                    Answer_(form, *notice, notice->Buttons.Kinds[i]);
                    return TRUE;
                }
            return FALSE;
        }
        case WM_CLOSE: CloseFromTitleBar(form, *notice); return TRUE;
    }
    return FALSE;
}

}  // namespace

// Kinds follow kButtonPlaces from right to left, and slots past Count are filler. Without swap No
// is rightmost with Yes to its left; swap puts Yes rightmost. An unknown choice falls back to a
// single OK.
NoticeButtons NoticeButtonKinds(Buttons choice, bool swap) {
    switch (choice) {
        case Buttons::Ok: return {{Answer::Ok, Answer::Ok, Answer::Ok}, 1};
        case Buttons::OkCancel: return {{Answer::Ok, Answer::Cancel, Answer::Ok}, 2};
        case Buttons::YesNo:
            return swap ? NoticeButtons{{Answer::Yes, Answer::No, Answer::Ok}, 2}
                        : NoticeButtons{{Answer::No, Answer::Yes, Answer::Ok}, 2};
        case Buttons::YesNoCancel:
            return swap ? NoticeButtons{{Answer::Yes, Answer::No, Answer::Cancel}, 3}
                        : NoticeButtons{{Answer::No, Answer::Yes, Answer::Cancel}, 3};
    }
    return {{Answer::Ok, Answer::Ok, Answer::Ok}, 1};
}

StatusPicture StatusPictureFor(Buttons choice, int windowsMajor) {
    const bool question = choice == Buttons::YesNo || choice == Buttons::YesNoCancel;
    // Major versions below 6 take the XP pictures.
    if (windowsMajor < 6) return question ? StatusPicture{L"XPQUESTION", 3} : StatusPicture{L"XPINFO", 4};
    return question ? StatusPicture{L"WIN7QUESTION", 1} : StatusPicture{L"WIN7INFO", 2};
}

NoticeResult ShowNotice1(HWND owner, const NoticeRequest& request, const FormLook& look) {
    Notice notice{request, look};
    notice.Buttons = NoticeButtonKinds(request.Choice, request.SwapYesNo);
    notice.Dpi = ScreenDpi();
    notice.Fonts = FontCache(notice.Dpi);
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    // When the dialog cannot be created (-1) or ends without an answer, the answer comes from
    // ui::DefaultAnswer for the choice and default button.
    if (ShowModalForm(frame, owner, NoticeProcedure, &notice) == -1 || !notice.Answered)
        notice.Result.Answer = ui::DefaultAnswer(request.Choice, request.DefaultButton);
    return notice.Result;
}

}  // namespace forms
