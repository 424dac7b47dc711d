/*
 * Shows the welcome splash. ShowSplash splits the language's welcome text into two lines, creates
 * the form with a Splash as its state, and pumps messages until Done is set. The fade timer moves
 * the background one NextFadeColour step every 100 ms, remaking the brush each time; once
 * FadeFinished holds, it gives way to the pause timer, whose single tick sets Done. The user
 * cannot close the form, and any pending end is raised from the loop.
 */
#include "forms/splash_form.h"

#include <string>

#include "forms/form_kit.h"
#include "forms/win32_ui.h"
#include "forms/wizard_rules.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "run/setup.h"

namespace forms {

namespace {

constexpr int kFormWidth = 6600;
constexpr int kFormHeight = 2700;
constexpr UINT_PTR kFadeTimer = 1;   // Timer1, 100 ms
constexpr UINT_PTR kPauseTimer = 2;  // Timer2, 1500 ms
constexpr COLORREF kStartColour = RGB(231, 228, 215);

struct Splash {
    std::wstring Before;
    std::wstring After;
    std::wstring Face;
    int Charset;
    // Dpi is declared before Fonts, which is built from it.
    int Dpi = ScreenDpi();
    FontCache Fonts{Dpi};
    COLORREF Colour = kStartColour;
    HBRUSH Brush = nullptr;
    bool Done = false;
};

void Repaint(HWND form, Splash& self) {
    // The old brush is freed before the new colour's brush replaces it, so one brush is held at a
    // time.
    if (self.Brush) DeleteObject(self.Brush);
    self.Brush = CreateSolidBrush(self.Colour);
    InvalidateRect(form, nullptr, TRUE);
}

INT_PTR CALLBACK Procedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    Splash* self = FormOf<Splash>(form, message, lParam);
    if (!self) return FALSE;
    switch (message) {
        case WM_INITDIALOG: {
            HWND label = CreateControl(
                form, {splashid::Label1, ControlKind::Label, {240, 480, kFormWidth - 480, 1800}, SS_CENTER}, self->Dpi);
            const int size = WelcomeFontSize(self->Before, self->After);
            SendMessageW(label, WM_SETFONT,
                         reinterpret_cast<WPARAM>(
                             self->Fonts.Get({self->Face, static_cast<double>(size), true, false, self->Charset})),
                         0);
            SetCaption(label, self->Before + L"\r\n" + self->After);
            SetFormIcon(form);
            SizeAndCentre(form, kFormWidth, kFormHeight, self->Dpi);
            Repaint(form, *self);
            SetTimer(form, kFadeTimer, 100, nullptr);
            return TRUE;
        }
        // The dialog background is painted with the current fade brush.
        case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(self->Brush);
        case WM_CTLCOLORSTATIC:
            SetBkColor(reinterpret_cast<HDC>(wParam), self->Colour);
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
            return reinterpret_cast<INT_PTR>(self->Brush);
        case WM_TIMER:
            if (wParam == kFadeTimer) {
                self->Colour = NextFadeColour(self->Colour);
                Repaint(form, *self);
                // From the start colour the fade ends after 11 ticks at RGB(96, 158, 237): red
                // stops at 96 after 9 ticks, green at 158 after 7, and blue passes 236 on the
                // 11th.
                if (FadeFinished(self->Colour)) {
                    KillTimer(form, kFadeTimer);
                    SetTimer(form, kPauseTimer, 1500, nullptr);
                }
            } else if (wParam == kPauseTimer) {
                KillTimer(form, kPauseTimer);
                self->Done = true;
            }
            return TRUE;
        // Close requests are swallowed so the splash stays until the pause ends.
        case WM_CLOSE: return TRUE;
        case WM_DESTROY:
            if (self->Brush) DeleteObject(self->Brush);
            self->Brush = nullptr;
            return FALSE;
    }
    return FALSE;
}

}  // namespace

COLORREF NextFadeColour(COLORREF colour) {
    int red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
    // A channel that reads 0 is taken as its start value.
    if (red == 0) red = GetRValue(kStartColour);
    if (green == 0) green = GetGValue(kStartColour);
    if (blue == 0) blue = GetBValue(kStartColour);
    const int redBefore = red;
    // One tick from the start colour: red goes from 231 to 216, green from 228 to 218 and blue
    // from 215 to 217.
    if (red > 110) red -= 15;
    if (green >= 160) green -= 10;
    // Blue rises only while it is above 214 and red was below 238 before this tick.
    if (blue > 214 && redBefore < 238) blue += 2;
    return RGB(red, green, blue > 255 ? 255 : blue);
}

bool FadeFinished(COLORREF colour) {
    return GetRValue(colour) <= 110 && GetGValue(colour) < 160 && GetBValue(colour) > 236;
}

void ShowSplash(run::Setup& setup, Win32Ui& ui) {
    const auto& settings = setup.Settings;
    std::wstring welcome = language::LanguageString(setup, 1);
    std::wstring after = settings.Name + (settings.WelcomeVersion ? settings.Version : L"");
    // "%1" splits the text: the part before it is the first line, and the part after it follows
    // the product name (and the version when WelcomeVersion is set) on the second line; without
    // "%1" the whole text is the first line.
    const size_t at = welcome.find(L"%1");
    std::wstring before = at == std::wstring::npos ? welcome : welcome.substr(0, at);
    if (at != std::wstring::npos) after += welcome.substr(at + 2);
    Splash splash{foundation::Trim(before), after, setup.Run.LanguageFont.empty() ? L"Arial" : setup.Run.LanguageFont,
                  setup.Run.LanguageCharset > 0 ? setup.Run.LanguageCharset : DEFAULT_CHARSET};
    const FormFrame frame{kFormWidth, kFormHeight, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW};
    HWND form = CreateForm(frame, nullptr, Procedure, &splash);
    if (!form) return;
    ShowWindow(form, SW_SHOW);
    UpdateWindow(form);
    MSG message;
    // Ends when the pause timer sets Done or on WM_QUIT.
    while (!splash.Done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // A pending end is raised after each message, which leaves this loop with the form still
        // open.
        ui.RaisePendingEnd();
    }
    DestroyWindow(form);
}

}  // namespace forms
