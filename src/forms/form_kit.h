// The small toolkit every form of the engine is built from: places in twips converted for the monitor's
// DPI, one layout table per form, Windows' own controls, fonts held by their form, and the caption rule.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace forms {

// A place as the forms were designed: left, top, width, height in twips (1440 to the inch).
struct Twips {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// Twips to pixels at the monitor's DPI (96 DPI: 15 twips a pixel).
int ToPixels(int twips, int dpi);
// The DPI the engine's windows are laid out for (the manifest declares the engine DPI-aware).
int ScreenDpi();

enum class ControlKind { Label, Button, DefaultButton, CheckBox, Radio, Edit, ReadOnlyText, Picture, Progress, Combo };

// One row of a form's layout table.
struct ControlRow {
    int Id;
    ControlKind Kind;
    Twips Place;
    DWORD ExtraStyle = 0;
    bool Visible = true;
};

// A font the form owns for as long as it lives.
struct FontStyle {
    std::wstring Face = L"Arial";
    double Points = 10;
    bool Bold = false;
    bool Underline = false;
    int Charset = DEFAULT_CHARSET;
    bool operator==(const FontStyle&) const = default;
};

class FontCache {
public:
    explicit FontCache(int dpi) : dpi_(dpi) {}
    HFONT Get(const FontStyle& style);

private:
    struct Entry {
        FontStyle Style;
        std::unique_ptr<std::remove_pointer_t<HFONT>, decltype(&DeleteObject)> Font{nullptr, &DeleteObject};
    };
    int dpi_;
    std::vector<Entry> fonts_;
};

// Creates a control of the row on the parent at its place converted to pixels.
HWND CreateControl(HWND parent, const ControlRow& row, int dpi);
void PlaceControl(HWND control, const Twips& place, int dpi);
void MoveControlTop(HWND control, int topTwips, int dpi);

// The caption rule: a window's text is written and read as Unicode through the default window procedure; on
// a push button a lone "&" is doubled so that it shows as itself instead of marking an access key.
void SetCaption(HWND window, const std::wstring& text);
std::wstring ReadCaption(HWND window);
std::wstring EscapeAmpersands(const std::wstring& text);

// A dialog-class window of the given outer size in twips, centred on the screen, without controls; the
// form's procedure adds them on WM_INITDIALOG from its layout table.
struct FormFrame {
    int WidthTwips;
    int HeightTwips;
    DWORD Style;
    DWORD ExStyle = 0;
};
HWND CreateForm(const FormFrame& frame, HWND owner, DLGPROC procedure, void* self);
INT_PTR ShowModalForm(const FormFrame& frame, HWND owner, DLGPROC procedure, void* self);
// The outer size (title bar and borders included), centred on the screen or on the window it is shown over.
void SizeAndCentre(HWND form, int widthTwips, int heightTwips, int dpi, HWND over = nullptr);
// The forms were designed by their inner (client) size: the title bar and borders come on top, as large as this
// Windows draws them, so that the controls at the bottom of a layout table stay inside the form.
void SizeClientAndCentre(HWND form, int widthTwips, int heightTwips, int dpi, HWND over = nullptr);

// The form's object, kept in the dialog's user data from WM_INITDIALOG on.
template <typename Form>
Form* FormOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return reinterpret_cast<Form*>(lParam);
    }
    return reinterpret_cast<Form*>(GetWindowLongPtrW(window, DWLP_USER));
}

// Sets the icon group "APPICO1" on a form.
void SetFormIcon(HWND form);

// Text from an edit or label.
std::wstring ControlText(HWND form, int id);
void Show(HWND form, int id, bool visible);
bool Checked(HWND form, int id);
void Check(HWND form, int id, bool checked);

}  // namespace forms
