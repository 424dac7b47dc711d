/*
 * Shows a licence or information text with agree and disagree radios, and reads such texts from
 * files. ShowDisclaimer uses DisclaimerInTextBox to choose between the label and the scrolling
 * text box. It runs the modal form with a Disclaimer state on its stack and returns the answer
 * Procedure stored there. That answer starts as Cancelled and changes only through an enabled
 * Start Install. ReadLicenceText loads and normalizes a file before the form is shown, and
 * EndForUnreadableLicence ends the run when that read fails.
 */
#include "forms/disclaimer_form.h"

#include <optional>

#include "forms/form_kit.h"
#include "foundation/encoding.h"
#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"

namespace forms {

namespace id = disclaimerid;

namespace {

// A licence longer than this is not a text a person reads on a wizard screen, and the text box would take
// minutes to fill: it counts as a file that cannot be read correctly.
constexpr size_t kLargestLicence = 8 * 1024 * 1024;

constexpr int kFormWidth = 8670;
constexpr int kFormHeight = 5265;

struct Disclaimer {
    const std::wstring& Text;
    bool InTextBox;
    const DisclaimerTexts& Texts;
    const FormLook& Look;
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    DisclaimerAnswer Answer = DisclaimerAnswer::Cancelled;
};

void Build(HWND form, Disclaimer& self) {
    const FormLook& look = self.Look;
    const bool small = look.FontMode == 0;
    SetFormIcon(form);
    SetCaption(form, self.Texts.Title);
    // The title label repeats the form caption set just above, read back with ReadCaption. The
    // label and the text box share one place; only the one chosen by InTextBox is visible and
    // holds the text.
    const struct {
        ControlRow Row;
        double Size;
        bool Bold;
        bool Underline;
        std::wstring Text;
    } rows[] = {
        {{id::lblDisclaimerTitle, ControlKind::Label, {0, 120, 8535, 855}, SS_CENTER},
         16,
         true,
         true,
         ReadCaption(form)},
        {{id::lblDisclaimer, ControlKind::Label, {240, 960, 8175, 2175}, 0, !self.InTextBox},
         12,
         false,
         false,
         self.InTextBox ? L"" : self.Text},
        {{id::txtDisclaimer, ControlKind::ReadOnlyText, {240, 960, 8052, 2052}, 0, self.InTextBox},
         small ? 10.0 : 12.0,
         false,
         false,
         self.InTextBox ? self.Text : L""},
        {{id::InfoAgree, ControlKind::Radio, {3240, 3120, 5415, 735}},
         small ? 10.0 : 12.0,
         true,
         false,
         self.Texts.Agree},
        {{id::InfoDisagree, ControlKind::Radio, {3240, 3720, 4935, 375}},
         small ? 10.0 : 12.0,
         true,
         false,
         self.Texts.Disagree},
        {{id::cmdCancel, ControlKind::Button, {360, 4320, 1815, 615}}, 12, true, false, look.Cancel},
        {{id::cmdInstall, ControlKind::Button, {3240, 4320, 4935, 615}}, 12, true, false, self.Texts.StartInstall},
    };
    for (const auto& row : rows) {
        HWND control = CreateControl(form, row.Row, self.Dpi);
        SendMessageW(
            control, WM_SETFONT,
            reinterpret_cast<WPARAM>(self.Fonts.Get({look.Face, row.Size, row.Bold, row.Underline, look.Charset})), 0);
        SetCaption(control, row.Text);
    }
    // The edit control's default limit would cut a long licence. So the limit is raised here and
    // the text is set again, because the SetCaption in the loop ran under the default limit.
    SendMessageW(GetDlgItem(form, id::txtDisclaimer), EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    SetCaption(GetDlgItem(form, id::txtDisclaimer), self.InTextBox ? self.Text : L"");
    EnableWindow(GetDlgItem(form, id::cmdInstall), FALSE);
    SizeClientAndCentre(form, kFormWidth, kFormHeight, self.Dpi);
}

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    Disclaimer* self = FormOf<Disclaimer>(form, message, lParam);
    if (!self) return FALSE;
    switch (message) {
        case WM_INITDIALOG: Build(form, *self); return TRUE;
        // Only the title label gets its own colours: dark blue text, drawn transparently over the
        // button-face brush. Other static controls keep the defaults.
        case WM_CTLCOLORSTATIC:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == id::lblDisclaimerTitle) {
                SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 192));
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case id::InfoAgree:
                case id::InfoDisagree: {
                    // Both radios are set explicitly so that exactly one is checked. Start Install
                    // follows the choice, so picking Disagree disables it again.
                    const bool agreed = LOWORD(wParam) == id::InfoAgree;
                    CheckDlgButton(form, id::InfoAgree, agreed ? BST_CHECKED : BST_UNCHECKED);
                    CheckDlgButton(form, id::InfoDisagree, agreed ? BST_UNCHECKED : BST_CHECKED);
                    EnableWindow(GetDlgItem(form, id::cmdInstall), agreed);
                    return TRUE;
                }
                case id::cmdInstall:
                    // cmdInstall is IDOK, which can also arrive from the keyboard while the button
                    // is disabled, so the enabled state is checked before accepting.
                    if (!IsWindowEnabled(GetDlgItem(form, id::cmdInstall))) return TRUE;
                    self->Answer = DisclaimerAnswer::StartInstall;
                    EndDialog(form, IDOK);
                    return TRUE;
                case id::cmdCancel:
                    self->Answer = DisclaimerAnswer::Cancelled;
                    EndDialog(form, IDCANCEL);
                    return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // Closing the form ends the setup run like Cancel.
            self->Answer = DisclaimerAnswer::Cancelled;
            EndDialog(form, IDCANCEL);
            return TRUE;
    }
    return FALSE;
}

}  // namespace

// Traced: a file of type 0 goes to the text box at 600 characters but to the label at 400. Inline
// text of type 2 goes to the label at 400 and to the text box at 600. Inline type 1 always uses
// the text box, and inline type 0 never does.
bool DisclaimerInTextBox(bool fromFile, int disclaimerType, size_t length) {
    if (fromFile) return disclaimerType != 0 || length >= 526;
    if (length > 525) return disclaimerType != 0;
    return disclaimerType == 1;
}

DisclaimerAnswer ShowDisclaimer(HWND owner, const std::wstring& text, bool fromFile, int disclaimerType,
                                const DisclaimerTexts& texts, const FormLook& look) {
    Disclaimer form{text, DisclaimerInTextBox(fromFile, disclaimerType, text.size()), texts, look};
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    ShowModalForm(frame, owner, Procedure, &form);
    return form.Answer;
}

bool ReadLicenceText(run::Setup& setup, const std::wstring& path, std::wstring& text) {
    platform::Status error = 0;
    platform::FileHandle file = setup.Platform.files->Open(setup.Files.LongPathForm(path), platform::FileAccess::Read,
                                                           platform::FileCreate::OpenExisting, error);
    if (!file) return false;
    std::string bytes;
    char buffer[65536];
    std::uint32_t read = 0;
    bool ok = true;
    // Reads in 64 KiB chunks until a zero-length read. A read error, or growing past
    // kLargestLicence, stops with failure; either way the file is closed before decoding.
    for (;;) {
        if (setup.Platform.files->Read(file, buffer, sizeof buffer, read) != 0) {
            ok = false;
            break;
        }
        if (read == 0) break;
        bytes.append(buffer, read);
        if (bytes.size() > kLargestLicence) {
            ok = false;
            break;
        }
    }
    setup.Platform.files->Close(file);
    if (!ok) return false;
    std::optional<std::wstring> decoded = foundation::DecodeDetected(bytes);
    if (!decoded) return false;
    // Lines each ended by CR LF, as the text box shows them; a NUL of a binary file ends nothing here.
    text.clear();
    // Every line ending becomes CR LF: "a\r\nb" and "a\nb" both give "a\r\nb\r\n". A lone CR is
    // dropped, so "a\rb" gives "ab", and each NUL becomes a space.
    for (wchar_t ch : *decoded) {
        if (ch == L'\r') continue;
        if (ch == L'\n') {
            text += L"\r\n";
            continue;
        }
        text.push_back(ch == L'\0' ? L' ' : ch);
    }
    // An empty decoded text stays empty; any other text gets a final CR LF when it lacks one.
    if (!text.empty() && !text.ends_with(L"\r\n")) text += L"\r\n";
    return true;
}

void EndForUnreadableLicence(run::Setup& setup, const std::wstring& path) {
    const std::wstring message = L"The file: " + path +
                                 L" that contains information about the program cannot be accessed or is having "
                                 L"trouble being read correctly.  You cannot install this program.";
    // The message is kept in the run state as well as shown, and then EndSetup ends the run with
    // the LicenceFileMissing code.
    setup.Run.MessageText = message;
    ui::ShowMessageBox(setup, {.Text = message});
    run::EndSetup(setup, exitcode::LicenceFileMissing);
}

}  // namespace forms
