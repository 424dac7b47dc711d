/*
 * Runs the patch form that replaces the wizard in a patch run. PatchForm builds its controls from
 * kLayout, fills them from the content startup::LoadPatchForm returns, and drives its own message
 * loop until the run ends. Next first shows the licence or information text, then sets a flag and
 * posts kRunPatchInstall; the loop sees the flag and calls Install, so the patch is applied
 * outside the button's handler. Handlers and Install run inside Win32Ui::Guarded, which parks any
 * ending, and the loop calls RaisePendingEnd after each message so the ending is thrown from the
 * loop rather than from a window procedure.
 */
#include "forms/patch_form.h"

#include "forms/disclaimer_form.h"
#include "forms/form_kit.h"
#include "forms/hidden_keys.h"
#include "forms/win32_ui.h"
#include "forms/wizard_rules.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "startup/patch_step.h"

namespace forms {

namespace id = patchid;

namespace {

// The text colour of the title and instructions labels.
constexpr COLORREF kDarkBlue = RGB(0, 0, 0xC0);
// Posted by Next: the install runs from the form's own loop, not from inside the button's handler.
constexpr UINT kRunPatchInstall = WM_APP + 13;

// The layout table: the controls at their design places.
const ControlRow kLayout[] = {
    {id::lblPatchTitle, ControlKind::Label, {120, 120, 7935, 495}},
    {id::lblPatchDescriptionTitle, ControlKind::Label, {120, 720, 7212, 372}},
    {id::lblPatchInfo, ControlKind::Label, {120, 1080, 7815, 1455}},
    {id::lblPatchInstructions, ControlKind::Label, {120, 2520, 7695, 855}},
    {id::cmdPatchCancel, ControlKind::Button, {4320, 3360, 1695, 495}},
    {id::cmdPatchNext, ControlKind::DefaultButton, {6240, 3360, 1695, 495}},
};
// Next's place in kLayout; a form that offers only Cancel moves Cancel here.
constexpr Twips kNextPlace{6240, 3360, 1695, 495};

class PatchForm {
public:
    PatchForm(run::Setup& setup, Win32Ui& ui) : setup_(setup), ui_(ui) {}

    // The loop has no exit of its own: it leaves only through EndSetup or an exception thrown by
    // RaisePendingEnd.
    [[noreturn]] void Run() {
        content_ = startup::LoadPatchForm(setup_);
        const FormFrame frame{kPatchFormWidth, kPatchFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              WS_EX_APPWINDOW};
        // Procedure's WM_INITDIALOG handling builds the controls during this call.
        window_ = CreateForm(frame, nullptr, Procedure, this);
        if (!window_) run::EndSetup(setup_, exitcode::StartupError);
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        ui_.RaisePendingEnd();
        MSG message;
        for (;;) {
            // WM_QUIT or a GetMessage error ends the run with EndSetup's default code.
            if (GetMessageW(&message, nullptr, 0, 0) <= 0) run::EndSetup(setup_);
            // Alt key presses on this form or its controls go first to the hidden key handler, and
            // a handled key is not dispatched.
            if (message.message == WM_SYSKEYDOWN && IsOwnWindow(message.hwnd) && HandleHiddenKey(setup_, message))
                continue;
            // The posted kRunPatchInstall is neither translated nor dispatched; it only wakes
            // GetMessage so the queued install below runs.
            if (message.message != kRunPatchInstall && !IsDialogMessageW(window_, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            ui_.RaisePendingEnd();
            // The flag is cleared before Install runs, so one Next starts the install once.
            if (installQueued_) {
                installQueued_ = false;
                ui_.Guarded([&] { Install(); });
                ui_.RaisePendingEnd();
            }
        }
    }

private:
    static INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
        PatchForm* self = FormOf<PatchForm>(form, message, lParam);
        if (!self) return FALSE;
        // window_ is set here because CreateForm has not returned yet while WM_INITDIALOG builds
        // the form, and Build needs the handle.
        if (message == WM_INITDIALOG) self->window_ = form;
        INT_PTR result = FALSE;
        // An exception from a handler is kept by Guarded instead of crossing the window procedure;
        // the message loop raises it afterwards.
        self->ui_.Guarded([&] { result = self->Handle(message, wParam, lParam); });
        return result;
    }

    bool IsOwnWindow(HWND window) const { return window == window_ || IsChild(window_, window); }

    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            // Returning FALSE tells the dialog manager not to set the focus itself, so the focus
            // Build gives Next or Cancel stays.
            case WM_INITDIALOG: Build(); return FALSE;
            case WM_CTLCOLORSTATIC: {
                HDC dc = reinterpret_cast<HDC>(wParam);
                const int control = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
                // Other statics keep the default text colour; every static gets the button face
                // background and brush.
                if (control == id::lblPatchTitle || control == id::lblPatchInstructions) SetTextColor(dc, kDarkBlue);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            case WM_COMMAND:
                switch (LOWORD(wParam)) {
                    case id::cmdPatchNext: Next(); return TRUE;
                    // IDCANCEL comes from Escape through IsDialogMessage, so Escape acts as the
                    // Cancel button.
                    case IDCANCEL:
                    case id::cmdPatchCancel: Cancel(); return TRUE;
                }
                return FALSE;
            // The close box also cancels, and like Cancel it does nothing once an install has
            // started.
            case WM_CLOSE: Cancel(); return TRUE;
        }
        return FALSE;
    }

    HWND Item(int control) const { return GetDlgItem(window_, control); }

    void Build() {
        SetFormIcon(window_);
        for (const ControlRow& row : kLayout) CreateControl(window_, row, dpi_);
        SetPatchCaptions();
        SetCaption(window_, content_.Title);
        SetCaption(Item(id::lblPatchTitle), content_.Title);
        // SetPatchCaptions gave the description title an underlined font; content without
        // underline swaps in the same font without it.
        if (!content_.DescriptionTitleUnderlined) SetFont(id::lblPatchDescriptionTitle, DescriptionTitleFont(false));
        // The content's description title replaces the language text that SetPatchCaptions wrote.
        SetCaption(Item(id::lblPatchDescriptionTitle), content_.DescriptionTitle);
        Show(window_, id::lblPatchDescriptionTitle, content_.DescriptionTitleVisible);
        SetCaption(Item(id::lblPatchInfo), content_.Info);
        SetCaption(Item(id::lblPatchInstructions), content_.Instructions);
        // Only Cancel stays, moved to Next's place and focused.
        if (content_.OnlyCancel) {
            for (int control : {id::lblPatchInfo, id::lblPatchInstructions, id::cmdPatchNext})
                Show(window_, control, false);
            PlaceControl(Item(id::cmdPatchCancel), kNextPlace, dpi_);
            SetFocus(Item(id::cmdPatchCancel));
        } else {
            SetFocus(Item(id::cmdPatchNext));
        }
        SizeClientAndCentre(window_, kPatchFormWidth, kPatchFormHeight, dpi_);
    }

    FontStyle Style(double points, bool bold, bool underline) const {
        // Face and character set come from the language's look, read again at each call.
        const FormLook look = ui_.Look();
        return {look.Face, points, bold, underline, look.Charset};
    }
    FontStyle DescriptionTitleFont(bool underline) const {
        return Style(PatchCaptionSizes(setup_.Run.FontMode).DescriptionTitle, true, underline);
    }
    void SetFont(int control, const FontStyle& style) {
        SendMessageW(Item(control), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Get(style)), TRUE);
    }

    // The language's fonts on every control, then the three fixed texts.
    void SetPatchCaptions() {
        const PatchFontSizes sizes = PatchCaptionSizes(setup_.Run.FontMode);
        SetFont(id::lblPatchTitle, Style(sizes.Title, true, false));
        SetFont(id::lblPatchDescriptionTitle, DescriptionTitleFont(true));
        SetFont(id::lblPatchInfo, Style(sizes.Info, false, false));
        SetFont(id::lblPatchInstructions, Style(sizes.Instructions, false, false));
        SetFont(id::cmdPatchCancel, Style(sizes.Buttons, true, false));
        SetFont(id::cmdPatchNext, Style(sizes.Buttons, true, false));
        SetCaption(Item(id::lblPatchDescriptionTitle), language::LanguageString(setup_, 60));
        SetCaption(Item(id::cmdPatchCancel), language::LanguageString(setup_, 11));
        // Next's caption gets " >" after the language text.
        SetCaption(Item(id::cmdPatchNext), language::LanguageString(setup_, 61) + L" >");
    }

    // The licence or information text, when the definition has one; false when the user turned it down.
    bool AgreedToDisclaimer() {
        const auto& items = setup_.Items;
        const std::wstring file = foundation::Trim(items.DisclaimerFile);
        std::wstring text;
        if (!file.empty()) {
            const std::wstring path =
                setup_.Run.DistributionFolder + L"\\" + (file.starts_with(L"\\") ? file.substr(1) : file);
            // A patch without its licence file shows none; one that is there but cannot be read ends the run.
            if (!setup_.Files.FileExists(path)) return true;
            if (!ReadLicenceText(setup_, path, text)) EndForUnreadableLicence(setup_, path);
        } else if (!items.DisclaimerText.empty()) {
            text = items.DisclaimerText;
        } else {
            return true;
        }
        // A nonzero TextType picks the information title (string 25), zero the licence title
        // (string 24).
        const bool information = items.TextType != 0;
        const DisclaimerTexts texts{
            InfoScreenTitle(language::LanguageString(setup_, information ? 25 : 24), setup_.Settings.Name, false),
            language::LanguageString(setup_, 45), language::LanguageString(setup_, 46),
            language::LanguageString(setup_, 10)};
        // Only StartInstall counts as agreement; every other answer is a refusal.
        return ShowDisclaimer(window_, text, !file.empty(), items.DisclaimerType, texts, ui_.Look()) ==
               DisclaimerAnswer::StartInstall;
    }

    void Next() {
        // Ignores a second Next and a Next on a form that offers only Cancel.
        if (installStarted_ || content_.OnlyCancel) return;
        // Set before the disclaimer opens, so Cancel and the close box do nothing while it is up.
        installStarted_ = true;
        // Turning the licence down (Cancel or its close box) ends the run as Cancel on the form does.
        if (!AgreedToDisclaimer()) {
            installStarted_ = false;
            startup::CancelPatch(setup_);
        }
        // The install is queued rather than called so that it runs from Run's loop under Guarded.
        installQueued_ = true;
        PostMessageW(window_, kRunPatchInstall, 0, 0);
    }

    void Install() {
        // Both buttons are disabled before ApplyPatch so neither can be pressed during the
        // install.
        EnableWindow(Item(id::cmdPatchNext), FALSE);
        EnableWindow(Item(id::cmdPatchCancel), FALSE);
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        startup::ApplyPatch(setup_);
    }

    void Cancel() {
        if (installStarted_) return;
        startup::CancelPatch(setup_);
    }

    run::Setup& setup_;
    Win32Ui& ui_;
    startup::PatchFormContent content_;
    HWND window_ = nullptr;
    // dpi_ is declared before fonts_, which is built from it; swapping these members would build
    // the cache with an unset dpi.
    int dpi_ = ScreenDpi();
    FontCache fonts_{dpi_};
    bool installStarted_ = false;
    bool installQueued_ = false;
};

}  // namespace

// Font mode 0 gives title 16, description title 10, info 10, instructions 12 and buttons 11
// points; any other mode gives 15.75 for the title and 12 for the rest.
PatchFontSizes PatchCaptionSizes(int fontMode) {
    if (fontMode == 0) return {16, 10, 10, 12, 11};
    return {15.75, 12, 12, 12, 12};
}

void RunPatchForm(run::Setup& setup, Win32Ui& ui) {
    // The form lives on this stack frame for the whole run, since Run never returns.
    PatchForm form(setup, ui);
    form.Run();
}

}  // namespace forms
