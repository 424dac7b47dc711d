/*
 * Tests the handling of custom prerequisites that have already failed: which message or dialog
 * page appears, which exit code the run aborts with, and how installers of required prerequisites
 * are folded into one list. A Fixture connects a recording dialog to a run::Setup, gives the setup
 * a FakeHardware for its connection facts through a PlatformSwap, points the temp and distribution
 * folders at a scratch folder and loads the UI texts the expected messages are built from. Each
 * test adds failed entries through Fixture::Add, calls prereq::HandleFailedPrerequisites and reads
 * the abort code, the shown messages and the recorded pages. Two tables check the web address
 * filter and how the connection kind is derived.
 */
#include "prereq/missing_requirements.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prereq/hardware_fakes.h"
#include "run/exit_codes.h"
#include "test_support.h"

using namespace testing_support;
using definition::CustomPrerequisite;

namespace {

// Records the dialog's pages and answers with a chosen button.
struct DialogUi : ScriptedUi {
    // Every page passed in is kept in order, so tests can count pages and read their captions and
    // lines.
    std::vector<ui::MissingRequirementPage> Pages;
    // Cancel is the default answer, so a test that reaches a page still sees the run end unless it
    // picks another button.
    ui::MissingChoice Choice = ui::MissingChoice::Cancel;
    ui::MissingChoice ShowMissingRequirement(run::Setup&, const ui::MissingRequirementPage& page) override {
        Pages.push_back(page);
        return Choice;
    }
};

// Members are built in declaration order: Ui comes before the Setup that takes it, and Hardware
// comes before the Swap that hands it to Setup. Destruction runs the other way, so the swap ends
// while the fake still exists.
struct Fixture {
    DialogUi Ui;
    ScratchFolder Scratch;
    run::Setup Setup{Ui};
    FakeHardware Hardware;
    platform::PlatformSwap<platform::Hardware> Swap{Setup.Platform.hardware, Hardware};
    Fixture() {
        // Both folders are created before the run points at them. The distribution folder stays
        // empty unless a test writes into it.
        CreateDirectoryW((Scratch / L"temp").c_str(), nullptr);
        CreateDirectoryW((Scratch / L"dist").c_str(), nullptr);
        Setup.Run.TempFolder = Scratch / L"temp";
        Setup.Run.DistributionFolder = Scratch / L"dist";
        Setup.Run.IsAdmin = true;
        Setup.Run.WindowsMajor = 10;
        // The expected messages and page lines below are assembled from these texts. For instance,
        // the must-have text under 66 is joined to a prerequisite name with CR LF.
        Setup.Run.UiStrings = {{66, L"Error: To install this program, your computer must have:"},
                               {74, L"To install this program your computer must have %1"},
                               {76, L"This installation program will end once the webpage opens."},
                               {77, L"Download line"},
                               {101, L"Go to download webpage"},
                               {100, L"Download & Install"}};
    }
    // The returned reference lives only until the next Add, since push_back may reallocate the
    // vector. Tests that add again therefore reach earlier entries by index.
    CustomPrerequisite& Add(const std::wstring& name, std::int16_t action) {
        CustomPrerequisite p;
        p.Name = name;
        p.ActionToTake = action;
        // Every entry starts marked failed and names a file in the distribution folder that is
        // never written.
        p.Failed = true;
        p.Files = {Scratch / L"dist\\missing.dll"};
        Setup.Items.CustomPrerequisites.push_back(p);
        return Setup.Items.CustomPrerequisites.back();
    }
};

}  // namespace

TEST(WebAddress, OnlyPlainHttpAndHttpsAddressesAreOpened) {
    struct Case {
        const wchar_t* Address;
        bool Safe;
    } cases[] = {
        {L"https://www.example.com/get", true},
        {L"HTTP://example.com/a?b=c&d=e", true},
        {L"https://", false},
        {L"https:///path", false},
        {L"file:///C:/Windows/notepad.exe", false},
        {L"C:\\Windows\\notepad.exe", false},
        {L"calc.exe", false},
        {L"https://example.com/a b", false},
        {L"https://example.com/\" --new-window", false},
        {L"https://example.com/'x'", false},
        {L"https://example.com/\r\nx", false},
        {L"javascript:alert(1)", false},
        {L"", false},
    };
    // A failure message carries the address's length, not its text. The table rejects a missing
    // host, non-web schemes, bare paths and program names, spaces, quotes and a line break, while
    // a scheme written in capitals is accepted.
    for (const Case& c : cases)
        EXPECT_EQ(prereq::IsSafeWebAddress(c.Address), c.Safe) << std::wstring(c.Address).size();
}

TEST(Connection, KindComesFromTheConnectedStateThenFromTheNetwork) {
    struct Case {
        platform::ConnectionFacts Facts;
        bool Connected;
        const wchar_t* Kind;
    } cases[] = {
        {{true, 0x02, false, 0}, true, L"LAN"},    {{true, 0x01, false, 0}, true, L"Modem"},
        {{true, 0x04, false, 0}, true, L"Proxy"},  {{true, 0x22, false, 0}, true, L"Offline"},
        {{false, 0, false, 0}, false, L"Offline"}, {{false, 0, true, 1}, true, L"LAN"},
        {{false, 0, true, 2}, true, L"Modem"},     {{false, 0, true, 4}, true, L"Modem"},
        {{false, 0, true, 8}, true, L"Offline"},
    };
    // A fresh Fixture per row keeps one row's facts from reaching the next. The rows expect the
    // kind to come from the second field when the first fact is true, otherwise from the fourth
    // when the third is true; with neither set, the run is not connected.
    for (const Case& c : cases) {
        Fixture f;
        f.Hardware.Facts = c.Facts;
        const prereq::Connection got = prereq::ConnectionState(f.Setup);
        EXPECT_EQ(got.Connected, c.Connected);
        EXPECT_EQ(got.Kind, c.Kind);
    }
}

TEST(HandleFailedPrerequisites, ActionZeroStopsWithSeventeenAndTheMustHaveMessage) {
    Fixture f;
    // Action 0 offers no choice: the run aborts with the must-have message naming the entry, and
    // the dialog never opens.
    f.Add(L"Thing Runtime", 0);
    EXPECT_EQ(AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); }), exitcode::ComponentMissing);
    ASSERT_EQ(f.Ui.Shown.size(), 1u);
    EXPECT_EQ(f.Ui.Shown[0].Text, L"Error: To install this program, your computer must have:\r\nThing Runtime");
    EXPECT_TRUE(f.Ui.Pages.empty());
}

TEST(HandleFailedPrerequisites, RequirementCyclesEndInsteadOfGoingRound) {
    Fixture f;
    // Each entry requires the other, yet the run must still end, and the expected message names
    // Second alone.
    f.Add(L"First", 0).Requires = {L"Second"};
    f.Add(L"Second", 0).Requires = {L"First"};
    EXPECT_EQ(AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); }), exitcode::ComponentMissing);
    ASSERT_EQ(f.Ui.Shown.size(), 1u);
    EXPECT_EQ(f.Ui.Shown[0].Text, L"Error: To install this program, your computer must have:\r\nSecond");
}

TEST(HandleFailedPrerequisites, AnInstallerOfARequiredPrerequisiteRunsFirstInOneDeferredList) {
    Fixture f;
    // Both entries use action 4 with RunFileNow left unset, so nothing starts and no page appears.
    // Main's installer list is rewritten to run Base's installer first, joined by the <RUN>
    // separator.
    f.Add(L"Main", 4).RunFile = L"main.exe";
    f.Setup.Items.CustomPrerequisites[0].Requires = {L"Base"};
    f.Add(L"Base", 4).RunFile = L"base.exe";
    prereq::HandleFailedPrerequisites(f.Setup);
    const auto& list = f.Setup.Items.CustomPrerequisites;
    EXPECT_EQ(list[0].RunFile, L"base.exe<RUN>main.exe");
    EXPECT_TRUE(list[0].Failed);   // left for the install
    EXPECT_FALSE(list[1].Failed);  // dealt with through Main
    EXPECT_TRUE(f.Ui.Pages.empty());
}

TEST(ShowMissingRequirement, DownloadModesFallBackToTheWebPageWithoutTheUpdateModule) {
    struct Case {
        std::int16_t Action;
        platform::ConnectionFacts Facts;
        bool Module;
        std::int16_t Mode;
    } cases[] = {
        {1, {true, 0x01, false, 0}, true, 2},   // modem: the web page
        {1, {true, 0x02, false, 0}, true, 3},   // LAN: download and install
        {3, {true, 0x01, false, 0}, true, 3},   // any connection will do
        {3, {true, 0x02, false, 0}, false, 2},  // the distribution carries no update module
        {3, {false, 0, false, 0}, true, 2},     // offline
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Hardware.Facts = c.Facts;
        CustomPrerequisite& p = f.Add(L"Download Thing", c.Action);
        p.UpdaterName = L"thing";
        p.UpdaterFile = L"https://example.invalid/list.txt";
        p.WebPage = L"https://example.invalid/thing";
        // The module file exists only in rows that want it. It is written before FindUpdateModule
        // looks, which in turn runs before the handler.
        if (c.Module) WriteFileBytes(f.Scratch / L"dist\\KWBInternetUpdater.exe", "MZ");
        prereq::FindUpdateModule(f.Setup);
        // With the default Cancel answer, every row still ends with ComponentMissing after exactly
        // one page.
        EXPECT_EQ(AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); }), exitcode::ComponentMissing);
        ASSERT_EQ(f.Ui.Pages.size(), 1u);
        EXPECT_EQ(f.Setup.Run.MissingMode, c.Mode) << c.Action << " " << c.Module;
        const auto& page = f.Ui.Pages[0];
        EXPECT_EQ(page.Line1, L"To install this program your computer must have Download Thing");
        // Mode 2 fills only the web-page caption and the closing line from key 76. Mode 3 fills
        // only the install caption and leaves that line empty.
        if (c.Mode == 2) {
            EXPECT_EQ(page.WebpageCaption, L"Go to download webpage");
            EXPECT_TRUE(page.InstallCaption.empty());
            EXPECT_EQ(page.Line3, L"This installation program will end once the webpage opens.");
        } else {
            EXPECT_EQ(page.InstallCaption, L"Download & Install");
            EXPECT_TRUE(page.WebpageCaption.empty());
            EXPECT_TRUE(page.Line3.empty());  // no longer wait asked for
        }
    }
}

TEST(ShowMissingRequirement, WithoutAnUpdaterOrAPageTheRunStops) {
    Fixture f;
    // Action 3 with neither UpdaterName nor WebPage set has nothing to offer, so no page appears
    // and the plain must-have message ends the run.
    f.Add(L"Nowhere Thing", 3);
    EXPECT_EQ(AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); }), exitcode::ComponentMissing);
    EXPECT_TRUE(f.Ui.Pages.empty());
    ASSERT_EQ(f.Ui.Shown.size(), 1u);
    EXPECT_EQ(f.Ui.Shown[0].Text, L"Error: To install this program, your computer must have:\r\nNowhere Thing");
}

TEST(ShowMissingRequirement, InstallNowWithANotStartingInstallerEndsWithNineteen) {
    Fixture f;
    CustomPrerequisite& p = f.Add(L"Now Thing", 4);
    // The file does not exist, and RunFileNow together with the Install answer asks for it to
    // start during this run.
    p.RunFile = L"nosuch.exe";
    p.RunFileNow = true;
    f.Ui.Choice = ui::MissingChoice::Install;
    EXPECT_EQ(AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); }), exitcode::ComponentInstallerNotStarted);
    ASSERT_EQ(f.Ui.Pages.size(), 1u);
    ASSERT_EQ(f.Ui.Shown.size(), 1u);
    // The message joins the distribution folder to the relative RunFile, which shows that relative
    // installers are looked for there.
    EXPECT_EQ(f.Ui.Shown[0].Text, L"Error: The installation program " + f.Setup.Run.DistributionFolder +
                                      L"\\nosuch.exe could not be started. The component was not installed and thus "
                                      L"this program can not be installed.");
}

TEST(ShowMissingRequirement, BeforeWindowsSixEachElevatedInstallerIsAnnouncedForItsCredentials) {
    Fixture f;
    // The test sets Windows 5, no admin rights and a text under key 33, and joins two installers
    // with <RUN>. It expects that text once for each installer.
    f.Setup.Run.WindowsMajor = 5;
    f.Setup.Run.IsAdmin = false;
    f.Setup.Run.UiStrings[33] = L"Credentials needed";
    CustomPrerequisite& p = f.Add(L"Now Thing", 4);
    p.RunFile = L"first.exe<RUN>second.exe";
    p.RunFileNow = true;
    f.Ui.Choice = ui::MissingChoice::Install;
    (void)AbortCodeOf([&] { prereq::HandleFailedPrerequisites(f.Setup); });
    int notices = 0;
    // The comparison adds 1 for each shown message equal to the notice text.
    for (const auto& shown : f.Ui.Shown) notices += shown.Text == L"Credentials needed";
    EXPECT_EQ(notices, 2);
}
