/*
 * Tests loading the language table. Each ADDLANGUAGE line gives a name, primary and sub-language
 * ids, faces, font mode, charset and series number, and BEGINSERIES/ENDSERIES blocks hold the
 * numbered strings of each series. LanguageRun stores a table in a fake resource, installs faces
 * in fake fonts, and swaps the fake locale, fonts and resources into the setup for its lifetime.
 * Load goes through language::LoadLanguage; LoadEnds goes through startup::LoadLanguageOrEnd and
 * returns the exit code. The cases cover choosing by system language or by name, falling back to
 * English when a face is missing, parsing entries and string lines, the error box or return file,
 * the diagnostic dump, and ampersand escaping.
 */
#include "language/language_table.h"

#include <gtest/gtest.h>

#include "language/language_strings.h"
#include "language_fakes.h"
#include "run/end_setup.h"
#include "startup/startup.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The table the engine ships, read from the source tree (which Wine shows on drive Z:).
std::vector<std::uint8_t> ShippedTable() {
    // The bytes are copied unchanged, mark included, into the vector form the fake resource holds.
    std::string bytes = ReadFileBytes(LANGUAGE_TABLE_FILE);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A run over the fakes: every face of the shipped table installed, the system in US English.
struct LanguageRun {
    TestSetup T;
    FakeLocale Locale;
    FakeFonts Fonts;
    FakeLanguageResource Resource;
    platform::PlatformSwap<platform::Locale> LocaleSwap{T.Setup.Platform.locale, Locale};
    platform::PlatformSwap<platform::Fonts> FontsSwap{T.Setup.Platform.fonts, Fonts};
    platform::PlatformSwap<platform::Resources> ResourceSwap{T.Setup.Platform.resources, Resource};
    run::RunState& Run = T.Setup.Run;

    // The faces are installed after the table is stored. A test that needs a face missing erases
    // it from Fonts.Installed afterwards.
    explicit LanguageRun(std::vector<std::uint8_t> table = ShippedTable()) {
        Resource.Table = std::move(table);
        for (const wchar_t* face : {L"Arial", L"宋体", L"新細明體", L"ＭＳ Ｐゴシック", L"굴림"}) Fonts.Install(face);
    }
    // EXPECT rather than ASSERT, so that after a failed load the case's field checks still report.
    void Load(const std::wstring& name) { EXPECT_TRUE(language::LoadLanguage(T.Setup, name)); }
    // The exit code the load ended the run with.
    std::uint32_t LoadEnds(const std::wstring& name) {
        // The tests that use this set Run.ExitCode beforehand and expect that same code back.
        return ExitCodeOf([&] { startup::LoadLanguageOrEnd(T.Setup, name); });
    }
};

const std::wstring kEnglishCancel = L"Cancel";
const std::wstring kGermanCancel = L"Abbrechen";

}  // namespace

// One row per system language id: the entry the table should choose and the run fields copied from
// it.
struct AutomaticCase {
    std::uint16_t SystemLanguage;
    const wchar_t* Name;
    bool IsEnglish;
    std::int32_t Series;
    const wchar_t* Font;
    std::int16_t FontMode;
    std::int16_t Charset;
    const wchar_t* CancelText;  // string 11
};

// A language id keeps the primary language in its low ten bits and the sub-language above them. So
// 0x0809 shares primary 09 with 0x0409 and picks ENGLISH, while 0x0807 picks GERMAN through
// primary 07. Each chosen series fills 102 strings, and no message box is shown.
TEST(LanguageChoice, AutomaticFollowsTheSystemLanguage) {
    const AutomaticCase cases[] = {
        {0x0409, L"ENGLISH", true, 1000, L"ARIAL", 0, 1, L"Cancel"},
        {0x0809, L"ENGLISH", true, 1000, L"ARIAL", 0, 1, L"Cancel"},  // English (United Kingdom)
        {0x0404, L"CHINESE (TRADITIONAL)", false, 3000, L"新細明體", 2, 136, L"取消"},
        {0x0C04, L"CHINESE (TRADITIONAL)", false, 3000, L"新細明體", 2, 136, L"取消"},  // Hong Kong
        {0x0804, L"CHINESE (SIMPLIFIED)", false, 2000, L"宋体", 1, 134, L"取消"},
        {0x1004, L"CHINESE (SIMPLIFIED)", false, 2000, L"宋体", 1, 134, L"取消"},  // Singapore
        {0x0411, L"JAPANESE", false, 8000, L"ＭＳ Ｐゴシック", 1, 128, L"キャンセル"},
        {0x0419, L"RUSSIAN", false, 11000, L"ARIAL", 1, 204, L"Отмена"},
        {0x0807, L"GERMAN", false, 6000, L"ARIAL", 0, 1, L"Abbrechen"},  // German (Switzerland)
        {0x0C0A, L"SPANISH", false, 12000, L"ARIAL", 0, 1, L"Cancelar"},
        // No entry for the language, or none for its sub-language: the first entry, which is English.
        {0x041D, L"ENGLISH", true, 1000, L"ARIAL", 0, 1, L"Cancel"},  // Swedish
        {0x7C04, L"ENGLISH", true, 1000, L"ARIAL", 0, 1, L"Cancel"},  // Chinese (Traditional), neutral
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.SystemLanguage);
        LanguageRun r;
        r.Locale.Language = c.SystemLanguage;
        r.Load(L"");
        EXPECT_EQ(r.Run.LanguageName, c.Name);
        EXPECT_EQ(r.Run.LanguageIsEnglish, c.IsEnglish);
        EXPECT_EQ(r.Run.LanguageSeries, c.Series);
        EXPECT_EQ(r.Run.LanguageFont, c.Font);
        EXPECT_EQ(r.Run.LanguageFont2, L"");
        EXPECT_EQ(r.Run.FontMode, c.FontMode);
        EXPECT_EQ(r.Run.LanguageCharset, c.Charset);
        EXPECT_EQ(r.Run.UiStrings.size(), 102u);
        EXPECT_EQ(language::LanguageString(r.T.Setup, 11), c.CancelText);
        EXPECT_TRUE(r.T.Ui.Shown.empty());
    }
}

// Run with system language 0x0411, so every fallback row, AUTO in any case and the empty name
// included, lands on JAPANESE.
TEST(LanguageChoice, NamedChoiceIgnoresCaseAndFallsBackToTheAutomaticOne) {
    struct Case {
        const wchar_t* Requested;
        const wchar_t* Name;
        bool IsEnglish;
    };
    const Case cases[] = {
        {L"german", L"GERMAN", false},
        {L"GeRmAn", L"GERMAN", false},
        {L"chinese (simplified)", L"CHINESE (SIMPLIFIED)", false},
        {L"english", L"ENGLISH", true},
        // Not in the table, or asking for the automatic choice: the system's language (Japanese here).
        {L"swedish", L"JAPANESE", false},
        {L"AUTO", L"JAPANESE", false},
        {L"auto", L"JAPANESE", false},
        {L"", L"JAPANESE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Requested);
        LanguageRun r;
        r.Locale.Language = 0x0411;
        r.Load(c.Requested);
        EXPECT_EQ(r.Run.LanguageName, c.Name);
        EXPECT_EQ(r.Run.LanguageIsEnglish, c.IsEnglish);
    }
}

// Worked: 0x0807 has primary 07 and sub 2, because 0x0807 >> 10 is 2. So SUB, at index 1, matches
// both ids and beats LATIN and LATE. 0x0407 has sub 1, which SUB does not list, so LATE at index 2
// wins as the last entry for every sub-language. 0x041D finds primary 1D second in LATE's list,
// and 0x0409 matches nothing and gets index 0.
TEST(LanguageChoice, ChoiceAmongEntriesSharingAPrimaryLanguage) {
    // Entries are: 1 Latin (07, every sub-language), 2 Sub (07, sub 02), 3 Late (07, every sub-language).
    std::vector<language::LanguageEntry> entries{
        {L"LATIN", L"07", L"", L"ARIAL"}, {L"SUB", L"07", L"02", L"ARIAL"}, {L"LATE", L"1D, 07", L"", L"ARIAL"}};
    struct Case {
        std::uint16_t SystemLanguage;
        std::size_t Index;
    };
    const Case cases[] = {
        {0x0807, 1},  // a sub-language match wins over entries for every sub-language, before and after it
        {0x0407, 2},  // without one, the last entry for every sub-language
        {0x041D, 2},  // a primary id later in the list
        {0x0409, 0},  // no match: entry 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.SystemLanguage);
        EXPECT_EQ(language::ChooseLanguage(entries, L"", c.SystemLanguage).Index, c.Index);
    }
    // Several entries of one name: the last.
    entries.push_back({L"latin", L"09", L"", L"ARIAL"});
    // Two entries now match Latin ignoring case, and the later one, at index 3, is chosen.
    EXPECT_EQ(language::ChooseLanguage(entries, L"Latin", 0x0409).Index, 3u);
}

// The second load overwrites every run field from its own entry and lays its strings over the
// first. Id 1 becomes eins, while id 2, absent from series 200, keeps two. The font field is split
// at the comma and trimmed into the two faces.
TEST(LanguageLoad, ALaterLoadReplacesTheFieldsAndTheStringsItHas) {
    LanguageRun r(
        Utf16WithMark(L"ADDLANGUAGE:FIRST;09;;ARIAL;0;1;100\r\n"
                      L"ADDLANGUAGE:SECOND;07;;宋体, Arial ;1;134;200\r\n"
                      L"\r\n"
                      L"[BEGINSERIES:100]\r\n1=one\r\n2=two\r\n[ENDSERIES:100]\r\n"
                      L"[BEGINSERIES:200]\r\n1=eins\r\n[ENDSERIES:200]\r\n"));
    r.Load(L"");
    r.Load(L"second");
    EXPECT_EQ(r.Run.LanguageName, L"SECOND");
    EXPECT_EQ(r.Run.LanguageSeries, 200);
    EXPECT_EQ(r.Run.LanguageFont, L"宋体");
    EXPECT_EQ(r.Run.LanguageFont2, L"Arial");
    EXPECT_EQ(r.Run.FontMode, 1);
    EXPECT_EQ(r.Run.LanguageCharset, 134);
    EXPECT_FALSE(r.Run.LanguageIsEnglish);
    EXPECT_EQ(r.Run.UiStrings, (std::map<int, std::wstring>{{1, L"eins"}, {2, L"two"}}));
}

// Whether a face is present follows IsFontAvailable. The Japanese face given back under its Latin
// name keeps Japanese; given back as Arial, the run falls back to ENGLISH. String 11 must follow
// whichever language the run ends with.
TEST(LanguageLoad, MissingFontsFallBackToEnglish) {
    struct Case {
        const char* What;
        const wchar_t* Requested;
        std::vector<std::wstring> Missing;
        std::pair<std::wstring, std::wstring> GivenAs;  // a face the system has under another name
        const wchar_t* Name;
        const wchar_t* Font;
    };
    const Case cases[] = {
        {"Japanese face missing", L"japanese", {L"ＭＳ Ｐゴシック"}, {}, L"ENGLISH", L"ARIAL"},
        {"Japanese face under its Latin name",
         L"japanese",
         {},
         {L"ＭＳ Ｐゴシック", L"MS PGothic"},
         L"JAPANESE",
         L"ＭＳ Ｐゴシック"},
        {"Japanese face replaced by a Latin stand-in",
         L"japanese",
         {},
         {L"ＭＳ Ｐゴシック", L"Arial"},
         L"ENGLISH",
         L"ARIAL"},
        {"Arial missing for Russian", L"russian", {L"Arial"}, {}, L"ENGLISH", L"ARIAL"},
        {"Arial missing for English: nothing better", L"english", {L"Arial"}, {}, L"ENGLISH", L"ARIAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        LanguageRun r;
        // Faces are removed by their upper-cased name, the form the fake stores them in.
        for (const auto& face : c.Missing) r.Fonts.Installed.erase(foundation::Upper(face));
        if (!c.GivenAs.first.empty()) r.Fonts.Install(c.GivenAs.first, c.GivenAs.second);
        r.Load(c.Requested);
        EXPECT_EQ(r.Run.LanguageName, c.Name);
        EXPECT_EQ(r.Run.LanguageFont, c.Font);
        EXPECT_EQ(r.Run.LanguageIsEnglish, std::wstring(c.Name) == L"ENGLISH");
        EXPECT_EQ(language::LanguageString(r.T.Setup, 11), r.Run.LanguageIsEnglish ? kEnglishCancel : L"キャンセル");
    }
}

// Tahoma needs no install, since it is available as the standard face. In the first row Missing
// Face is absent, so Tahoma moves into LanguageFont and LanguageFont2 ends empty. In the second
// row neither face exists, so the run takes ENGLISH and its Tahoma. Segoe UI is kept even though
// it is not installed.
TEST(LanguageLoad, SecondFaceAndSegoeUiKeepTheLanguage) {
    struct Case {
        const wchar_t* Font;
        const wchar_t* Name;
        const wchar_t* LanguageFont;
        const wchar_t* LanguageFont2;
    };
    const Case cases[] = {
        {L"Missing Face, Tahoma", L"OTHER", L"Tahoma", L""},           // the second face takes the first's place
        {L"Missing Face, Other Missing", L"ENGLISH", L"Tahoma", L""},  // neither face: English
        {L"Segoe UI", L"OTHER", L"Segoe UI", L""},                     // the system draws a stand-in for it anyway
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Font);
        LanguageRun r(
            Utf16WithMark(L"ADDLANGUAGE:ENGLISH;09;;Tahoma;0;1;1000\r\n"
                          L"ADDLANGUAGE:OTHER;07;;" +
                          std::wstring(c.Font) +
                          L";0;1;2000\r\n[BEGINSERIES:1000]\r\n1=English\r\n[ENDSERIES:1000]\r\n"
                          L"[BEGINSERIES:2000]\r\n1=Other\r\n[ENDSERIES:2000]\r\n"));
        r.Load(L"other");
        EXPECT_EQ(r.Run.LanguageName, c.Name);
        EXPECT_EQ(r.Run.LanguageFont, c.LanguageFont);
        EXPECT_EQ(r.Run.LanguageFont2, c.LanguageFont2);
    }
}

// Both entries name a missing face. GERMAN is kept with its face and its string 11, and a later
// load switches to FRENCH without any message box.
TEST(LanguageLoad, WithoutAnEnglishEntryAMissingFontKeepsTheLanguage) {
    // The fall-back would ask for "ENGLISH", find none, choose the same language again and never end.
    LanguageRun r(
        Utf16WithMark(L"ADDLANGUAGE:GERMAN;07;;Missing Face;0;1;6000\r\n"
                      L"ADDLANGUAGE:FRENCH;0C;;Missing Face;0;1;5000\r\n"
                      L"[BEGINSERIES:6000]\r\n11=Abbrechen\r\n[ENDSERIES:6000]\r\n"
                      L"[BEGINSERIES:5000]\r\n11=Annuler\r\n[ENDSERIES:5000]\r\n"));
    r.Locale.Language = 0x0407;
    r.Load(L"");
    EXPECT_EQ(r.Run.LanguageName, L"GERMAN");
    EXPECT_EQ(r.Run.LanguageFont, L"Missing Face");
    EXPECT_EQ(language::LanguageString(r.T.Setup, 11), kGermanCancel);
    r.Load(L"french");
    EXPECT_EQ(r.Run.LanguageName, L"FRENCH");
    EXPECT_TRUE(r.T.Ui.Shown.empty());
}

// The ADDLANGUAGE prefix ignores case. Fields are trimmed but keep inner spaces, as in Face A ,
// Face B. A blank font mode becomes 0 and a blank charset 1. A leading number such as 3x reads as
// 3, and extra fields are ignored. Lines with six fields, an empty name or a blank primary id make
// no entry. The first empty line ends the list, so AFTER THE LIST is not read.
TEST(LanguageLines, WhatMakesAnEntry) {
    language::LanguageLines lines = language::ReadLanguageLines(
        L"; comment before the list\r\n"
        L"addlanguage: One ; 09 ;  ; Face A , Face B ;;;  10 \r\n"
        L"ADDLANGUAGE:SIX FIELDS;07;;ARIAL;0;1\r\n"
        L"ADDLANGUAGE:;07;;ARIAL;0;1;20\r\n"
        L"ADDLANGUAGE:NO PRIMARY; ;;ARIAL;0;1;30\r\n"
        L"ADDLANGUAGE:Two;0C;01;ARIAL;3x;204;40;extra\r\n"
        L"\r\n"
        L"ADDLANGUAGE:AFTER THE LIST;07;;ARIAL;0;1;50\r\n");
    ASSERT_EQ(lines.Fault, language::LanguageTableFault::None);
    ASSERT_EQ(lines.Entries.size(), 2u);
    const language::LanguageEntry& one = lines.Entries[0];
    EXPECT_EQ(one.Name, L"One");
    EXPECT_EQ(one.PrimaryIds, L"09");
    EXPECT_EQ(one.SubIds, L"");
    EXPECT_EQ(one.Font, L"Face A , Face B");
    EXPECT_EQ(one.FontMode, 0);  // blank
    EXPECT_EQ(one.Charset, 1);   // blank
    EXPECT_EQ(one.Series, 10);
    const language::LanguageEntry& two = lines.Entries[1];
    EXPECT_EQ(two.Name, L"Two");
    EXPECT_EQ(two.SubIds, L"01");
    EXPECT_EQ(two.FontMode, 3);
    EXPECT_EQ(two.Charset, 204);
    EXPECT_EQ(two.Series, 40);
}

// Only ids 1 to 102 inside the block are kept. 0, -3 and 103 are dropped, and 4294967297 is
// dropped rather than wrapped to 1. Lines without an id or an equals sign are skipped. Id and text
// are trimmed, an empty text is still stored, and a line after ENDSERIES is not read.
TEST(LanguageLoad, StringIdsOutsideTheTableAreIgnored) {
    LanguageRun r(
        Utf16WithMark(L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000\r\n"
                      L"[BEGINSERIES:1000]\r\n"
                      L"0=zero\r\n-3=negative\r\n103=past the end\r\n4294967297=wraps to 1\r\n"
                      L"=no id\r\nno equals sign\r\n"
                      L" 7 =  seven, trimmed  \r\n102=last\r\n69=\r\n"
                      L"[ENDSERIES:1000]\r\n"
                      L"1=after the block\r\n"));
    r.Load(L"");
    EXPECT_EQ(r.Run.UiStrings, (std::map<int, std::wstring>{{7, L"seven, trimmed"}, {69, L""}, {102, L"last"}}));
}

// Each case expects exactly one OK box captioned Error, and its text tells where loading stopped.
// 99999999999 does not fit as a series, so that line makes no entry and the text matches the
// missing-resource case. A block opened for 10000 does not count as the block for 1000.
TEST(LanguageLoad, AnUnusableTableEndsTheRunWithTheSystemBox) {
    struct Case {
        const char* What;
        std::optional<std::wstring> Table;  // nothing: the resource is missing
        std::wstring Requested;
        std::wstring Text;
    };
    const std::wstring english = L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000\r\n";
    const std::wstring englishBlock = L"[BEGINSERIES:1000]\r\n1=x\r\n[ENDSERIES:1000]\r\n";
    const Case cases[] = {
        {"blank series", L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1; \r\n" + englishBlock, L"",
         L"Error: A language translation could not be loaded."},
        {"no language line", L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1\r\n" + englishBlock, L"",
         L"Error: No languages could be found for use. This will end."},
        {"empty resource", L"", L"", L"Error: No languages could be found for use. This will end."},
        {"missing resource", std::nullopt, L"", L"Error: No languages could be found for use."},
        {"series number too large", L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;99999999999\r\n", L"",
         L"Error: No languages could be found for use."},
        {"no block for the series", english + L"ADDLANGUAGE:GERMAN;07;;ARIAL;0;1;6000\r\n" + englishBlock, L"german",
         L"Error: Language support for language: GERMAN is corrupted. This will end."},
        {"block without its end", english + L"[BEGINSERIES:1000]\r\n1=x\r\n[ENDSERIES:100]\r\n", L"",
         L"Error: Language support for language: ENGLISH is corrupted. This will end."},
        {"block of a longer series number", english + L"[BEGINSERIES:10000]\r\n1=x\r\n[ENDSERIES:10000]\r\n", L"",
         L"Error: Language support for language: ENGLISH is corrupted. This will end."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        LanguageRun r;
        if (c.Table)
            r.Resource.Table = Utf16WithMark(*c.Table);
        else
            r.Resource.Table.reset();
        r.Run.ExitCode = 5;  // the run ends with the code it has
        EXPECT_EQ(r.LoadEnds(c.Requested), 5u);
        ASSERT_EQ(r.T.Ui.Shown.size(), 1u);
        EXPECT_EQ(r.T.Ui.Shown[0].Text, c.Text);
        EXPECT_EQ(r.T.Ui.Shown[0].Caption, L"Error");
        EXPECT_EQ(r.T.Ui.Shown[0].Symbol, ui::Icon::Error);
        EXPECT_EQ(r.T.Ui.Shown[0].Choice, ui::Buttons::Ok);
    }
}

TEST(LanguageLoad, VerySilentRunLeavesTheTableErrorInTheReturnFile) {
    LanguageRun r(Utf16WithMark(L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000\r\n"));
    r.Run.Mode = run::DisplayMode::VerySilent;
    (void)r.LoadEnds(L"");
    EXPECT_TRUE(r.T.Ui.Shown.empty());
    const std::string reason = "Error: Language support for language: ENGLISH is corrupted. This will end.";
    std::string expected("\xFF\xFE", 2);
    for (char c : reason + "\r\nENGLISH\r\n\r\n" + reason + "\r\n") expected += std::string{c, '\0'};
    EXPECT_EQ(ReadFileBytes(r.Run.TempFolder + L"\\" + run::kReturnErrorFile), expected);
}

namespace {

// The real file system, with the current folder the test chooses.
class FilesInFolder : public platform::Files {
public:
    explicit FilesInFolder(std::wstring folder) : folder_(std::move(folder)) {}
    // Only CurrentFolder is overridden, so the diagnostic lands in the folder given to the
    // constructor.
    std::wstring CurrentFolder() override { return folder_; }

private:
    std::wstring folder_;
};

}  // namespace

// The diagnostic goes to the current folder, which FilesInFolder sets to the distribution folder.
// A UTF-16 resource is written unchanged, except that a CR LF is added when the last line lacks
// one. A UTF-8 resource with its mark is converted to UTF-16 LE with a mark.
TEST(LanguageDiagnostic, WritesTheResourceTextAsUtf16EndedByALineEnd) {
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Resource;
        std::vector<std::uint8_t> Written;
    };
    const std::wstring table = L"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000\r\n[BEGINSERIES:1000]\r\n1=Ünïcode\r\n";
    // EF BB BF is the UTF-8 mark, and C3 9C is the UTF-8 form of Ü, which the expected output
    // holds as one UTF-16 unit.
    std::vector<std::uint8_t> utf8{0xEF, 0xBB, 0xBF};
    for (char c : std::string("A=\xC3\x9C")) utf8.push_back(static_cast<std::uint8_t>(c));
    const Case cases[] = {
        {"shipped table, already ended by CR LF", ShippedTable(), ShippedTable()},
        {"last line without CR LF", Utf16WithMark(table + L"[ENDSERIES:1000]"),
         Utf16WithMark(table + L"[ENDSERIES:1000]\r\n")},
        {"UTF-8 resource", utf8, Utf16WithMark(L"A=Ü\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        LanguageRun r;
        r.Resource.Table = c.Resource;
        FilesInFolder files(r.Run.DistributionFolder);
        platform::PlatformSwap<platform::Files> swap(r.T.Setup.Platform.files, files);
        language::WriteLanguageDiagnostic(r.T.Setup);
        std::string written = ReadFileBytes(r.Run.DistributionFolder + L"\\KWBSetup-SetupTranslations.txt");
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), c.Written);
    }
}

// Existing pairs stay as they are, and only a leftover single ampersand is doubled. Worked: &&&
// reads as one pair plus one lone ampersand, giving four.
TEST(EscapeAmpersands, DoublesEveryLoneAmpersand) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"R&D", L"R&&D"},
        {L"A&&B", L"A&&B"},
        {L"Ends with &", L"Ends with &&"},
        {L"&", L"&&"},
        {L"&&&", L"&&&&"},
        {L"&Save & Exit", L"&&Save && Exit"},
        {L"No marker", L"No marker"},
        {L"", L""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(language::EscapeAmpersands(text), escaped) << text;
}
