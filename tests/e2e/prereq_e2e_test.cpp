// Prerequisites, end to end: the real Setup.exe with a checker and an installer that stand in for a product's
// own, very silent and in the wizard's missing-requirement dialog.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "forms/missing_requirement_form.h"
#include "forms/wizard_form.h"
#include "harness.h"

using namespace e2e;
namespace mid = forms::missingid;

namespace {

// Keeps only the low byte of each wide character, so the result is exact only for ASCII text such
// as the paths and log lines these tests build.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A product with one file, its prerequisites block and the stand-in checker and installer "tool.exe".
struct PrereqDistribution : Distribution {
    // Lays out a complete distribution in the harness folder: the definition, the flag file that
    // names it, one payload file, and prereq_tool.exe copied in as tool.exe so that RUNCHECKEXE
    // and RUNFILE lines can call it by its bare name.
    explicit PrereqDistribution(const std::vector<std::string>& prerequisites) {
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Prereq Product\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
        text += "<PREREQUISITES>\r\n";
        for (const auto& line : prerequisites) text += line + "\r\n";
        text += "</PREREQUISITES>\r\n";
        // The single payload line places readme.txt in the program folder, and the tests check for
        // that file to tell whether the install went past the prerequisite stage.
        text += "<INSTALL>\r\nfiles\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n";
        WriteBytes(L"KWBset.dat", text);
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me.\r\n");
        CopyTree(TestProgramFolder() + L"\\prereq_tool.exe", Path(L"tool.exe"));
    }
    // Deletes the uninstall entry named from NAME and VERSION joined by a space, so that a passing
    // install does not leave a machine-wide entry behind for the next test.
    ~PrereqDistribution() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                       L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Prereq Product 1.0");
    }
    // Gives the distribution's full path as narrow text, so that it can be spliced into definition
    // lines, which are built as narrow strings.
    std::string Where(const std::wstring& name) const { return Narrow(Path(name)); }
    std::vector<std::wstring> InstallLog() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    // Takes the first file in the distribution folder that matches the failure-log pattern. If
    // there is none it returns no lines, so a Holds check on the result is simply false.
    std::vector<std::wstring> FailureLog() const {
        const std::wstring name = FindFirst(Folder(), L"Install Log-*.txt");
        return name.empty() ? std::vector<std::wstring>{} : ReadTextLines(Path(name));
    }
};

// Matches whole lines exactly; a line that only contains the text does not count.
bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines of the block that follows the line equal to start and one blank line, up to the next blank line.
std::vector<std::wstring> BlockAfter(const std::vector<std::wstring>& lines, const std::wstring& start) {
    auto at = std::find(lines.begin(), lines.end(), start);
    std::vector<std::wstring> block;
    // The pre-increment moves to the line after start, and that line must be empty. Each of the
    // three early exits returns an empty block.
    if (at == lines.end() || ++at == lines.end() || !at->empty()) return block;
    // The increment in the loop header skips the blank separator line before collecting.
    for (++at; at != lines.end() && !at->empty(); ++at) block.push_back(*at);
    return block;
}

// A prerequisite on a file of the distribution that is not there yet, with included installers.
std::vector<std::string> InstallerPrerequisite(const PrereqDistribution& dist, const std::string& runFile) {
    // The FILE check names component.dll inside the distribution. That file does not exist until
    // an installer creates it, so the check fails first and passes only after a RUNFILE that makes
    // it.
    return {"CUSTOMPREREQUISITE:Made Thing", "FILE:" + dist.Where(L"component.dll"), "ACTIONTOTAKE:4",
            "RUNFILE:" + runFile, "/CUSTOMPREREQUISITE"};
}

// Replaces only KWBset.dat and leaves the constructor's other files in place. Tests construct with
// no prerequisites and then call this, because their lines embed the distribution's own folder,
// which is known only after construction.
void Rewrite(PrereqDistribution& dist, const std::vector<std::string>& prerequisites) {
    std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Prereq Product\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n";
    text += "<PREREQUISITES>\r\n";
    for (const auto& line : prerequisites) text += line + "\r\n";
    text += "</PREREQUISITES>\r\n<INSTALL>\r\nfiles\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n";
    dist.WriteBytes(L"KWBset.dat", text);
}

// Puts one entry on each line, ended by a newline, so that an assertion's failure message shows
// the whole log.
std::string Joined(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const auto& line : lines) text += Narrow(line) + "\n";
    return text;
}

}  // namespace

TEST(PrerequisiteStop, MissingFileWithActionZeroVerySilentEndsWithSeventeenAndBothTexts) {
    // The FILE path is relative and absent, and action 0 offers no remedy, so the check fails with
    // nothing to try.
    PrereqDistribution dist(
        {"CUSTOMPREREQUISITE:Thing Runtime", "FILE:missing\\thing.dll", "ACTIONTOTAKE:0", "/CUSTOMPREREQUISITE"});
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 17u);
    // A very silent run must show no message box even when it fails.
    EXPECT_TRUE(run.Boxes.empty());
    // The return file is read as UTF-16 from the run's temporary folder. The test pins its
    // five-line layout but does not check index 2.
    const auto returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_EQ(returned.size(), 5u);
    EXPECT_EQ(returned[0], L"Thing Runtime is required but has not been installed on this system.");
    EXPECT_EQ(returned[1], L"ENGLISH");
    EXPECT_EQ(returned[3], L"Error: To install this program, your computer must have:");
    EXPECT_EQ(returned[4], L"Thing Runtime");
    const auto failure = dist.FailureLog();
    EXPECT_TRUE(Holds(failure,
                      L"A required component, Thing Runtime, does not exist on the machine. Therefore "
                      L"program installation cannot proceed and will now end."))
        << Joined(failure);
    // The absent readme.txt proves the run stopped before copying any payload.
    EXPECT_FALSE(Exists(dist.ProgramPath(L"readme.txt")));
}

TEST(PrerequisiteChecker, ReportOfAMissingComponentFailsTheCheckAndOrModePassesOnTheFile) {
    PrereqDistribution dist({});
    // The file check names a file the distribution has, by its full path.
    Rewrite(dist, {"CUSTOMPREREQUISITE:Checked Thing", "MODETOUSE:1", "RUNCHECKEXE:tool.exe /ret1:Not on this computer",
                   "FILE:" + dist.Where(L"files\\readme.txt"), "/CUSTOMPREREQUISITE"});
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    const auto log = dist.InstallLog();
    const std::vector<std::wstring> expected = {
        L"Checking Checked Thing",
        L"At least 1 check must be successful for this prerequisite to pass (OR mode).",
        L"Failed RunCheckEXE: '" + dist.Path(L"tool.exe") +
            L" /ret1:Not on this computer'. It reported that its checks failed. Specific reason: Not on this "
            L"computer [Exit Code: 0]",
        L"Successful file check on '" + dist.Path(L"files\\readme.txt") + L"'. The file did exist.",
        L"Prerequisite passed.",
    };
    // The whole result block must match line for line, in this order.
    EXPECT_EQ(BlockAfter(log, L"**CUSTOM PREREQUISITE CHECK RESULTS**"), expected) << Joined(log);
    // The hardware lines come from the real system calls: the test display is 1024 x 768, its 24-bit colour
    // held in 32 bits a pixel.
    const auto hardware = BlockAfter(log, L"**HARDWARE INFO**");
    // At least eight lines are required before the test indexes from both ends of the block. This
    // also keeps size() - 2 in range.
    ASSERT_GE(hardware.size(), 8u) << Joined(log);
    EXPECT_EQ(hardware[0], L"Video resolution: 1024x768");
    EXPECT_EQ(hardware[1], L"Video bit depth: 32");
    EXPECT_TRUE(hardware[2].starts_with(L"CPU # of processors/cores: ")) << Joined(hardware);
    EXPECT_TRUE(hardware[hardware.size() - 2].starts_with(L"Physical memory total: ")) << Joined(hardware);
    EXPECT_TRUE(hardware.back().starts_with(L"Physical memory free: ")) << Joined(hardware);
    // Prints the measured hardware block so that values from the real system, which are checked
    // only by prefix, can be seen in the output.
    std::cout << "measured under Wine:\n" << Joined(hardware);
    // The report was read and removed.
    EXPECT_FALSE(Exists(dist.TempPath(L"kwbsetup-ret1.dat")));
}

TEST(PrerequisiteChecker, AnOldReportLeftInTheTemporaryFolderNeverDecidesTheCheck) {
    PrereqDistribution dist(
        {"CUSTOMPREREQUISITE:Stale Thing", "RUNCHECKEXE:tool.exe /exit:0", "ACTIONTOTAKE:0", "/CUSTOMPREREQUISITE"});
    // A report left over from an earlier run is planted under the name a checker writes. The
    // checker here exits 0 without writing one, so the pass must come from this run's own result.
    WriteFileBytes(dist.TempPath(L"kwbsetup-ret1.dat"), "Left by an earlier run\r\n");
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    const auto block = BlockAfter(dist.InstallLog(), L"**CUSTOM PREREQUISITE CHECK RESULTS**");
    EXPECT_TRUE(Holds(block, L"Success on RunCheckEXE: '" + dist.Path(L"tool.exe") +
                                 L" /exit:0'. It reported that its checks passed. [Exit Code: 0]"))
        << Joined(block);
    EXPECT_TRUE(Holds(block, L"Prerequisite passed."));
}

TEST(PrerequisiteChecker, BrokenReportsFailTheCheckWithoutHarm) {
    // A checker that writes megabytes on one line, or binary bytes, still only fails its check.
    for (const char* kind : {"/big", "/binary"}) {
        PrereqDistribution dist({"CUSTOMPREREQUISITE:Odd Thing", std::string("RUNCHECKEXE:tool.exe ") + kind,
                                 "ACTIONTOTAKE:0", "/CUSTOMPREREQUISITE"});
        RunResult run = dist.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut) << kind;
        // The broken report only fails the check, so the run ends with the same 17 as any other
        // unmet prerequisite with action 0.
        EXPECT_EQ(run.ExitCode, 17u) << kind;
        const auto returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
        ASSERT_FALSE(returned.empty()) << kind;
        EXPECT_EQ(returned[0], L"Odd Thing is required but has not been installed on this system.") << kind;
    }
}

TEST(PrerequisiteInstallers, AnIncludedInstallerThatInstallsTheComponentRunsAtTheStartOfTheInstall) {
    PrereqDistribution dist({});
    // The RUNFILE has tool.exe create component.dll at the exact path the FILE check looks for, so
    // the recheck after the installer succeeds.
    Rewrite(dist, InstallerPrerequisite(dist, "tool.exe /make:" + dist.Where(L"component.dll")));
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(Exists(dist.Path(L"component.dll")));
    // The readme shows that the normal install continued after the prerequisite installer.
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    const auto log = dist.InstallLog();
    const std::vector<std::wstring> expected = {
        L" - BEGIN Preinstall Prerequisite installations",
        L" - Running all .EXE's needed to install Made Thing",
        L" - Running " + dist.Path(L"tool.exe") + L" /make:" + dist.Path(L"component.dll"),
        L" - Success",
        L" - Now retrying Made Thing to see if it now exists.",
        L" - Success on Made Thing - it was successfully installed and now exists.",
        L" - END Preinstall Prerequisite installations",
    };
    // Looks for the installer block as a contiguous run of lines, starting from its BEGIN line
    // anywhere in the log.
    auto at = std::find(log.begin(), log.end(), expected[0]);
    ASSERT_NE(at, log.end()) << Joined(log);
    // Confirms that enough lines remain after the BEGIN line before the iterator arithmetic below,
    // which would otherwise run past the end.
    ASSERT_GE(static_cast<size_t>(log.end() - at), expected.size());
    EXPECT_EQ(std::vector<std::wstring>(at, at + static_cast<std::ptrdiff_t>(expected.size())), expected)
        << Joined(log);
    // The block must be followed by a blank line, and the first condition keeps the index from
    // reading past the end of the log.
    EXPECT_TRUE(at + static_cast<std::ptrdiff_t>(expected.size()) != log.end() &&
                at[static_cast<std::ptrdiff_t>(expected.size())].empty());
}

TEST(PrerequisiteInstallers, AnInstallerThatDoesNotHelpEndsWithEighteenAndOneThatCannotStartWithNineteen) {
    struct Case {
        const char* RunFile;
        std::uint32_t Exit;
        const wchar_t* Reason;
    };
    // Exit 18 means the installer ran but the component is still missing. Exit 19 means the
    // installer could not be started, whether the file is absent or lies outside the allowed
    // folders.
    const Case cases[] = {
        {"tool.exe /exit:0", 18,
         L"Made Thing is required but has not been installed on this system. Installation from included "
         L"installation program was attempted but was not successful."},
        {"nosuch.exe", 19,
         L"Made Thing is required but has not been installed on this system. The included installation program "
         L"could not be run."},
        // A program outside the distribution and this run's own folders is never started.
        {"C:\\windows\\system32\\cmd.exe /c echo", 19,
         L"Made Thing is required but has not been installed on this system. The included installation program "
         L"could not be run."},
    };
    for (const Case& c : cases) {
        PrereqDistribution dist({});
        Rewrite(dist, InstallerPrerequisite(dist, c.RunFile));
        RunResult run = dist.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut) << c.RunFile;
        EXPECT_EQ(run.ExitCode, c.Exit) << c.RunFile;
        const auto returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
        ASSERT_FALSE(returned.empty()) << c.RunFile;
        EXPECT_EQ(returned[0], c.Reason) << c.RunFile;
        // In every case, the payload is never installed.
        EXPECT_FALSE(Exists(dist.ProgramPath(L"readme.txt"))) << c.RunFile;
    }
}

TEST(SystemRequirements, AComputerShortOfMemoryIsRefusedWithThirtyOne) {
    PrereqDistribution dist({});
    // The memory figure is far beyond any test machine, so the check always fails.
    Rewrite(dist, {"RAM:9000G"});
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 31u);
    const auto returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
    ASSERT_FALSE(returned.empty());
    // Only the fixed prefix is compared, because the text goes on to give the machine's real
    // memory, which varies.
    EXPECT_TRUE(
        returned[0].starts_with(L"Not enough memory (RAM). Your computer must have 9000GB of memory (RAM). "
                                L"Your computer only has "))
        << Narrow(returned[0]);
}

TEST(BypassChecks, EveryFailingCheckIsSkippedAndTheInstallSucceeds) {
    PrereqDistribution dist({});
    // Hardware, file and installer checks are each set to fail, and the installer check uses a
    // RUNFILE that does not exist. /BYPASSCHECKS must skip them all.
    std::vector<std::string> failing = {"RAM:9000G",
                                        "CPUCOUNT:999",
                                        "VIDEORES:30000x30000",
                                        "CUSTOMPREREQUISITE:Thing Runtime",
                                        "FILE:missing\\thing.dll",
                                        "ACTIONTOTAKE:0",
                                        "/CUSTOMPREREQUISITE"};
    for (const auto& line : InstallerPrerequisite(dist, "nosuch.exe")) failing.push_back(line);
    Rewrite(dist, failing);
    RunResult run = dist.Run(L"/VERYSILENT /BYPASSCHECKS");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u) << Joined(ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat")));
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    // The header of the check results never appears, so the custom checks were not even run, not
    // just run and ignored.
    EXPECT_FALSE(Holds(dist.InstallLog(), L"**CUSTOM PREREQUISITE CHECK RESULTS**"));
}

namespace {

// Records the missing-requirement dialog once, as found by the driver: its texts, and whether the
// optional line and the two download buttons were visible.
struct DialogSeen {
    bool Seen = false;
    std::wstring Caption, Heading, Line1, Line2, Line3, Webpage, Install, Cancel;
    bool Line3Shown = false, WebpageShown = false, InstallShown = false;
};

// Reads the dialog once it is up and presses the button.
WindowDriver ReadAndPress(DialogSeen& seen, int button) {
    return [&seen, button](unsigned long pid) {
        if (seen.Seen) return;
        // The dialog is recognised by its Cancel control, which every version of the dialog here
        // carries.
        void* form = FindFormWithControl(pid, mid::cmdCancel);
        if (!form) return;
        // Seen is set before the click, so later calls return at once and the button is pressed
        // only once.
        seen.Seen = true;
        seen.Caption = FormCaption(form);
        seen.Heading = ControlText(form, mid::Label2);
        seen.Line1 = ControlText(form, mid::lblLine1);
        seen.Line2 = ControlText(form, mid::lblLine2);
        seen.Line3 = ControlText(form, mid::lblLine3);
        seen.Line3Shown = ControlVisible(form, mid::lblLine3);
        seen.WebpageShown = ControlVisible(form, mid::cmdDownloadWebpage);
        seen.InstallShown = ControlVisible(form, mid::cmdDownloadInstall);
        seen.Webpage = ControlText(form, mid::cmdDownloadWebpage);
        seen.Install = ControlText(form, mid::cmdDownloadInstall);
        seen.Cancel = ControlText(form, mid::cmdCancel);
        // All texts and visibility are read before the click, because pressing the button lets
        // Setup move on from the dialog.
        ClickControl(form, button);
    };
}

}  // namespace

TEST(MissingRequirementDialog, WebPageRemedyShowsItsTextsAndEachWayOutEndsWithSeventeen) {
    // Action 2 asks for the web page; action 3 asks for the update module, which this distribution does not
    // carry, and falls back to the web page.
    const std::vector<std::vector<std::string>> remedies = {
        {"ACTIONTOTAKE:2"},
        {"ACTIONTOTAKE:3", "IUNAME:thing", "IUFILE:https://downloads.example.invalid/list.txt"},
    };
    // Two remedies times two buttons gives four independent runs. Each one must end with 17,
    // whichever way out is pressed.
    for (const auto& remedy : remedies)
        for (int button : {mid::cmdCancel, mid::cmdDownloadWebpage}) {
            PrereqDistribution dist({});
            std::vector<std::string> lines = {"CUSTOMPREREQUISITE:Web Thing", "FILE:missing\\web.dll",
                                              "WEBPAGE:https://www.example.invalid/get-web-thing"};
            lines.insert(lines.end(), remedy.begin(), remedy.end());
            lines.push_back("/CUSTOMPREREQUISITE");
            Rewrite(dist, lines);
            DialogSeen seen;
            // The empty command line runs the interactive wizard, so the dialog appears. The
            // longer limit allows the driver time to find it.
            RunResult run = dist.Run(L"", {}, 60000, ReadAndPress(seen, button));
            // The label names the remedy and the button, so a failure points at one of the four
            // runs.
            const std::string label = remedy[0] + (button == mid::cmdCancel ? " cancel" : " webpage");
            ASSERT_FALSE(run.TimedOut) << label;
            ASSERT_TRUE(seen.Seen) << label;
            EXPECT_EQ(run.ExitCode, 17u) << label;
            EXPECT_EQ(seen.Caption, L"Missing Requirement") << label;
            EXPECT_EQ(seen.Heading, L"Prereq Product Information") << label;
            EXPECT_EQ(seen.Line1, L"To install this program your computer must have Web Thing") << label;
            EXPECT_FALSE(seen.Line2.empty()) << label;
            EXPECT_EQ(seen.Line3, L"This installation program will end once the webpage opens.") << label;
            EXPECT_TRUE(seen.Line3Shown && seen.WebpageShown && !seen.InstallShown) << label;
            EXPECT_EQ(seen.Webpage, L"Go to download webpage") << label;
            EXPECT_EQ(seen.Cancel, L"Cancel Install") << label;
            EXPECT_TRUE(Holds(dist.FailureLog(),
                              L"A required component, Web Thing, does not exist on the machine and was not installed. "
                              L"Therefore program installation cannot proceed and will now end."))
                << label << Joined(dist.FailureLog());
        }
}

TEST(MissingRequirementDialog, AVerySilentRunNeverWaitsOnItAndEndsWithSeventeen) {
    // With /VERYSILENT the dialog must never appear, whether the action asks for a web page (2) or
    // for included installers without any RUNFILE (4). The shorter limit catches a run that hangs
    // waiting on it.
    for (const char* action : {"ACTIONTOTAKE:2", "ACTIONTOTAKE:4"}) {
        SCOPED_TRACE(action);
        PrereqDistribution dist({});
        Rewrite(dist, {"CUSTOMPREREQUISITE:Web Thing", "FILE:missing\\web.dll",
                       "WEBPAGE:https://www.example.invalid/get-web-thing", action, "/CUSTOMPREREQUISITE"});
        RunResult run = dist.Run(L"/VERYSILENT", {}, 30000);
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 17u);
        EXPECT_TRUE(run.Boxes.empty());
        const auto returned = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"));
        ASSERT_FALSE(returned.empty());
        EXPECT_EQ(returned[0], L"Web Thing is required but has not been installed on this system.");
        EXPECT_FALSE(Exists(dist.ProgramPath(L"readme.txt")));
    }
}

TEST(MissingRequirementDialog, StartInstallRunsTheIncludedInstallerAtOnceAndTheWizardFollows) {
    PrereqDistribution dist({});
    auto lines = InstallerPrerequisite(dist, "tool.exe /make:" + dist.Where(L"component.dll"));
    // Inserts RUNFILENOW:1 before the closing "/CUSTOMPREREQUISITE" line, which is the last
    // element, so the line stays inside the block.
    lines.insert(lines.end() - 1, "RUNFILENOW:1");
    Rewrite(dist, lines);
    DialogSeen seen;
    bool wizardShown = false;
    WindowDriver press = ReadAndPress(seen, mid::cmdDownloadInstall);
    // Wraps the dialog driver. Once the dialog has been handled, it watches for the wizard's main
    // title control and closes the wizard once.
    RunResult run = dist.Run(L"", {}, 60000, [&](unsigned long pid) {
        press(pid);
        if (!seen.Seen || wizardShown) return;
        if (void* wizard = FindFormWithControl(pid, forms::wizardid::lblMainTitle)) {
            wizardShown = true;
            CloseForm(wizard);
        }
    });
    ASSERT_FALSE(run.TimedOut);
    ASSERT_TRUE(seen.Seen);
    EXPECT_EQ(seen.Line1, L"To install this program your computer must have Made Thing");
    EXPECT_EQ(seen.Line2, L"To start installation of this missing component, click the button below.");
    EXPECT_FALSE(seen.Line3Shown);
    EXPECT_TRUE(seen.InstallShown && !seen.WebpageShown);
    EXPECT_EQ(seen.Install, L"Start Install");
    EXPECT_EQ(seen.Cancel, L"Cancel");
    EXPECT_TRUE(Exists(dist.Path(L"component.dll")));
    EXPECT_TRUE(wizardShown);
    // The component was made and the wizard came up, and closing the wizard ends the run with 22.
    EXPECT_EQ(run.ExitCode, 22u);
}
