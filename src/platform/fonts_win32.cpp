/*
 * Win32 implementation of the Fonts group, built on GDI and window messages. Face queries create a
 * font from a description, select it into a short-lived screen device context and read back the
 * face GDI actually chose. Sizes convert between points and pixel heights using the screen's
 * vertical pixels per inch. Fonts given to windows come from a process-wide cache keyed by their
 * description, so repeated calls reuse one handle. Font-file calls go to the system's font table,
 * the description query through an export looked up at run time.
 */
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <tuple>

#include "platform/fonts.h"
#include "platform/handle_traits_win32.h"

namespace platform {

namespace {

// The screen's device context for the length of one query.
class ScreenContext {
public:
    // GetDC with a null window gives the whole screen's context; it may be null, and callers see
    // that through Get.
    ScreenContext() : dc_(GetDC(nullptr)) {}
    ~ScreenContext() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    // Copying is deleted so the context is released exactly once.
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// Case-insensitive, so a face asked for as "arial" matches a realized "Arial".
bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// The face the system actually uses for a font description.
std::wstring RealizedFace(HDC dc, const LOGFONTW& description) {
    UniqueFont font(CreateFontIndirectW(&description));
    if (!font) return {};
    HGDIOBJ previous = SelectObject(dc, font.Get());
    wchar_t face[LF_FACESIZE] = L"";
    // GetTextFaceW writes at most LF_FACESIZE characters including the terminator; 0 means failure
    // and gives an empty result.
    int length = GetTextFaceW(dc, LF_FACESIZE, face);
    // The previous object goes back before returning because font is deleted when it leaves scope,
    // and a font must not be deleted while selected into a context.
    SelectObject(dc, previous);
    return length > 0 ? std::wstring(face) : std::wstring();
}

// Enumeration callback: sets the bool behind found and returns 0, which stops the enumeration
// after the first matching family.
int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough
}

double PixelsPerInch(HDC dc) {
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    // Falls back to 96 when there is no context or the query gives nothing.
    return dpi > 0 ? dpi : 96;
}

using FontKey = std::tuple<std::wstring, LONG, BYTE, LONG, BYTE, BYTE, BYTE>;

// Fonts given to windows stay alive as long as the process, one per distinct description: a window does not
// own the font it is given, and the engine's forms use only a handful of them.
std::map<FontKey, UniqueFont>& FontsInUse() {
    static std::map<FontKey, UniqueFont> fonts;
    return fonts;
}

// The description query of the font resource information call, which the SDK headers do not declare.
constexpr DWORD kFontDescriptionQuery = 1;
constexpr DWORD kFontDescriptionLength = 255;
using FontResourceInfoCall = BOOL(WINAPI*)(LPCWSTR, LPDWORD, LPVOID, DWORD);

// Looked up on every call with GetModuleHandleW, which finds gdi32 because this file already uses
// GDI; a null result makes FontFileDescription return empty.
FontResourceInfoCall FontResourceInfo() {
    HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
    if (!gdi) return nullptr;
    return reinterpret_cast<FontResourceInfoCall>(reinterpret_cast<void*>(GetProcAddress(gdi, "GetFontResourceInfoW")));
}

}  // namespace

std::wstring Fonts::FontFileDescription(const std::wstring& path) {
    FontResourceInfoCall query = FontResourceInfo();
    if (!query) return {};
    wchar_t description[kFontDescriptionLength + 1] = L"";
    // The size is in bytes and leaves the buffer's last character free for the terminator written
    // below.
    DWORD size = kFontDescriptionLength * sizeof(wchar_t);
    if (!query(path.c_str(), &size, description, kFontDescriptionQuery) || size == 0) return {};
    description[kFontDescriptionLength] = L'\0';
    // size comes back in bytes; dividing to characters and capping at the buffer's length keeps
    // the scan in range, and wcsnlen also stops at the first terminator.
    return std::wstring(description,
                        wcsnlen(description, std::min<DWORD>(size / sizeof(wchar_t), kFontDescriptionLength)));
}

// AddFontResourceW's count of fonts added, 0 on failure, is passed through unchanged.
int Fonts::AddFontFile(const std::wstring& path) { return AddFontResourceW(path.c_str()); }

bool Fonts::RemoveFontFile(const std::wstring& path) { return RemoveFontResourceW(path.c_str()) != 0; }

std::wstring Fonts::DefaultFace() {
    ScreenContext dc;
    LOGFONTW description{};
    // The stock GUI font's description is realized instead of its lfFaceName being returned, so
    // the result is the face the system resolves.
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description)) return {};
    return RealizedFace(dc.Get(), description);
}

std::wstring Fonts::InstalledFaceName(const std::wstring& face) {
    // Names of LF_FACESIZE or more characters are refused so that the zeroed lfFaceName still ends
    // in a terminator after the copy below, which adds none.
    if (face.empty() || face.size() >= LF_FACESIZE) return {};
    ScreenContext dc;
    if (!dc.Get()) return {};
    LOGFONTW description{};
    description.lfCharSet = DEFAULT_CHARSET;
    face.copy(description.lfFaceName, face.size());
    bool listed = false;
    // DEFAULT_CHARSET makes the enumeration look across all character sets; only the flag is used,
    // not the return value.
    EnumFontFamiliesExW(dc.Get(), &description, NoteFamily, reinterpret_cast<LPARAM>(&listed), 0);
    std::wstring realized = RealizedFace(dc.Get(), description);
    // A realized face equal to the one asked for means the system has it under that name.
    if (SameText(realized, face)) return realized;
    // A face the system does not list is drawn with a stand-in, whose name says nothing about the face.
    return listed ? realized : std::wstring();
}

std::optional<WindowFont> Fonts::ReadWindowFont(WindowHandle window) {
    HWND hwnd = static_cast<HWND>(window);
    if (!IsWindow(hwnd)) return std::nullopt;
    // WM_GETFONT answers null for a window drawing with the system font; the stock GUI font's
    // description is read then.
    auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    if (!GetObjectW(font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT), sizeof description,
                    &description))
        return std::nullopt;
    ScreenContext dc;
    WindowFont result;
    result.Face = description.lfFaceName;
    // Pixel height to points: lfHeight -11 at 96 pixels per inch gives 11 * 72 / 96 = 8.25 points.
    // The sign is dropped, so cell and character heights are read alike.
    result.Size = std::abs(description.lfHeight) * 72.0 / PixelsPerInch(dc.Get());
    result.Charset = description.lfCharSet;
    result.Weight = description.lfWeight;
    result.Italic = description.lfItalic != 0;
    result.Underline = description.lfUnderline != 0;
    result.StrikeOut = description.lfStrikeOut != 0;
    return result;
}

bool Fonts::ApplyWindowFont(WindowHandle window, const WindowFont& font) {
    HWND hwnd = static_cast<HWND>(window);
    if (!IsWindow(hwnd) || font.Face.size() >= LF_FACESIZE) return false;
    ScreenContext dc;
    LOGFONTW description{};
    // Points to a negative pixel height, which asks GDI for the character height: 8 points at 96
    // per inch is 10.67, rounded to 11, stored as -11.
    description.lfHeight = -std::lround(font.Size * PixelsPerInch(dc.Get()) / 72.0);
    description.lfWeight = font.Weight;
    description.lfItalic = font.Italic;
    description.lfUnderline = font.Underline;
    description.lfStrikeOut = font.StrikeOut;
    description.lfCharSet = static_cast<BYTE>(font.Charset);
    description.lfQuality = DEFAULT_QUALITY;
    font.Face.copy(description.lfFaceName, font.Face.size());
    // The key holds every field set from the caller's font; lfQuality is the same for all and is
    // left out.
    FontKey key{font.Face,
                description.lfHeight,
                description.lfCharSet,
                description.lfWeight,
                description.lfItalic,
                description.lfUnderline,
                description.lfStrikeOut};
    auto& fonts = FontsInUse();
    auto found = fonts.find(key);
    if (found == fonts.end()) {
        UniqueFont created(CreateFontIndirectW(&description));
        if (!created) return false;
        found = fonts.emplace(key, std::move(created)).first;
    }
    // WM_SETFONT's last argument TRUE makes the window redraw at once.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(found->second.Get()), TRUE);
    return true;
}

Fonts& RealFonts() {
    // One shared instance for the process, created on first use.
    static Fonts fonts;
    return fonts;
}

}  // namespace platform
