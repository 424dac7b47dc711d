/*
 * End-to-end tests that run the installer against a definition written for each test, then check
 * its exit code, message boxes, log lines or return-error file. DefinitionDistribution builds
 * KWBset.dat from a fixed PROGRAMINFO block, the test's extra sections and one INSTALL line, and
 * writes the flag file beside it. Holds and AccountOnLine search the text lines read back from the
 * log.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using namespace e2e;

namespace {

struct DefinitionDistribution : Distribution {
    // Lines in programInfo go inside PROGRAMINFO after NAME and VERSION. Lines in extra go between
    // PROGRAMINFO and INSTALL. Every line gets a CRLF ending.
    explicit DefinitionDistribution(const std::vector<std::string>& extra,
                                    const std::vector<std::string>& programInfo = {}) {
        // The text starts with the UTF-8 byte order mark. The name Example and version 1.0 are
        // what the diagnostic test finds in the log file name and its first header line.
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Example\r\nVERSION:1.0\r\n";
        for (const auto& line : programInfo) text += line + "\r\n";
        text += "</PROGRAMINFO>\r\n";
        for (const auto& line : extra) text += line + "\r\n";
        text += "<INSTALL>\r\nfiles\\a.txt<TO><PROGRAMFOLDER>\\a.txt\r\n</INSTALL>\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
    }
};

bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The account a header line names: the text after its label, up to the " (" of its remark.
std::wstring AccountOnLine(const std::vector<std::wstring>& lines, const std::wstring& label) {
    // rfind(label, 0) == 0 is a prefix test. For "Running under account: X (remark)" the substring
    // runs from the label's end to " (" and gives "X". Without " (", find returns npos, so the
    // length is huge and substr keeps the rest of the line. When no line has the label, the result
    // is empty.
    for (const auto& line : lines)
        if (line.rfind(label, 0) == 0) return line.substr(label.size(), line.find(L" (") - label.size());
    return {};
}

}  // namespace

TEST(DiagnosticRun, WritesTheFullHeaderAndEndsWithZero) {
    DefinitionDistribution dist({});
    RunResult run = dist.Run(L"/DIAG");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    auto lines = ReadTextLines(dist.Path(L"Install Log-Example.txt"));
    // More than 20 lines makes indexes 0 and 2 safe to read and shows the header was written in
    // full.
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], L"INSTALLATION LOG FILE FOR Example 1.0");
    EXPECT_EQ(lines[2], L"***DIAGNOSTIC MODE***");
    for (const wchar_t* expected : {L"**WINDOWS INFO**", L"Running Under 64-Bit Windows: Yes",
                                    L"Installation Mode: Admin/Normal install", L"Impersonation Mode: Disabled"})
        EXPECT_TRUE(Holds(lines, expected)) << expected;
    // A diagnostic run stops after the header, so no installation section may appear.
    EXPECT_FALSE(Holds(lines, L"**PROGRAM INSTALLATION**"));
    EXPECT_EQ(lines.back(), L"END DIAGNOSTIC MODE LOG FILE");
    // The management interface names the user at the console, here the account the run runs under; a query
    // that fails leaves the line at "Unknown".
    const std::wstring running = AccountOnLine(lines, L"Running under account: ");
    // An empty result means the label line is missing, so this also checks that the line is
    // present.
    EXPECT_FALSE(running.empty());
    EXPECT_EQ(AccountOnLine(lines, L"Install started by: "), running);
}

TEST(AccountRefusals, BypassAdminCheckWithAllowNonAdminIsADefinitionFault) {
    const wchar_t* message =
        L"KWBSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use the ALLOWNONADMIN:1 "
        L"setting.  If you want to allow a non-admin to install, just use the ALLOWNONADMIN:1 setting and remove the "
        L"BYPASSADMINCHECK:1 setting.";
    // Both settings go in PREREQUISITES, so the conflict is found while the definition is read.
    DefinitionDistribution dist({"<PREREQUISITES>", "BYPASSADMINCHECK:1", "ALLOWNONADMIN:1", "</PREREQUISITES>"});
    RunResult shown = dist.Run(L"");
    EXPECT_EQ(shown.ExitCode, 2u);
    ASSERT_EQ(shown.Boxes.size(), 1u);
    EXPECT_EQ(shown.Boxes[0].Text, message);
    RunResult silent = dist.Run(L"/VERYSILENT");
    EXPECT_EQ(silent.ExitCode, 2u);
    // A silent run gives the same exit code but shows no box.
    EXPECT_TRUE(silent.Boxes.empty());
    // Unlike the Windows refusal below, this fault writes no return-error file even when silent.
    EXPECT_FALSE(Exists(dist.TempPath(L"kwbreturnerror.dat")));
}

TEST(WindowsRefusals, ExcludedWindowsIsRefusedUnlessChecksAreBypassed) {
    // The project's prefix is Windows 10.
    DefinitionDistribution dist({"<PREREQUISITES>", "NOINSTALLOS:10", "</PREREQUISITES>"});
    // The interactive run shows one box and ends with the refusal's code 29.
    RunResult shown = dist.Run(L"");
    EXPECT_EQ(shown.ExitCode, 29u);
    ASSERT_EQ(shown.Boxes.size(), 1u);
    EXPECT_EQ(shown.Boxes[0].Text,
              L"This program is not compatible with your version of Windows and cannot be installed.");

    RunResult silent = dist.Run(L"/VERYSILENT");
    EXPECT_EQ(silent.ExitCode, 29u);
    auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    // The silent run writes four lines instead, and the first one is the reason.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"Your version of Windows is not supported.");

    // Removed so that the bypassed run starts without the refused run's file.
    RemoveFile(dist.TempPath(L"kwbreturnerror.dat"));
    RunResult bypassed = dist.Run(L"/VERYSILENT /BYPASSCHECKS");
    // Only the refusal code is ruled out; the bypassed run may still end with some other code.
    EXPECT_NE(bypassed.ExitCode, 29u);
}

TEST(WindowsRefusals, SixtyFourBitProductOnThisWindowsIsAccepted) {
    // INSTALLAS64BIT:1 goes into PROGRAMINFO. The prefix runs 64-bit Windows, as the diagnostic
    // header states.
    DefinitionDistribution dist({}, {"INSTALLAS64BIT:1"});
    RunResult run = dist.Run(L"/VERYSILENT");
    EXPECT_NE(run.ExitCode, 29u);
    EXPECT_NE(run.ExitCode, 15u);
}
