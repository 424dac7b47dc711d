/*
 * Tests the startup command-line readers against tables of inputs and expected values. The readers
 * cover switch matching, the display mode, the /LANGFORCE: and /D= values, splitting the raw
 * command line into switch text and a distribution folder, splitting a program command, the help
 * text and two folder-text helpers. Each table case streams its input into the failure message so
 * a broken case can be identified. One test feeds thousands of random lines to check that reading
 * never crashes and keeps simple bounds on its results.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/text.h"
#include "launch/split_command.h"

using namespace startup;
using namespace run;

// The first argument is the switch text and the second the upper-case switch. Matching is a
// case-insensitive substring test, except for /DIAG, which matches only when the whole text is
// /DIAG, so a leading space or another switch after it fails.
TEST(SwitchMatching, SubstringInAnyCaseButDiagOnlyAsWholeText) {
    EXPECT_TRUE(SwitchPresent(L"/datdiag2", L"/DATDIAG"));  // a longer switch also triggers the shorter one
    EXPECT_TRUE(SwitchPresent(L"x/ShowLog", L"/SHOWLOG"));
    // The text must contain the switch, not the reverse: /SHOW is only a prefix of /SHOWLOG and
    // does not trigger it.
    EXPECT_FALSE(SwitchPresent(L"/SHOW", L"/SHOWLOG"));
    EXPECT_TRUE(SwitchPresent(L"/diag", L"/DIAG"));
    EXPECT_FALSE(SwitchPresent(L"/DIAG /SHOWLOG", L"/DIAG"));
    EXPECT_FALSE(SwitchPresent(L" /DIAG", L"/DIAG"));
    EXPECT_TRUE(SwitchPresent(L"/DIAG /SHOWLOG", L"/SHOWLOG"));
}

// Empty or unrelated switch text gives the Wizard. When /SILENT or /QUIET appears with /PASSIVE,
// the result is VerySilent whichever comes first.
TEST(SwitchValues, DisplayModes) {
    struct Case {
        const wchar_t* text;
        DisplayMode mode;
    } cases[] = {
        {L"", DisplayMode::Wizard},
        {L"/PaSsIvE", DisplayMode::Passive},
        {L"/silent /passive", DisplayMode::VerySilent},
        {L"/PASSIVE /QUIET", DisplayMode::VerySilent},
        {L"/verysilent", DisplayMode::VerySilent},
        {L"/SHOWLOG", DisplayMode::Wizard},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayModeFromSwitches(c.text), c.mode) << c.text;
}

// /LANGFORCE: keeps the value's own case and drops a space after the colon. /D= stops at the next
// switch, or takes the quoted text when the quote is closed. An unclosed quote stays in the value,
// so /D="C:\Apps\Unclosed /SILENT gives "C:\Apps\Unclosed with its quote. Surrounding spaces are
// trimmed, and /D= with nothing after it gives an empty folder.
TEST(SwitchValues, LanguageAndFolder) {
    struct Case {
        const wchar_t* text;
        const wchar_t* language;
        const wchar_t* folder;
    } cases[] = {
        {L"/LANGFORCE:german /SILENT", L"german", L""},
        {L"/LANGFORCE: german", L"german", L""},
        {L"/langforce:FRENCH", L"FRENCH", L""},
        {L"/D=\"C:\\Apps\\My Tool\" /SILENT", L"", L"C:\\Apps\\My Tool"},
        {L"/D=C:\\Apps\\Tool /SILENT", L"", L"C:\\Apps\\Tool"},
        {L"/SILENT /D=C:\\Apps\\Tool", L"", L"C:\\Apps\\Tool"},
        {L"/D=\"C:\\Apps\\Unclosed /SILENT", L"", L"\"C:\\Apps\\Unclosed"},
        {L"/D=", L"", L""},
        {L"/D=\"", L"", L"\""},
        {L"/d=  C:\\Spaced  ", L"", L"C:\\Spaced"},
        {L"/SILENT", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LangForceValue(c.text), c.language) << c.text;
        EXPECT_EQ(DefaultFolderValue(c.text), c.folder) << c.text;
    }
}

// The arguments are the command line, the program name, the engine folder and the current folder.
// The program path is removed whether quoted, unquoted or given as a bare name. An argument naming
// KWBset.dat in any case moves the distribution folder to that file's folder, resolved against the
// current folder when relative, and records the engine folder as redirected. For example,
// Sub\KWBset.dat gives E:\Here\Sub. Otherwise the distribution folder is the engine folder and the
// redirect stays empty.
TEST(ArgumentText, SplitsProgramPathAndFindsDefinitionFile) {
    const std::wstring engineFolder = L"C:\\Dist";
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* switchText;
        const wchar_t* distribution;
        bool redirected;
    } cases[] = {
        {L"\"C:\\Dist\\Setup.exe\" /PASSIVE", L"/PASSIVE", L"C:\\Dist", false},
        {L"C:\\Dist\\Setup.exe /D=C:\\Program Files\\X /SILENT", L"/D=C:\\Program Files\\X /SILENT", L"C:\\Dist",
         false},
        {L"Setup /VERYSILENT", L"/VERYSILENT", L"C:\\Dist", false},
        {L"\"C:\\Dist\\Setup.exe\"", L"", L"C:\\Dist", false},
        {L"\"C:\\Dist\\Setup.exe\" D:\\Media\\KWBset.dat /PASSIVE", L"/PASSIVE", L"D:\\Media", true},
        {L"\"C:\\Dist\\Setup.exe\" \"D:\\My Media\\KWBset.dat\" /PASSIVE", L"/PASSIVE", L"D:\\My Media", true},
        {L"\"C:\\Dist\\Setup.exe\" D:\\Media\\kwbset.DAT", L"", L"D:\\Media", true},
        {L"\"C:\\Dist\\Setup.exe\" KWBset.dat /SILENT", L"/SILENT", L"E:\\Here", true},
        {L"\"C:\\Dist\\Setup.exe\" Sub\\KWBset.dat", L"", L"E:\\Here\\Sub", true},
    };
    for (const auto& c : cases) {
        ArgumentText args = ReadArgumentText(c.commandLine, L"Setup", engineFolder, L"E:\\Here\\");
        EXPECT_EQ(args.SwitchText, c.switchText) << c.commandLine;
        EXPECT_EQ(args.DistributionFolder, c.distribution) << c.commandLine;
        EXPECT_EQ(args.RedirectedEngineFolder, c.redirected ? engineFolder : L"") << c.commandLine;
    }
}

// An unquoted program path is found even when its folders hold spaces or dots: C:\Program
// Files\App\app.exe keeps its space, and v1.2 is not taken for the file's extension. A bare name
// gives an empty Folder, and no arguments give empty Args.
TEST(SplitCommand, ProgramPathsWithSpacesAndDots) {
    struct Case {
        const wchar_t* command;
        const wchar_t* program;
        const wchar_t* folder;
        const wchar_t* args;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\app.exe\" /x", L"C:\\Program Files\\App\\app.exe", L"C:\\Program Files\\App",
         L"/x"},
        {L"C:\\Program Files\\App\\app.exe /x /y", L"C:\\Program Files\\App\\app.exe", L"C:\\Program Files\\App",
         L"/x /y"},
        {L"C:\\My.Tools\\v1.2\\tool.exe -a", L"C:\\My.Tools\\v1.2\\tool.exe", L"C:\\My.Tools\\v1.2", L"-a"},
        {L"C:\\Apps\\run.exe D:\\data\\file.txt", L"C:\\Apps\\run.exe", L"C:\\Apps", L"D:\\data\\file.txt"},
        {L"C:\\Apps\\readme.txt", L"C:\\Apps\\readme.txt", L"C:\\Apps", L""},
        {L"notepad.exe C:\\x.txt", L"notepad.exe", L"", L"C:\\x.txt"},
    };
    for (const auto& c : cases) {
        auto r = launch::SplitCommand(c.command);
        EXPECT_EQ(r.ProgramPath, c.program) << c.command;
        EXPECT_EQ(r.Folder, c.folder) << c.command;
        EXPECT_EQ(r.Args, c.args) << c.command;
    }
}

TEST(HelpText, SeventeenLinesJoinedByCrLf) {
    std::wstring text = HelpText(L"Setup");
    size_t lines = 1;
    // Lines are counted as one plus the number of CRLF pairs, resuming two characters past each
    // match so a pair is not counted twice. A blank line is counted too, so the "\r\n\r\n" before
    // the switch heading adds an empty line.
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 17u);
    EXPECT_NE(text.find(L"\r\n\r\nCommand-line switches:\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\n/D=\"some path\" - For non-patch installs, specifies a different default installation "
                        L"folder\r\n"),
              std::wstring::npos);
    // The text ends on the /DIAG line with no trailing CRLF, so the count above is not one too
    // high.
    EXPECT_TRUE(text.ends_with(L"\r\n/DIAG - Create and show a diagnostic log"));
}

// Any argument text, however long or malformed, is read without a crash and gives consistent values.
TEST(ArgumentText, SurvivesArbitraryInput) {
    // The fixed seed gives every run the same 2000 lines, so a failing input can be reproduced.
    std::mt19937 random(12345);
    // The pieces are quotes, separators, switch fragments, the definition file name and a
    // non-ASCII letter, so random joins often form half-quoted paths and broken switches.
    const std::wstring pieces[] = {L"\"",  L" ", L"/D=", L"/LANGFORCE:", L"KWBset.dat", L"\\",      L".",
                                   L"exe", L"/", L"C:",  L"a",           L"\x00e9",     L"/SILENT", L"/DIAG"};
    for (int round = 0; round < 2000; ++round) {
        std::wstring line;
        int count = static_cast<int>(random() % 40);
        // Every hundredth round, 20 of the 2000, joins 3000 pieces instead of at most 39.
        if (round % 100 == 0) count = 3000;  // thousands of characters
        for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
        ArgumentText args = ReadArgumentText(line, L"Setup", L"C:\\Dist", L"C:\\Cwd");
        (void)DefaultFolderValue(args.SwitchText);
        (void)LangForceValue(args.SwitchText);
        // Whatever the line holds, the distribution folder falls back to a non-empty folder, and
        // the switch text is never longer than its source line.
        EXPECT_FALSE(args.DistributionFolder.empty());
        EXPECT_LE(args.SwitchText.size(), line.size());
    }
}

// IsSameOrBelow ignores case and a trailing backslash. C:\Temp2 shares the text prefix of C:\Temp
// but is not below it, and an empty parent matches nothing. SplitTrimmed trims each item and drops
// items left empty.
TEST(FolderText, SameOrBelowAndSeparatedLists) {
    EXPECT_TRUE(foundation::IsSameOrBelow(L"C:\\Temp", L"c:\\temp\\"));
    EXPECT_TRUE(foundation::IsSameOrBelow(L"C:\\Temp\\unpacked", L"C:\\Temp"));
    EXPECT_FALSE(foundation::IsSameOrBelow(L"C:\\Temp2\\unpacked", L"C:\\Temp"));  // a neighbour, not below
    EXPECT_FALSE(foundation::IsSameOrBelow(L"C:\\Temp", L""));
    EXPECT_EQ(foundation::SplitTrimmed(L" 7SP1, ,XP ,", L','), (std::vector<std::wstring>{L"7SP1", L"XP"}));
}
