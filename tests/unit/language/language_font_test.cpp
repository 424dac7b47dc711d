/*
 * Tests font choice for language runs against FakeFonts, which FontRun swaps in for the setup's
 * platform fonts for the life of one case. IsFontAvailable is judged by the name the system gives
 * back for a requested face. A match ignoring case counts, and so does a localized name paired
 * with its Latin alias. A substituted face does not count. ApplyLanguageFont is checked for the
 * face, charset and size it writes to a control, and the other font fields must stay. It must also
 * leave alone a control whose font cannot be read. A last test drives the real Win32 fonts through
 * a popup window.
 */
#include "language/language_font.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "language_fakes.h"
#include "test_support.h"

using namespace testing_support;
using language::FontAvailability;

namespace {

// Swap is declared last, so T and Fonts are built before it and destroyed after it.
struct FontRun {
    TestSetup T;
    FakeFonts Fonts;
    platform::PlatformSwap<platform::Fonts> Swap{T.Setup.Platform.fonts, Fonts};
};

}  // namespace

// Latin names match ignoring case, as with ARIAL given back as Arial. TAHOMA counts as present
// even with nothing installed, yet Alias given back as Tahoma counts as missing. A localized name
// counts only when it comes back as its own Latin alias or the reverse.
TEST(IsFontAvailable, AsTheSystemGivesTheFaceOut) {
    struct Case {
        const wchar_t* Face;
        const wchar_t* GivenAs;  // nullptr: the system lacks the face
        FontAvailability Expected;
    };
    const Case cases[] = {
        {L"TAHOMA", nullptr, FontAvailability::Available},  // the standard face itself
        {L"Arial", L"Arial", FontAvailability::Available},
        {L"ARIAL", L"Arial", FontAvailability::Available},
        {L"Missing Face", nullptr, FontAvailability::Missing},
        {L"", nullptr, FontAvailability::Missing},
        {L"Alias", L"Tahoma", FontAvailability::Missing},  // mapped to the standard face: not accepted
        {L"Alias", L"Other Latin", FontAvailability::Missing},
        // A localized name and its Latin alias, either way round.
        {L"ＭＳ Ｐゴシック", L"MS PGothic", FontAvailability::OtherScriptName},
        {L"MS PGothic", L"ＭＳ Ｐゴシック", FontAvailability::OtherScriptName},
        // Both localized: not the same face.
        {L"宋体", L"新細明體", FontAvailability::Missing},
        // A localized name that comes back as a common Latin face was substituted, not found.
        {L"宋体", L"Arial", FontAvailability::Missing},
        {L"굴림", L"Segoe UI Semibold", FontAvailability::Missing},
        {L"굴림", L"MS Sans Serif", FontAvailability::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Face);
        // A fresh FontRun per case keeps faces installed for one row out of the next.
        FontRun r;
        if (c.GivenAs) r.Fonts.Install(c.Face, c.GivenAs);
        EXPECT_EQ(language::IsFontAvailable(r.T.Setup, c.Face), c.Expected);
    }
}

// The face comes from LanguageFont, then LanguageFont2, then a fallback. With no language loaded
// yet, the form's proposed face and charset are used if installed, and Segoe UI or a missing
// proposal becomes ARIAL. A size of 0 keeps the control's size.
TEST(ApplyLanguageFont, PicksFaceCharsetAndSize) {
    struct Case {
        const char* What;
        const wchar_t* LanguageFont;
        const wchar_t* LanguageFont2;
        std::int16_t LanguageCharset;
        bool English;
        std::vector<std::wstring> Installed;
        double Size;
        const wchar_t* ProposedFace;
        int ProposedCharset;
        const wchar_t* Face;  // the control's face afterwards
        std::int16_t Charset;
        double ResultSize;
    };
    // Worked through the second row: English, Arial not installed, size 12, so the control gets
    // TAHOMA, charset 1, size 12. Compare the fourth row: the Chinese face is missing and size is
    // 0, so the control keeps Tahoma as it was spelled and its size 9, but takes charset 134.
    const Case cases[] = {
        {"English in Arial, size kept", L"ARIAL", L"", 1, true, {L"Arial"}, 0, L"", 0, L"ARIAL", 1, 9},
        {"English without Arial: Tahoma", L"ARIAL", L"", 1, true, {}, 12, L"", 0, L"TAHOMA", 1, 12},
        {"Chinese in its own face", L"宋体", L"", 134, false, {L"宋体"}, 12, L"SEGOE UI", 1, L"宋体", 134, 12},
        {"Chinese face missing: no Latin stand-in", L"宋体", L"", 134, false, {L"Arial"}, 0, L"", 1, L"Tahoma", 134, 9},
        {"No language yet: the form's face",
         L"",
         L"",
         0,
         false,
         {L"Verdana"},
         10,
         L"Verdana",
         238,
         L"Verdana",
         238,
         10},
        {"No language yet: Segoe UI becomes Arial",
         L"",
         L"",
         0,
         false,
         {L"Arial", L"Segoe UI"},
         0,
         L"Segoe UI",
         1,
         L"ARIAL",
         1,
         9},
        {"No language yet, face missing: Arial", L"", L"", 0, false, {L"Arial"}, 0, L"Verdana", 1, L"ARIAL", 1, 9},
        {"English, second face",
         L"Missing Face",
         L"Courier New",
         1,
         true,
         {L"Courier New"},
         0,
         L"",
         1,
         L"Courier New",
         1,
         9},
        {"English, second face Segoe UI missing: Arial",
         L"Missing Face",
         L"SEGOE UI",
         1,
         true,
         {L"Arial"},
         0,
         L"",
         1,
         L"ARIAL",
         1,
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FontRun r;
        auto& run = r.T.Setup.Run;
        run.LanguageFont = c.LanguageFont;
        run.LanguageFont2 = c.LanguageFont2;
        run.LanguageCharset = c.LanguageCharset;
        run.LanguageIsEnglish = c.English;
        for (const auto& face : c.Installed) r.Fonts.Install(face);
        int control = 0;
        // The fake keys window fonts by the control pointer. Seeding Tahoma, size 9, weight 700
        // gives the size-0 rows a size to keep and the weight check a value to compare.
        r.Fonts.Windows[&control] = {L"Tahoma", 9, 0, 700};
        language::ApplyLanguageFont(r.T.Setup, &control, c.Size, c.ProposedFace, c.ProposedCharset);
        const platform::WindowFont& font = r.Fonts.Windows[&control];
        EXPECT_EQ(font.Face, c.Face);
        EXPECT_EQ(font.Charset, c.Charset);
        EXPECT_EQ(font.Size, c.ResultSize);
        EXPECT_EQ(font.Weight, 700);  // the rest of the control's font stays
    }
}

// Nothing is seeded for the control, and the map must stay empty afterwards. So the function must
// write nothing when it cannot first read the control's font.
TEST(ApplyLanguageFont, LeavesAControlItCannotReadAlone) {
    FontRun r;
    int control = 0;
    language::ApplyLanguageFont(r.T.Setup, &control, 12, L"Arial", 1);
    EXPECT_TRUE(r.Fonts.Windows.empty());
}

// The Win32 fonts group against the system's own fonts and a real window.
TEST(SystemFonts, FacesAndWindowFonts) {
    platform::Fonts& fonts = platform::RealFonts();
    std::wstring standard = fonts.DefaultFace();
    ASSERT_FALSE(standard.empty());
    // The upper-cased default face must come back as the installed name, compared ignoring case.
    // An unknown name and a name longer than the system allows both give an empty string.
    EXPECT_TRUE(foundation::EqualsNoCase(fonts.InstalledFaceName(foundation::Upper(standard)), standard));
    EXPECT_EQ(fonts.InstalledFaceName(L"No Such Face 7Q"), L"");
    EXPECT_EQ(fonts.InstalledFaceName(L"A face name far longer than the system allows"), L"");

    // An ownerless popup static window is enough to carry a font. It is destroyed right after the
    // read, and the last check shows that a destroyed window gives no font.
    HWND label = CreateWindowExW(0, L"STATIC", L"text", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(fonts.ApplyWindowFont(label, {standard, 14, 1, 700, true}));
    std::optional<platform::WindowFont> font = fonts.ReadWindowFont(label);
    DestroyWindow(label);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->Face, standard);
    // The size is checked within half a point rather than exactly, since the round trip through a
    // real window need not give back exactly 14.
    EXPECT_NEAR(font->Size, 14, 0.5);
    EXPECT_EQ(font->Charset, 1);
    EXPECT_EQ(font->Weight, 700);
    EXPECT_TRUE(font->Italic);
    EXPECT_FALSE(fonts.ReadWindowFont(label));
}
