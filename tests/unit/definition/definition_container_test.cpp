/*
 * Tests the steps that turn a stored definition into the run's lines: unscrambling, decoding the
 * bytes by their mark, splitting at line feeds, dropping failed IFCONDITION blocks, copying the
 * UPGRADEFILES block, masking passwords and choosing between file and resource.
 * ReadDefinitionFixture then drives startup::ReadDefinitionOrEnd end to end. It writes files into
 * the distribution folder and serves the embedded definition through FakeResources. Read throws
 * SetupEnded{0} after a read that returns, so success and forced ends both come back from
 * ExitCodeOf as exit codes.
 */
#include "definition/definition_container.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "definition/scramble.h"
#include "run/exit_codes.h"
#include "startup/startup.h"
#include "test_support.h"

using namespace definition;
using testing_support::ExitCodeOf;
using testing_support::PathExists;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using Lines = std::vector<std::wstring>;

namespace {

// Each 16-bit character becomes its low byte, then its high byte, so L"A" gives 41 00.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// A text file the way authors save definitions: UTF-16 LE with mark, every line ended by CR LF.
std::string Utf16Definition(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\r\n";
    // Every line, the last one too, ends with CR LF, because SplitDefinitionLines drops any text
    // after the last line feed.
    return "\xFF\xFE" + Utf16Le(text);
}

}  // namespace

TEST(Unscramble, RemovesTheMarkerAndTheConstantOnlyFromMarkedData) {
    const std::string plain = Utf16Definition({L"NAME:Example", L"PW:x"});
    const std::string stored = ScrambleDefinition(plain);
    // The marker takes 24 bytes (12 UTF-16 characters) in front of a payload as long as the plain
    // text.
    ASSERT_EQ(stored.size(), plain.size() + 24);
    EXPECT_EQ(stored.substr(0, 24), Utf16Le(L"&7sze,][x:BE"));
    // The payload differs from the input, so scrambling changed bytes and did not just add the
    // marker.
    EXPECT_NE(stored.substr(24), plain);
    EXPECT_EQ(UnscrambleDefinition(stored), plain);

    // Definitions scrambled by earlier tool versions must stay readable: the constant never changes.
    EXPECT_EQ(ScrambleDefinition("\xFF\xFE").substr(24), std::string("\x49\x48"));

    // Without SkipCheck, only input that is longer than the 24-byte marker and starts with it is
    // unscrambled; anything else comes back unchanged. With SkipCheck, the first 24 bytes are
    // dropped whatever they hold, and shorter input gives an empty string.
    struct Case {
        std::string Input, Expected;
        bool SkipCheck;
    } cases[] = {
        {plain, plain, false},                                        // plain text passes through
        {Utf16Le(L"&7sze,][x:BE"), Utf16Le(L"&7sze,][x:BE"), false},  // the marker alone is 24 bytes: plain
        {"", "", false},
        {Utf16Le(L"&7sze,][x:BF") + "\x01", Utf16Le(L"&7sze,][x:BF") + "\x01", false},
        {std::string(24, 'Z') + "\x01\xB6", std::string("\xB7\x00", 2),
         true},  // told to skip the check: 24 bytes go regardless
        {"short", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(UnscrambleDefinition(c.Input, c.SkipCheck), c.Expected);
}

TEST(BytesToText, DetectsTheEncodingByMarkAndEndsAtTheFirstNul) {
    // Detected is 1200 for UTF-16 LE, 1201 for UTF-16 BE, 65001 for UTF-8, 12001 for UTF-32 BE and
    // 0 without a mark; with no mark, each byte becomes the character of the same value. In
    // UTF-32, U+1F600 becomes a surrogate pair and a value past U+10FFFF becomes U+FFFD. A given
    // code page keeps the mark as U+FEFF.
    struct Case {
        std::string Bytes;
        int CodePage;
        std::wstring Text;
        int Detected;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "A\0B\0",
                     6),
         -1, L"AB", 1200},
        {std::string("\xFF\xFE\0\0"
                     "A\0",
                     6),
         -1, L"", 1200},  // never UTF-32 LE: the zero character ends it
        {std::string("\xFE\xFF\0A\0B", 6), -1, L"AB", 1201},
        {"\xEF\xBB\xBF"
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         -1,
         L"Gr\x00FC\x00DF"
         L"e",
         65001},
        {"\xEF\xBB\xBF"
         "a\xFF"
         "b\xE2\x82",
         -1,
         L"a\xFFFD"
         L"b\xFFFD\xFFFD",
         65001},  // malformed bytes replaced
        {std::string("\0\0\xFE\xFF\0\0\0A\0\x01\xF6\x00", 12), -1, L"A\xD83D\xDE00", 12001},
        {std::string("\0\0\xFE\xFF\0\0\0A\0\x11\0\0", 12), -1, L"A\xFFFD", 12001},
        {"NAME:x", -1, L"NAME:x", 0},
        {std::string("AB\0CD", 5), -1, L"AB", 0},
        {"", -1, L"", 0},
        {"\xFF", -1, L"\x00FF", 0},
        {std::string("\xFF\xFE"
                     "A\0B",
                     5),
         -1, L"A", 1200},  // an odd last byte is dropped
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         1200,
         L"\xFEFF"
         L"A",
         1200},  // a given code page keeps the mark
        {"\xEF\xBB\xBF"
         "x",
         65001,
         L"\xFEFF"
         L"x",
         65001},
    };
    for (const Case& c : cases) {
        // -7 matches no expected value, so a call that leaves detected unset fails.
        int detected = -7;
        EXPECT_EQ(BytesToText(c.Bytes, c.CodePage, detected), c.Text) << testing::PrintToString(c.Bytes);
        EXPECT_EQ(detected, c.Detected) << testing::PrintToString(c.Bytes);
    }
}

TEST(SplitDefinitionLines, EndsLinesAtLfDroppingOnlyACrBeforeIt) {
    // Only a line feed ends a line, and only one CR directly before it is removed: "A\r\r\n" keeps
    // a CR, and a lone CR stays inside its line.
    struct Case {
        std::wstring Text;
        Lines Expected;
    } cases[] = {
        {L"A\r\nB\r\n", {L"A", L"B"}},
        {L"NAME:Example\nVERSION:1\n", {L"NAME:Example", L"VERSION:1"}},  // LF-only files keep every character
        {L"A\r\nB", {L"A"}},                                              // no line break: the last line is lost
        {L"\r\n\r\n", {L"", L""}},
        {L"A\r\r\n", {L"A\r"}},
        {L"A\rB\n", {L"A\rB"}},
        {L"\n", {L""}},
        {L"", {}},
        {L"no break at all", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitDefinitionLines(c.Text), c.Expected) << testing::PrintToString(c.Text);
}

TEST(FilterConditionalLines, SkipsBlocksWhoseConditionFails) {
    // Conditions as the evaluator receives them; "7" and "81" hold, everything else fails.
    Lines seen;
    // Records each condition the filter passes in. Seen builds up over the whole case loop and is
    // cleared before the last call, so only that call's conditions are compared.
    auto holds = [&seen](std::wstring_view condition) {
        seen.emplace_back(condition);
        // "7,81" also holds as a whole, so the opening line naming both OS-7 and OS-81 keeps its
        // block.
        return condition == L"7" || condition == L"81" || condition == L"7,81";
    };
    // Opening lines match only at the start, after leading spaces and in any letter case. A
    // closing line is recognised anywhere in its text, and no opening or closing line is kept.
    struct Case {
        Lines Input, Kept;
    } cases[] = {
        {{L"IFCONDITION:OS-XP", L"A", L"/IFCONDITION", L"B"}, {L"B"}},
        {{L"IFCONDITION:OS-7", L"A", L"/IFCONDITION", L"B"}, {L"A", L"B"}},
        {{L"  ifcondition: os-7, os-81 ", L"A", L"  /IfCondition", L"B"}, {L"A", L"B"}},
        {{L"IFCONDITION:", L"A", L"/IFCONDITION"}, {L"A"}},  // empty condition: no skipping
        {{L"IFCONDITION: OS- ", L"A", L"/IFCONDITION"}, {L"A"}},
        // No nesting: a true opening line leaves skipping on, the first closing line ends it.
        {{L"IFCONDITION:OS-XP", L"A", L"IFCONDITION:OS-7", L"B", L"/IFCONDITION", L"C", L"/IFCONDITION", L"D"},
         {L"C", L"D"}},
        {{L"IFCONDITION:OS-XP", L"A", L"rem end of block /ifcondition here", L"B"}, {L"B"}},
        {{L"XIFCONDITION:OS-XP", L"A"}, {L"XIFCONDITION:OS-XP", L"A"}},  // not at the start: an ordinary line
        {{L"/IFCONDITION", L"  keep  "}, {L"  keep  "}},                 // kept lines are not trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(FilterConditionalLines(c.Input, holds), c.Kept) << c.Input[0];

    seen.clear();
    (void)FilterConditionalLines({L"IFCONDITION: OS-7, OS-81", L"IFCONDITION:Os-10sp19045,os-ALL64BIT"}, holds);
    // The evaluator receives the conditions without their OS- prefixes or spaces, upper-cased and
    // joined by commas.
    EXPECT_EQ(seen, (Lines{L"7,81", L"10SP19045,ALL64BIT"}));
}

TEST(CollectUpgradeFileLines, CopiesTheBlockBetweenItsMarkers) {
    Lines stored;
    int count = -1;
    // The markers match in any letter case and after leading spaces. The lines between them are
    // copied as they are, empty ones included.
    CollectUpgradeFileLines({L"<INSTALL>", L"x<TO>y", L"</INSTALL>", L"  <upgradefiles>", L"a<TO>b", L"", L"c<TO>d",
                             L"</UpgradeFiles>", L"after"},
                            stored, count);
    EXPECT_EQ(stored, (Lines{L"a<TO>b", L"", L"c<TO>d"}));
    EXPECT_EQ(count, 3);

    Lines big{L"<UPGRADEFILES>"};
    for (int i = 1; i <= 1005; ++i) big.push_back(L"line" + std::to_wstring(i));
    // Count is the full 1005 while stored stops at 999 lines. Stored is replaced, not added to,
    // since the first call's three lines are gone.
    CollectUpgradeFileLines(big, stored, count);  // no closing marker: the block runs to the end
    EXPECT_EQ(count, 1005);
    ASSERT_EQ(stored.size(), 999u);
    EXPECT_EQ(stored.back(), L"line999");
}

TEST(MaskSecretLine, HidesOnlyTaskPasswords) {
    // A line is masked only when its text before the first colon is PW, in any case and with
    // spaces around it. Its value, even an empty one, becomes eight asterisks, and the spaces
    // after the colon go too.
    struct Case {
        std::wstring Line, Shown;
    } cases[] = {
        {L"PW:Secret1", L"PW:********"},  {L"  pw : two words", L"  pw :********"}, {L"PW:", L"PW:********"},
        {L"PWD:Secret1", L"PWD:Secret1"}, {L"UserId:PW:x", L"UserId:PW:x"},         {L"NAME:PW", L"NAME:PW"},
        {L"no colon PW", L"no colon PW"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecretLine(c.Line), c.Shown);
}

TEST(ChooseDefinitionSource, FileBesideAnEngineWithItsOwnDefinitionNeedsTheAuthorsSayOrPs) {
    // When the engine has its own definition, a file beside it wins only with the flag file, the
    // builder key or /PS. Without one, the file needs the flag or the key. A resource alone with
    // /PS gives None.
    struct Case {
        bool File, Resource, Flag, Key, Ps;
        DefinitionSource Expected;
    } cases[] = {
        {true, true, false, false, false, DefinitionSource::Resource},
        {true, true, true, false, false, DefinitionSource::File},
        {true, true, false, true, false, DefinitionSource::File},
        {true, true, false, false, true, DefinitionSource::File},
        {true, false, false, false, false, DefinitionSource::None},
        {true, false, true, false, false, DefinitionSource::File},
        {true, false, false, true, false, DefinitionSource::File},
        {true, false, false, false, true, DefinitionSource::None},  // "/PS" alone does not make a file usable
        {false, true, false, false, false, DefinitionSource::Resource},
        {false, true, true, true, false, DefinitionSource::Resource},
        {false, true, false, false, true, DefinitionSource::None},
        {false, false, true, true, false, DefinitionSource::None},
    };
    for (const Case& c : cases) {
        SourceFacts facts{c.File, c.Resource, c.Flag, c.Key, c.Ps};
        EXPECT_EQ(ChooseDefinitionSource(facts), c.Expected) << c.File << c.Resource << c.Flag << c.Key << c.Ps;
    }
}

namespace {

// Returns the Definition bytes only for the definition resource type and id; any other request, or
// an unset Definition, reads as no resource.
class FakeResources : public platform::Resources {
public:
    std::optional<std::vector<std::uint8_t>> Definition;
    std::optional<std::vector<std::uint8_t>> ReadOwn(std::uint16_t type, std::uint16_t id) override {
        if (type == kDefinitionResourceType && id == kDefinitionResourceId) return Definition;
        return std::nullopt;
    }
};

struct ReadDefinitionFixture : ::testing::Test {
    testing_support::TestSetup test;
    run::Setup& setup = test.Setup;
    FakeResources resources;
    // Declared after setup and resources, so both exist when the swap points
    // setup.Platform.resources at the fake.
    platform::PlatformSwap<platform::Resources> swap{setup.Platform.resources, resources};

    // Gives the run a fixed Windows version, under which the OS-XP blocks below are dropped.
    ReadDefinitionFixture() {
        auto& run = setup.Run;
        run.WindowsPlatform = 2;
        run.WindowsMajor = 10;
        run.WindowsBuild = 19045;
        run.ProductType = 1;
    }
    std::wstring Dist(const std::wstring& name) { return setup.Run.DistributionFolder + L"\\" + name; }
    void WriteFile(const std::wstring& name, const std::string& bytes) { WriteFileBytes(Dist(name), bytes); }
    void SetResource(const std::string& bytes) { resources.Definition.emplace(bytes.begin(), bytes.end()); }
    std::uint32_t Read() {
        return ExitCodeOf([&] {
            startup::ReadDefinitionOrEnd(setup);
            throw run::SetupEnded{0};
        });
    }
};

}  // namespace

TEST_F(ReadDefinitionFixture, KeepsTheFilteredLinesTheEncodingAndTheUpgradeBlock) {
    WriteFile(L"KWBset.dat",
              ScrambleDefinition(Utf16Definition({L"<PROGRAMINFO>", L"NAME:Example", L"IFCONDITION: OS-XP", L"NAME:Old",
                                                  L"/IFCONDITION", L"</PROGRAMINFO>", L"<UPGRADEFILES>",
                                                  L"a.dat<TO>b.dat", L"</UPGRADEFILES>"})));
    // The flag file makes the engine take KWBset.dat while the resource stays unset.
    WriteFile(L"bp-kwbsetflag.dat", "");
    ASSERT_EQ(Read(), 0u);
    const auto& run = setup.Run;
    EXPECT_EQ(run.DefinitionLines, (Lines{L"<PROGRAMINFO>", L"NAME:Example", L"</PROGRAMINFO>", L"<UPGRADEFILES>",
                                          L"a.dat<TO>b.dat", L"</UPGRADEFILES>"}));
    // The encoding found from the mark is stored both for the run and as the default code page of
    // setup.Files.
    EXPECT_EQ(run.DefinitionEncoding, 1200);
    EXPECT_EQ(setup.Files.DefaultCodePage, 1200);
    EXPECT_EQ(run.UpgradeFileLines, (Lines{L"a.dat<TO>b.dat"}));
    EXPECT_EQ(run.UpgradeFileLineCount, 1);
    // With no switch given, no dump file is written and no box is shown.
    EXPECT_FALSE(PathExists(Dist(kDefinitionDumpFileName)));
    EXPECT_TRUE(test.Ui.Shown.empty());
}

TEST_F(ReadDefinitionFixture, TakesTheSourceTheRulesChoose) {
    struct Case {
        bool Resource, File, Flag, BuilderKey;
        const wchar_t* Switches;
        const wchar_t* Expected;  // nullptr: the run ends with exit code 1
    } cases[] = {
        {true, false, false, false, L"", L"FROM RESOURCE"},
        {true, true, false, false, L"/VERYSILENT", L"FROM RESOURCE"},
        {true, true, true, false, L"", L"FROM FILE"},
        {true, true, false, true, L"", L"FROM FILE"},
        {true, true, false, false, L"/PS", L"FROM FILE"},
        {false, true, false, true, L"", L"FROM FILE"},
        {false, true, false, false, L"", nullptr},
        {true, false, false, false, L"/PS", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Resource << c.File << c.Flag << c.BuilderKey << " "
                                        << testing::PrintToString(std::wstring(c.Switches)));
        // Fixture state carries over between cases, so the resource, both files, the key, the
        // switches and the lines are reset each time. UniRemoveFile may fail on an absent file.
        resources.Definition.reset();
        if (c.Resource) SetResource(ScrambleDefinition(Utf16Definition({L"FROM RESOURCE"})));
        (void)setup.Files.UniRemoveFile(Dist(L"KWBset.dat"));
        (void)setup.Files.UniRemoveFile(Dist(L"bp-kwbsetflag.dat"));
        if (c.File) WriteFile(L"KWBset.dat", "FROM FILE\r\n");
        if (c.Flag) WriteFile(L"bp-kwbsetflag.dat", "");
        setup.Run.BuilderKeyPresent = c.BuilderKey;
        // /VERYSILENT is not /PS, so the second case still takes the resource.
        setup.Run.SwitchText = c.Switches;
        setup.Run.DefinitionLines.clear();
        std::uint32_t exitCode = Read();
        if (c.Expected) {
            EXPECT_EQ(exitCode, 0u);
            EXPECT_EQ(setup.Run.DefinitionLines, (Lines{c.Expected}));
        } else {
            EXPECT_EQ(exitCode, exitcode::DefinitionUnreadable);
        }
    }
}

TEST_F(ReadDefinitionFixture, UnreadableDefinitionShowsStringThirtyFourOrLeavesTheReturnFile) {
    const std::wstring english =
        L"Setup Error! This setup program could not access one or more of the files it needed. If you received "
        L"this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running "
        L"Setup.";
    // With neither file nor resource, the English text of string 34 is shown.
    EXPECT_EQ(Read(), exitcode::DefinitionUnreadable);
    ASSERT_EQ(test.Ui.Shown.size(), 1u);
    EXPECT_EQ(test.Ui.Shown[0].Text, english);

    // Once string 34 is set, it replaces the English text in the box.
    setup.Run.UiStrings[34] = L"Übersetzt";
    EXPECT_EQ(Read(), exitcode::DefinitionUnreadable);
    ASSERT_EQ(test.Ui.Shown.size(), 2u);
    EXPECT_EQ(test.Ui.Shown[1].Text, L"Übersetzt");

    // Very silent runs get no box, only the return-error file with the English reason.
    setup.Run.SwitchText = L"/VERYSILENT";
    setup.Run.Mode = run::DisplayMode::VerySilent;
    EXPECT_EQ(Read(), exitcode::DefinitionUnreadable);
    EXPECT_EQ(test.Ui.Shown.size(), 2u);
    std::string returned = ReadFileBytes(setup.Run.TempFolder + L"\\kwbreturnerror.dat");
    // UTF-16 LE with a mark, holding the English reason, ENGLISH, an empty line and the string 34
    // text, each ended by CR LF.
    EXPECT_EQ(returned, "\xFF\xFE" + Utf16Le(english + L"\r\nENGLISH\r\n\r\nÜbersetzt\r\n"));
}

TEST_F(ReadDefinitionFixture, DumpsAreInTheDefinitionsEncodingWithPasswordsMasked) {
    const std::string utf8 =
        "\xEF\xBB\xBF"
        "NAME:Gr\xC3\xBC\xC3\x9F"
        "e\r\nIFCONDITION:OS-XP\r\nold\r\n/IFCONDITION\r\n  PW:hunter2\r\nlast\r\n";
    WriteFile(L"KWBset.dat", utf8);
    WriteFile(L"bp-kwbsetflag.dat", "");
    // The stale processed dump shows that /DATDIAG writes only the definition dump.
    WriteFile(kProcessedDumpFileName, "stale");
    setup.Run.SwitchText = L"/DATDIAG";
    ASSERT_EQ(Read(), 0u);
    // The dump keeps the file's own UTF-8 mark and bytes and every line from before filtering,
    // with only the password value masked.
    EXPECT_EQ(ReadFileBytes(Dist(kDefinitionDumpFileName)),
              "\xEF\xBB\xBF"
              "NAME:Gr\xC3\xBC\xC3\x9F"
              "e\r\nIFCONDITION:OS-XP\r\nold\r\n/IFCONDITION\r\n  PW:********\r\nlast\r\n");
    EXPECT_EQ(ReadFileBytes(Dist(kProcessedDumpFileName)), "stale");
    EXPECT_EQ(setup.Run.DefinitionLines.back(), L"last");
    EXPECT_EQ(setup.Run.DefinitionLines[1], L"  PW:hunter2");  // only the dumps hide it

    setup.Run.SwitchText = L"/DATDIAG2";
    (void)setup.Files.UniRemoveFile(Dist(kDefinitionDumpFileName));
    ASSERT_EQ(Read(), 0u);
    EXPECT_TRUE(PathExists(Dist(kDefinitionDumpFileName)));
    // The processed dump holds the lines after filtering, masked as well.
    EXPECT_EQ(ReadFileBytes(Dist(kProcessedDumpFileName)),
              "\xEF\xBB\xBF"
              "NAME:Gr\xC3\xBC\xC3\x9F"
              "e\r\n  PW:********\r\nlast\r\n");
}

TEST_F(ReadDefinitionFixture, MoreKeptLinesThanLineNumbersCanCountIsUnreadable) {
    std::string text;
    // No mark, so the bytes are read as single-byte text; exactly kMaxDefinitionLines kept lines
    // are still readable.
    for (size_t i = 0; i < kMaxDefinitionLines; ++i) text += "x\r\n";
    WriteFile(L"KWBset.dat", text);
    WriteFile(L"bp-kwbsetflag.dat", "");
    ASSERT_EQ(Read(), 0u);
    EXPECT_EQ(setup.Run.DefinitionLines.size(), kMaxDefinitionLines);

    WriteFile(L"KWBset.dat", text + "IFCONDITION:OS-XP\r\ndropped\r\n/IFCONDITION\r\n");  // dropped lines do not count
    ASSERT_EQ(Read(), 0u);
    WriteFile(L"KWBset.dat", text + "one too many\r\n");
    EXPECT_EQ(Read(), exitcode::DefinitionUnreadable);
}

// The trace of the filter names, for each kept line, the line it was, and the opening line no closing line
// follows.
TEST(FilterConditionalLines, TracesWhereTheKeptLinesCameFrom) {
    // Only condition 10 holds, so OS-10 blocks are kept and OS-XP and OS-7 blocks are dropped.
    const auto holds = [](std::wstring_view condition) { return condition == L"10"; };
    struct Case {
        std::vector<std::wstring> Input;
        std::vector<size_t> Origins;
        std::vector<size_t> Unclosed;
    } cases[] = {
        {{L"A", L"IFCONDITION:OS-XP", L"B", L"/IFCONDITION", L"C"}, {0, 4}, {}},
        {{L"A", L"IFCONDITION:OS-10", L"B", L"/IFCONDITION", L"C"}, {0, 2, 4}, {}},
        {{L"A", L"IFCONDITION:OS-10", L"B", L"IFCONDITION:OS-XP", L"C"}, {0, 2}, {1}},
        {{L"IFCONDITION:OS-XP", L"A", L"/IFCONDITION", L"IFCONDITION:OS-7", L"B"}, {}, {3}},
    };
    // UnclosedOpenings names the first opening line after the last closing line when no closing
    // line follows: index 1, not 3, in the third case.
    for (const Case& c : cases) {
        ConditionalTrace trace;
        const std::vector<std::wstring> kept = FilterConditionalLines(c.Input, holds, &trace);
        EXPECT_EQ(trace.Origins, c.Origins) << c.Input[1];
        EXPECT_EQ(trace.UnclosedOpenings, c.Unclosed) << c.Input[1];
        // Asking for a trace does not change which lines are kept.
        EXPECT_EQ(kept, FilterConditionalLines(c.Input, holds)) << c.Input[1];
        ASSERT_EQ(kept.size(), trace.Origins.size());
        for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k], c.Input[trace.Origins[k]]);
    }
}
