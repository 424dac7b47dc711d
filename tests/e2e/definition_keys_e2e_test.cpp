/*
 * Runs the engine on UTF-8 definitions that break a rule or select a special run mode, then checks
 * exit codes, box texts, kwbreturnerror.dat lines and the install log. DefinitionDistribution
 * writes the definition lines and a flag file so the engine uses the file beside it. With appends
 * a one-entry INSTALL section that copies files\a.txt into the program folder. The last test
 * checks that the /? help box comes before any reading of the definition.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using namespace e2e;

namespace {

// A distribution whose KWBset.dat (UTF-8 with mark) holds the given lines.
struct DefinitionDistribution : Distribution {
    // The byte-order mark makes the file UTF-8 with mark. The flag file carries text here while
    // other tests leave it empty; the tests expect either form to make the engine use KWBset.dat.
    explicit DefinitionDistribution(const std::vector<std::string>& lines) {
        std::string text = "\xEF\xBB\xBF";
        for (const auto& line : lines) text += line + "\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
    }
};

// Default tail, so that a definition lacks an INSTALL section only when a test leaves it out on
// purpose.
const std::vector<std::string> kInstall = {"<INSTALL>", "files\\a.txt<TO><PROGRAMFOLDER>\\a.txt", "</INSTALL>"};

// Takes head by value so it can be extended and returned without copying the caller's vector.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail = kInstall) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(DefinitionFaults, MissingInstallSectionShowsItsMessageAndEndsWithTwo) {
    // This definition has PROGRAMINFO but no INSTALL section, the fault that is expected to end
    // with exit code 2 and exactly one box.
    DefinitionDistribution dist({"<PROGRAMINFO>", "NAME:Example", "</PROGRAMINFO>"});
    RunResult run = dist.Run(L"");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 2u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text,
              L"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup "
              L"aborted.");
}

TEST(DefinitionFaults, VerySilentFaultWritesTheReturnFileInsteadOfABox) {
    // RAM:512 has no unit letter after the number, which is the fault under test.
    DefinitionDistribution dist(
        With({"<PROGRAMINFO>", "NAME:Example", "</PROGRAMINFO>", "<PREREQUISITES>", "RAM:512", "</PREREQUISITES>"}));
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 2u);
    EXPECT_TRUE(run.Boxes.empty());
    auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    // The return file holds four lines, and the first is the fault message.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              L"RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number");
}

TEST(DefinitionFaults, ElevenKeepLinesEndTheRun) {
    std::vector<std::string> uninstall = {"<UNINSTALLFILES>"};
    // One line more than the limit of 10 KEEP: entries stated in the expected message.
    for (int i = 1; i <= 11; ++i) uninstall.push_back("KEEP:<PROGRAMFOLDER>\\data" + std::to_string(i) + ".dat");
    uninstall.push_back("</UNINSTALLFILES>");
    auto lines = With({"<PROGRAMINFO>", "NAME:Example", "</PROGRAMINFO>"});
    lines.insert(lines.end(), uninstall.begin(), uninstall.end());
    DefinitionDistribution dist(lines);
    RunResult run = dist.Run(L"");
    EXPECT_EQ(run.ExitCode, 2u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Text,
              L"KWBset.dat error: You either specified too many KEEP: statements or tried to use a *.something "
              L"wildcard on a KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and "
              L"you cannot use wildcards on any such statements.");
}

TEST(RunModes, UpgradeOnlyWithoutEarlierVersionEndsWithTwentyAndNoWindow) {
    DefinitionDistribution dist(
        With({"<PROGRAMINFO>", "NAME:Example", "VERSION:2.0", "TYPE:UPGRADEONLY", "</PROGRAMINFO>"}));
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    // 20 is the exit code expected for an UPGRADEONLY run that finds no earlier version.
    EXPECT_EQ(run.ExitCode, 20u);
    EXPECT_TRUE(run.Boxes.empty());
    auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              L"Error: No previous installation could be found to upgrade. This installation is an upgrade for prior "
              L"versions and no such version could be found.");
    // The second line names the language the run used.
    EXPECT_EQ(lines[1], L"ENGLISH");

    // In another language the text shown (the file's last line) is that language's; the reason stays English.
    ASSERT_TRUE(MakeSureArialExists());
    run = dist.Run(L"/VERYSILENT /LANGFORCE:GERMAN");
    EXPECT_EQ(run.ExitCode, 20u);
    lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind(L"Error: No previous installation", 0), 0u);
    EXPECT_EQ(lines[1], L"GERMAN");
    // rfind(prefix, 0) == 0 is a prefix test. The line length is printed to help diagnose a
    // mismatch in the German text.
    EXPECT_EQ(lines[3].rfind(L"Fehler: Es wurde keine frühere Installation", 0), 0u) << lines[3].size();
}

TEST(RunModes, UnknownWizardStyleFallsBackToTheAutomaticStyleAndLogsIt) {
    // A wizard run shows the wizard instead of ending with success unseen; the person cancels it.
    DefinitionDistribution dist(
        With({"<PROGRAMINFO>", "NAME:Example", "</PROGRAMINFO>", "<GUI>", "GUITYPE:NOSUCHSTYLE", "</GUI>"}));
    bool wizardShown = false;
    // The driver runs on every polling round. The form holding control 2003 is taken to be the
    // wizard, and the flag makes sure the close is posted only once.
    RunResult run = dist.Run(L"", {}, 60000, [&](unsigned long pid) {
        if (void* wizard = FindFormWithControl(pid, 2003); wizard && !wizardShown) {
            wizardShown = true;
            CloseForm(wizard);
        }
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(wizardShown);
    // Exit code 22 is expected when the wizard is cancelled.
    EXPECT_EQ(run.ExitCode, 22u);
    EXPECT_TRUE(run.Boxes.empty());

    // Creates the source of the INSTALL line so the very silent run can finish with exit code 0.
    CreateDirectoryW(dist.Path(L"files").c_str(), nullptr);
    dist.WriteBytes(L"files\\a.txt", "a");
    RunResult silent = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(silent.TimedOut);
    EXPECT_EQ(silent.ExitCode, 0u);
    const auto log = ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    // Log lines carry a prefix before " - ", so matching the end ignores whatever the prefix is.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.ends_with(L" - Unknown GUITYPE value: NOSUCHSTYLE - using AUTO");
    }));
}

TEST(HelpBox, ComesBeforeTheDefinitionIsRead) {
    DefinitionDistribution dist(With({"<PROGRAMINFO>", "NAME:Example", "</PROGRAMINFO>"}));
    RunResult run = dist.Run(L"/? /DATDIAG");
    // /DATDIAG would write the dump if the definition were read, so the absent dump below shows
    // that help came first.
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Caption, L"Installer Command-Line Help");
    EXPECT_FALSE(Exists(dist.Path(L"KWBset-noenc.dat")));  // the definition was never read
    EXPECT_TRUE(Exists(dist.Path(L"KWBset.dat")));
}
