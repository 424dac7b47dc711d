/*
 * Builds the engine's forms out of Windows' own controls. Places given in twips are turned into
 * pixels at the screen's DPI, and controls are created and moved there. Fonts are cached by style,
 * and captions are written with the push-button ampersand rule. Each dialog is made from an empty
 * in-memory template, so its procedure adds its own controls on WM_INITDIALOG. Sizing helpers
 * centre a form on the screen or over a visible window, either by its outer size or by its
 * measured client size.
 */
#include "forms/form_kit.h"

#include <commctrl.h>

#include <cmath>

namespace forms {

// MulDiv rounds to the nearest pixel: 1440 twips at 96 DPI give 96 pixels, and at 144 DPI they
// give 144.
int ToPixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// Falls back to 96 when no screen DC can be had or when it reports a DPI of zero or less.
int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Looks for an entry whose every style field is equal and returns its handle; otherwise it creates
// the font once and keeps it. Handles stay owned by the cache and are deleted with it, so callers
// must not delete them.
HFONT FontCache::Get(const FontStyle& style) {
    for (const Entry& entry : fonts_)
        if (entry.Style == style) return entry.Font.get();
    LOGFONTW font{};
    // A negative height asks for the character height rather than the cell height: 10 points at 96
    // DPI is lround(13.33) = 13, stored as -13.
    font.lfHeight = -static_cast<LONG>(std::lround(style.Points * dpi_ / 72.0));
    font.lfWeight = style.Bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = style.Underline ? TRUE : FALSE;
    font.lfCharSet = static_cast<BYTE>(style.Charset);
    font.lfQuality = CLEARTYPE_QUALITY;
    // lstrcpynW copies at most LF_FACESIZE - 1 characters plus the terminator.
    lstrcpynW(font.lfFaceName, style.Face.c_str(), LF_FACESIZE);
    Entry entry;
    entry.Style = style;
    // The result of CreateFontIndirectW is stored as it comes, so the value kept for this style is
    // what later calls with the same style return.
    entry.Font.reset(CreateFontIndirectW(&font));
    fonts_.push_back(std::move(entry));
    return fonts_.back().Font.get();
}

namespace {

struct ClassAndStyle {
    const wchar_t* Class;
    DWORD Style;
};

// Each kind maps to a window class and its base style; a value outside the enum gets a plain
// STATIC with no style.
ClassAndStyle ClassFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label: return {L"STATIC", SS_LEFT | SS_NOPREFIX};
        case ControlKind::Button: return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
        case ControlKind::DefaultButton: return {L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP};
        case ControlKind::CheckBox: return {L"BUTTON", BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP};
        // BS_RADIOBUTTON does not check itself on a click; the form sets the check state.
        case ControlKind::Radio: return {L"BUTTON", BS_RADIOBUTTON | BS_MULTILINE | WS_TABSTOP};
        case ControlKind::Edit: return {L"EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
        case ControlKind::ReadOnlyText:
            return {L"EDIT", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | ES_AUTOVSCROLL | WS_TABSTOP};
        // SS_OWNERDRAW makes the parent paint the control on WM_DRAWITEM.
        case ControlKind::Picture: return {L"STATIC", SS_OWNERDRAW};
        case ControlKind::Progress: return {PROGRESS_CLASSW, 0};
        case ControlKind::Combo: return {L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    }
    return {L"STATIC", 0};
}

}  // namespace

// Controls start with empty text and get their caption later through SetCaption. The row id is
// passed as the menu handle, so GetDlgItem finds the control by that id.
HWND CreateControl(HWND parent, const ControlRow& row, int dpi) {
    const ClassAndStyle kind = ClassFor(row.Kind);
    DWORD style = WS_CHILD | kind.Style | row.ExtraStyle | (row.Visible ? WS_VISIBLE : 0);
    return CreateWindowExW(0, kind.Class, L"", style, ToPixels(row.Place.Left, dpi), ToPixels(row.Place.Top, dpi),
                           ToPixels(row.Place.Width, dpi), ToPixels(row.Place.Height, dpi), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.Id)), GetModuleHandleW(nullptr), nullptr);
}

void PlaceControl(HWND control, const Twips& place, int dpi) {
    SetWindowPos(control, nullptr, ToPixels(place.Left, dpi), ToPixels(place.Top, dpi), ToPixels(place.Width, dpi),
                 ToPixels(place.Height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

// GetWindowRect gives screen coordinates, so both corners are mapped into the parent's client
// area; only the left edge is reused, and the size is kept.
void MoveControlTop(HWND control, int topTwips, int dpi) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(control, nullptr, r.left, ToPixels(topTwips, dpi), 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Each lone "&" becomes "&&" and an existing pair is copied unchanged. For example "Save & Exit"
// becomes "Save && Exit", and "&&&" becomes "&&" followed by "&&".
std::wstring EscapeAmpersands(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            // "&&" already shows one "&": keep the pair as written.
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                out += L"&&";
                ++i;
                continue;
            }
            out += L"&&";
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

// The class name is compared case-insensitively. Check boxes and radios are also of class BUTTON,
// but the BS_TYPEMASK test leaves them out, so their text is written unchanged.
bool IsPushButton(HWND window) {
    wchar_t cls[16] = L"";
    GetClassNameW(window, cls, 16);
    if (lstrcmpiW(cls, L"BUTTON") != 0) return false;
    const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

}  // namespace

void SetCaption(HWND window, const std::wstring& text) {
    const std::wstring shown = IsPushButton(window) ? EscapeAmpersands(text) : text;
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

// The buffer is one wider than the reported length to hold the terminator. It is then cut to the
// count actually copied, which can be smaller than the reported length.
std::wstring ReadCaption(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got =
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

namespace {

// An empty dialog template: the forms lay out their own controls.
struct EmptyTemplate {
    DLGTEMPLATE Header;
    WORD Menu = 0;
    WORD Class = 0;
    WORD Title = 0;
    WORD Padding = 0;
};

// cx and cy stay zero, so the dialog is created without a size; each form sizes itself afterwards.
// DS_MODALFRAME is added to every frame's style.
EmptyTemplate MakeTemplate(const FormFrame& frame) {
    EmptyTemplate t{};
    t.Header.style = frame.Style | DS_MODALFRAME;
    t.Header.dwExtendedStyle = frame.ExStyle;
    t.Header.cdit = 0;
    return t;
}

}  // namespace

// Modeless: the call returns at once and the caller runs the messages. self travels as the
// WM_INITDIALOG lParam, where FormOf stores it.
HWND CreateForm(const FormFrame& frame, HWND owner, DLGPROC procedure, void* self) {
    EmptyTemplate t = MakeTemplate(frame);
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &t.Header, owner, procedure,
                                      reinterpret_cast<LPARAM>(self));
}

// Returns the value given to EndDialog, or -1 when the dialog could not be created.
INT_PTR ShowModalForm(const FormFrame& frame, HWND owner, DLGPROC procedure, void* self) {
    EmptyTemplate t = MakeTemplate(frame);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &t.Header, owner, procedure,
                                   reinterpret_cast<LPARAM>(self));
}

namespace {

// The area is the primary screen, or the window rect of `over` when that window is visible.
// Coordinates below zero are clamped: a 1200-pixel form over an 800-pixel owner at left 100 gives
// x = 100 + (800 - 1200) / 2 = -100, which becomes 0.
void PlaceCentred(HWND form, int width, int height, HWND over) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (over && IsWindowVisible(over)) GetWindowRect(over, &area);
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(form, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void SizeAndCentre(HWND form, int widthTwips, int heightTwips, int dpi, HWND over) {
    PlaceCentred(form, ToPixels(widthTwips, dpi), ToPixels(heightTwips, dpi), over);
}

// The first pass uses the frame that AdjustWindowRectEx computes from the form's real styles, with
// no menu. The second pass adds any shortfall it measures: a 300-pixel design that yields a
// 296-pixel client makes the window 4 pixels wider.
void SizeClientAndCentre(HWND form, int widthTwips, int heightTwips, int dpi, HWND over) {
    const int width = ToPixels(widthTwips, dpi), height = ToPixels(heightTwips, dpi);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(form, GWL_EXSTYLE)));
    PlaceCentred(form, outer.right - outer.left, outer.bottom - outer.top, over);
    // The frame actually drawn can differ from the computed one (a theme, a large caption font): measure it
    // once and correct, so that the inner size is the designed one.
    RECT client{}, window{};
    GetClientRect(form, &client);
    GetWindowRect(form, &window);
    const int extraWidth = width - client.right, extraHeight = height - client.bottom;
    if (extraWidth != 0 || extraHeight != 0)
        PlaceCentred(form, window.right - window.left + extraWidth, window.bottom - window.top + extraHeight, over);
}

// Icons loaded with LR_SHARED are managed by the system and are not destroyed here. Each size is
// loaded on its own, so the small icon is not scaled from the big one. A missing resource just
// skips its WM_SETICON.
void SetFormIcon(HWND form) {
    HICON big = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"APPICO1", IMAGE_ICON,
                                              GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    HICON small =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"APPICO1", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (big) SendMessageW(form, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(form, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

std::wstring ControlText(HWND form, int id) { return ReadCaption(GetDlgItem(form, id)); }

void Show(HWND form, int id, bool visible) {
    // An id with no control does nothing.
    if (HWND control = GetDlgItem(form, id)) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

// BST_INDETERMINATE counts as unchecked.
bool Checked(HWND form, int id) { return IsDlgButtonChecked(form, id) == BST_CHECKED; }

void Check(HWND form, int id, bool checked) { CheckDlgButton(form, id, checked ? BST_CHECKED : BST_UNCHECKED); }

}  // namespace forms
