/*
 * Tests of the language switches on the minimal fixture. /LANGFORCE picks the language, which the
 * run records as the second line of the UTF-16 return-error file; a language whose font face is
 * missing falls back to English. /LANGDIAG writes the translation table, and its output must match
 * the resource source byte for byte. RenameProduct gives each forced run its own product name
 * before it runs.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

namespace {

// The table's source beside the fixtures: <source>\resources\language_table.txt.
std::wstring TableSource() {
    std::wstring fixtures = FIXTURE_DIR;
    // The source root is the fixture path cut at "\tests\fixtures". If that text is absent, rfind
    // gives npos and substr keeps the whole path.
    std::wstring root = fixtures.substr(0, fixtures.rfind(L"\\tests\\fixtures"));
    return root + L"\\resources\\language_table.txt";
}

std::vector<std::wstring> ReturnErrorLines(const Distribution& dist) {
    return ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
}

// The minimal product under a name of its own: a test elsewhere may have the minimal product installed while
// this one runs, and an installed same version would end the run before its program folder is looked at.
void RenameProduct(Distribution& dist, const std::string& name) {
    std::string definition = ReadBytes(dist.Path(L"KWBset.dat"));
    const std::string from = "NAME:Minimal Product";
    const size_t at = definition.find(from);
    ASSERT_NE(at, std::string::npos);
    // Only the first "NAME:Minimal Product" is replaced. If the fixture lacks it, the ASSERT above
    // returns from this function and fails the test.
    definition.replace(at, from.size(), "NAME:" + name);
    dist.WriteBytes(L"KWBset.dat", definition);
}

}  // namespace

TEST(LanguageForce, LoadsTheNamedLanguageWhateverItsCase) {
    ASSERT_TRUE(MakeSureArialExists());
    Distribution dist(L"minimal");
    RenameProduct(dist, "Language Force German");
    RunResult run = dist.Run(L"/LANGFORCE:german /VERYSILENT /D=" + dist.Path(L"Setup.exe") + L"\\Product");
    ASSERT_FALSE(run.TimedOut);
    // The same code 28 is expected in both forced runs, so only the recorded language tells them
    // apart.
    EXPECT_EQ(run.ExitCode, 28u);
    EXPECT_TRUE(run.Boxes.empty());
    auto lines = ReturnErrorLines(dist);
    ASSERT_EQ(lines.size(), 4u);
    // The switch was given as "german" and is recorded upper-cased, so the lookup ignores case.
    EXPECT_EQ(lines[1], L"GERMAN");
}

TEST(LanguageForce, ALanguageWhoseFaceIsMissingGivesEnglish) {
    const std::wstring japaneseFace = L"ＭＳ Ｐゴシック";
    // With either spelling of the face installed, Japanese would load and the fallback could not
    // be seen.
    if (SystemHasFace(japaneseFace) || SystemHasFace(L"MS PGothic")) GTEST_SKIP() << "the Japanese face is installed";
    ASSERT_TRUE(MakeSureArialExists());
    Distribution dist(L"minimal");
    RenameProduct(dist, "Language Force Japanese");
    RunResult run = dist.Run(L"/VERYSILENT /LANGFORCE:JAPANESE /D=" + dist.Path(L"Setup.exe") + L"\\Product");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 28u);
    auto lines = ReturnErrorLines(dist);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], L"ENGLISH");
}

TEST(LanguageDiagnostic, WritesTheWholeTableAsUtf16) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/LANGDIAG /VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    // The exit code is checked because the switch writes the table and then lets the run go on.
    EXPECT_EQ(run.ExitCode, 0u);  // the run goes on after writing the table
    std::string written = ReadBytes(dist.Path(L"KWBSetup-SetupTranslations.txt"));
    std::string source = ReadBytes(TableSource());
    ASSERT_GT(source.size(), 2u);
    ASSERT_GE(written.size(), 2u);
    // The written table must start with the UTF-16 little-endian byte order mark, then match the
    // source in size and in every byte.
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(written.size(), source.size());
    EXPECT_TRUE(written == source) << "the written table differs from resources\\language_table.txt";
}

TEST(LanguageDiagnostic, OnlyWithTheSwitch) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    // Without /LANGDIAG the table file must not appear after an ordinary silent run.
    EXPECT_FALSE(Exists(dist.Path(L"KWBSetup-SetupTranslations.txt")));
}
