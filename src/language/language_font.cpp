#include "language/language_font.h"

#include "foundation/text.h"
#include "run/setup.h"

namespace language {

using foundation::EqualsNoCase;
using foundation::Upper;

namespace {

// Latin faces that the system hands out in place of a face it lacks: a localized name that comes back as one
// of these was not found, it was substituted.
constexpr std::wstring_view kStandInFaces = L"ARIAL, SEGOE UI, SEGOE UI SEMIBOLD, TAHOMA, VERDANA, MS SANS SERIF";

bool OutsideAscii(const std::wstring& text) {
    for (wchar_t c : text)
        if (c > 127) return true;
    return false;
}

// Like a font object's face: the system takes a face it has; one it lacks leaves the face as it was.
void SetFace(platform::Fonts& fonts, platform::WindowFont& font, const std::wstring& face) {
    if (!fonts.InstalledFaceName(face).empty() || EqualsNoCase(face, fonts.DefaultFace())) font.Face = face;
}

}  // namespace

FontAvailability IsFontAvailable(run::Setup& setup, const std::wstring& face) {
    if (face.empty()) return FontAvailability::Missing;
    platform::Fonts& fonts = *setup.Platform.fonts;
    std::wstring standard = fonts.DefaultFace();
    if (EqualsNoCase(face, standard)) return FontAvailability::Available;
    std::wstring given = fonts.InstalledFaceName(face);
    if (given.empty()) given = standard;
    if (EqualsNoCase(given, standard)) return FontAvailability::Missing;
    if (EqualsNoCase(given, face)) return FontAvailability::Available;
    if (OutsideAscii(face) == OutsideAscii(given)) return FontAvailability::Missing;
    if (kStandInFaces.find(Upper(face)) != std::wstring_view::npos ||
        kStandInFaces.find(Upper(given)) != std::wstring_view::npos)
        return FontAvailability::Missing;
    return FontAvailability::OtherScriptName;
}

void ApplyLanguageFont(run::Setup& setup, platform::WindowHandle control, double size, const std::wstring& face,
                       int charset) {
    const auto& run = setup.Run;
    platform::Fonts& fonts = *setup.Platform.fonts;
    std::wstring wanted = face.empty() ? L"ARIAL" : face;
    std::wstring alternate;
    if (!run.LanguageFont.empty()) wanted = run.LanguageFont;
    if (!run.LanguageFont2.empty()) alternate = run.LanguageFont2;
    if (run.LanguageCharset > 0) charset = run.LanguageCharset;

    std::optional<platform::WindowFont> font = fonts.ReadWindowFont(control);
    if (!font) return;
    if (size == 0) size = font->Size;

    if (EqualsNoCase(wanted, L"SEGOE UI")) {
        wanted = L"ARIAL";
        if (alternate.empty() || EqualsNoCase(alternate, L"ARIAL")) alternate = L"TAHOMA";
    } else {
        if (alternate.empty() || EqualsNoCase(alternate, wanted)) alternate = L"ARIAL";
        if (EqualsNoCase(wanted, L"ARIAL") && EqualsNoCase(alternate, L"ARIAL")) alternate = L"TAHOMA";
    }

    font->Charset = static_cast<std::int16_t>(charset);
    SetFace(fonts, *font, wanted);
    font->Size = size;
    // English reads in any face, so a face the system lacks gives way to the alternate; another language keeps
    // asking for the face its script needs.
    if ((run.LanguageIsEnglish || foundation::Trim(run.LanguageFont).empty()) && !EqualsNoCase(font->Face, wanted)) {
        SetFace(fonts, *font, alternate);
        if (EqualsNoCase(alternate, L"SEGOE UI") && !EqualsNoCase(font->Face, L"SEGOE UI"))
            SetFace(fonts, *font, L"ARIAL");
    }
    (void)fonts.ApplyWindowFont(control, *font);
}

}  // namespace language
