/*
 * Tests the size texts used in requirement messages and the prereq checks for memory, processor
 * speed and count, display and free disk space. SystemRequirementsTest hands a FakeHardware and a
 * FakeDriveSpace to the setup through PlatformSwap. Each test sets the machine's figures through
 * fields and calls the single checks, which return Met, NotMet or Undetermined and leave texts in
 * setup.Run. CheckSystemRequirements is tested as a whole, with a fresh setup per row, expecting
 * one shown message and the matching exit code for each shortfall. CheckDiskSpace is tested both
 * with the wizard and in a passive run.
 */
#include "prereq/system_requirements.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/size_text.h"
#include "prereq/hardware_fakes.h"
#include "run/exit_codes.h"
#include "test_support.h"

using namespace testing_support;
using prereq::MemoryKind;
using prereq::TestResult;

namespace {

// The double product is truncated: Gigabytes(3.98) is 3.98 × 1073741824 = 4273492459.52, which
// gives 4273492459 bytes, just under the exact figure.
std::uint64_t Gigabytes(double g) { return static_cast<std::uint64_t>(g * static_cast<double>(kGigabyte)); }
std::uint64_t Megabytes(double m) { return static_cast<std::uint64_t>(m * static_cast<double>(kMegabyte)); }

// Members are built in order, so both fakes exist before the swaps hand them to the setup, and
// they outlive the swaps at teardown.
class SystemRequirementsTest : public ::testing::Test {
protected:
    TestSetup test;
    run::Setup& setup = test.Setup;
    FakeHardware hardware;
    FakeDriveSpace drive;
    platform::PlatformSwap<platform::Hardware> hardwareSwap{setup.Platform.hardware, hardware};
    platform::PlatformSwap<platform::Files> filesSwap{setup.Platform.files, drive};
};

}  // namespace

// Below a kilobyte the unit is B. Kilobytes and megabytes are whole numbers cut down, so 1535
// bytes (1.499K) reads 1K, and 512M plus 1048575 bytes is still 512M. Gigabytes keep two decimals
// with the given separator, so exactly 1G reads 1.00G.
TEST(SizeText, LargestUnitTwoDecimalsForGigabytesWholeNumbersCutForTheRest) {
    struct Case {
        std::uint64_t Bytes;
        wchar_t Separator;
        const wchar_t* Text;
    } cases[] = {
        {0, L'.', L"0B"},
        {1023, L'.', L"1023B"},
        {1024, L'.', L"1K"},
        {1535, L'.', L"1K"},  // cut, not rounded
        {512 * kMegabyte, L'.', L"512M"},
        {512 * kMegabyte + 1048575, L'.', L"512M"},
        {Gigabytes(3.98), L'.', L"3.98G"},
        {Gigabytes(3.98), L',', L"3,98G"},
        {kGigabyte, L'.', L"1.00G"},
    };
    for (const Case& c : cases) EXPECT_EQ(foundation::SizeText(c.Bytes, c.Separator), c.Text) << c.Bytes;
}

// Sizes a little below a round figure read as that figure: 511M reads 512M and 1023.6M reads
// 1.00G. By contrast, 509M and 3.98G stay as measured, while 3.992G becomes 4.00G.
TEST(SizeText, TotalMemoryReadsAsTheNominalSizeJustAboveIt) {
    struct Case {
        std::uint64_t Bytes;
        const wchar_t* Text;
    } cases[] = {
        {Megabytes(1023.6), L"1.00G"}, {Megabytes(509), L"509M"},    {Megabytes(511), L"512M"},
        {Megabytes(767.9), L"768M"},   {Gigabytes(3.992), L"4.00G"}, {Gigabytes(3.98), L"3.98G"},
        {Gigabytes(7.995), L"8.00G"},  {Gigabytes(1.495), L"1.50G"}, {Gigabytes(15.6), L"15.60G"},
        {Gigabytes(31.99), L"32.00G"},
    };
    for (const Case& c : cases) EXPECT_EQ(foundation::SnappedMemoryText(c.Bytes, L'.'), c.Text) << c.Bytes;
}

// A 1023.6M total meets 1G, and 1.5G (1536M) meets 1500M but not 2048M. A 512-byte total and
// missing figures both give Undetermined.
TEST_F(SystemRequirementsTest, MemoryTestsCompareInTheRequirementsUnit) {
    struct Case {
        std::uint64_t Total;
        const wchar_t* Required;
        TestResult Result;
    } cases[] = {
        {Megabytes(1023.6), L"1G", TestResult::Met},    {Gigabytes(3.98), L"512M", TestResult::Met},
        {Gigabytes(1.5), L"2048M", TestResult::NotMet}, {Gigabytes(1.5), L"1500M", TestResult::Met},
        {Megabytes(700), L"1G", TestResult::NotMet},    {Megabytes(700), L"512M", TestResult::Met},
        {Gigabytes(2), L"0M", TestResult::Met},         {Gigabytes(2), L"100K", TestResult::Met},
        {512, L"1M", TestResult::Undetermined},
    };
    for (const Case& c : cases) {
        // Each row replaces both memory figures before the test runs.
        hardware.MemoryFigures = platform::MemoryFigures{c.Total, c.Total / 2};
        EXPECT_EQ(prereq::TestMemory(setup, c.Required, MemoryKind::Total), c.Result) << c.Required;
    }
    // With no figures, Memory returns nullopt; the result is then Undetermined and MemoryTotalText
    // is left empty.
    hardware.MemoryFigures.reset();
    EXPECT_EQ(prereq::TestMemory(setup, L"1G", MemoryKind::Total), TestResult::Undetermined);
    EXPECT_EQ(setup.Run.MemoryTotalText, L"");
}

TEST_F(SystemRequirementsTest, FreeSpaceMustBeStrictlyMoreAndTheRequirementTakesTheSystemsSeparator) {
    struct Case {
        std::uint64_t Free;
        const wchar_t* Required;
        wchar_t Separator;
        TestResult Result;
        const wchar_t* RequiredAfter;
    } cases[] = {
        {10 * kGigabyte, L"10G", L'.', TestResult::NotMet, L"10G"},
        {Gigabytes(10.01), L"10G", L'.', TestResult::Met, L"10G"},
        {Gigabytes(1.6), L"1.5G", L',', TestResult::Met, L"1,5G"},
        {Gigabytes(1.4), L"1.5G", L',', TestResult::NotMet, L"1,5G"},
        {500 * kMegabyte, L"1G", L'.', TestResult::NotMet, L"1G"},
        {500 * kMegabyte, L"400M", L'.', TestResult::Met, L"400M"},
        {500 * kMegabyte, L"500M", L'.', TestResult::NotMet, L"500M"},
        {100 * 1024, L"1K", L'.', TestResult::NotMet, L"1K"},  // a drive with kilobytes left
        {0, L"1M", L'.', TestResult::Undetermined, L"1M"},
    };
    // Drive and separator persist across rows of the shared fixture, so each row sets both. Free
    // space equal to the requirement fails (10G against 10G, 500M against 500M); only strictly
    // more passes, and zero free space is Undetermined.
    for (const Case& c : cases) {
        drive.Free = c.Free;
        hardware.Separator = c.Separator;
        // The requirement is passed by reference and rewritten with the system's separator, so
        // 1.5G becomes 1,5G under a comma.
        std::wstring required = c.Required;
        EXPECT_EQ(prereq::TestFreeSpace(setup, L'C', required), c.Result) << c.Required << " " << c.Free;
        EXPECT_EQ(required, c.RequiredAfter);
    }
    // When DriveSpace reports failure, the result is Undetermined whatever figures it wrote.
    drive.Readable = false;
    std::wstring required = L"1M";
    EXPECT_EQ(prereq::TestFreeSpace(setup, L'C', required), TestResult::Undetermined);
}

TEST_F(SystemRequirementsTest, ProcessorSpeedIsTheFirstProcessorsOrTheSumWhenAskedFor) {
    // 0x708 is hexadecimal 1800, and the expected total of 7200 counts it as such.
    hardware.Speeds = {L"1800", L"1800", L"0x708", L"1800"};
    // By default only the first processor's 1800 is compared, so 2G is not met even though the
    // total reaches 7200.
    EXPECT_EQ(prereq::TestCpuSpeed(setup, L"2G"), TestResult::NotMet);
    EXPECT_EQ(setup.Run.CpuCount, 4);
    EXPECT_EQ(setup.Run.CpuSpeedText, L"1800 Mhz");
    EXPECT_EQ(setup.Run.CpuTotalSpeedText, L"7200 Mhz");
    EXPECT_EQ(setup.Run.RequiredCpuText, L"2 Ghz");
    // With CpuCombined set, the total is compared and also becomes the reported speed.
    setup.Settings.CpuCombined = true;
    EXPECT_EQ(prereq::TestCpuSpeed(setup, L"2G"), TestResult::Met);
    EXPECT_EQ(setup.Run.CpuSpeedText, L"7200 Mhz");
    setup.Settings.CpuCombined = false;
    // A speed equal to the requirement passes, unlike free disk space.
    EXPECT_EQ(prereq::TestCpuSpeed(setup, L"1800M"), TestResult::Met);
    EXPECT_EQ(setup.Run.RequiredCpuText, L"1800 Mhz");
    // With no speed entries, the count drops to 0 and the result is Undetermined.
    hardware.Speeds.clear();
    EXPECT_EQ(prereq::TestCpuSpeed(setup, L"1M"), TestResult::Undetermined);
    EXPECT_EQ(setup.Run.CpuCount, 0);
}

TEST_F(SystemRequirementsTest, AComputerShortOfARequirementIsRefusedWithItsTextAndExitCode) {
    struct Case {
        const char* Name;
        std::function<void(run::Setup&, FakeHardware&)> Arrange;
        std::uint32_t Exit;
        std::wstring Text;
    };
    // Each row's text is the refusal expected for the one requirement it breaks. The required size
    // keeps its own unit, while the measured size appears in the size-text form, such as 1.50GB.
    const Case cases[] = {
        {"memory",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.Ram = L"2048M";
             h.MemoryFigures = platform::MemoryFigures{Gigabytes(1.5), Gigabytes(1)};
         },
         exitcode::NotEnoughMemory,
         L"Error: To install this program, your computer must have 2048MB of memory (RAM). Your computer only has "
         L"1.50GB of memory."},
        {"speed",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.Cpu = L"2G";
             h.Speeds = {L"1800", L"1800"};
         },
         exitcode::NotEnoughProcessor,
         L"Error: To install this program, your computer's CPU speed must be at least 2 Ghz. Your computer's CPU "
         L"speed is 1800 Mhz."},
        {"combined speed",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.CpuAll = L"4000M";
             s.Settings.CpuCombined = true;
             h.Speeds = {L"1800", L"1800"};
         },
         exitcode::NotEnoughProcessor,
         L"Error: To install this program, your computer's CPU speed (total of all processors/cores) must be at least "
         L"4000 Mhz. Your computer's CPU speed is 3600 Mhz."},
        {"processor count",
         [](run::Setup& s, FakeHardware& h) {
             // The count message takes the required count for %1 and the measured count for %2.
             s.Settings.CpuCount = 4;
             // The same text in every language, from the language table.
             s.Run.UiStrings[65] =
                 L"Error: To install this program, your computer must have at least %1 CPU "
                 L"cores/processors. You only have %2.";
             h.Speeds = {L"2000", L"2000"};
         },
         exitcode::NotEnoughProcessor,
         L"Error: To install this program, your computer must have at least 4 CPU cores/processors. You only have 2."},
        {"resolution",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.VideoResWidth = 1024;
             s.Settings.VideoResHeight = 768;
             // A width of 1280 is enough, yet 720 lines fall short, so the pair is refused: both
             // dimensions must reach the requirement.
             h.ScreenFigures = {1280, 720};
         },
         exitcode::DisplayResolutionTooLow,
         L"Error: To install this program, your computer must have a display resolution of at least 1024x768. Your "
         L"computer's display resolution is 1280x720."},
        {"impossible resolution",
         [](run::Setup& s, FakeHardware&) {
             // 30000 wide by 0 high is refused against 1920x1080, since the width alone is out of
             // reach.
             s.Settings.VideoResWidth = 30000;
             s.Settings.VideoResHeight = 0;
         },
         exitcode::DisplayResolutionTooLow,
         L"Error: To install this program, your computer must have a display resolution of at least 30000x0. Your "
         L"computer's display resolution is 1920x1080."},
        {"memory, in another language",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.Ram = L"2048M";
             h.MemoryFigures = platform::MemoryFigures{Gigabytes(1.5), Gigabytes(1)};
             // Outside English, the message is the text under 66 followed by the requirement
             // placed into %1 of the text under 95.
             s.Run.LanguageIsEnglish = false;
             s.Run.UiStrings[66] = L"Fehler: Zur Installation braucht Ihr Computer:";
             s.Run.UiStrings[95] = L"%1 oder mehr";
         },
         exitcode::NotEnoughMemory, L"Fehler: Zur Installation braucht Ihr Computer: 2048MB RAM (memory) oder mehr"},
        {"colour depth",
         [](run::Setup& s, FakeHardware& h) {
             s.Settings.VideoBit = 32;
             h.Bits = 16;
         },
         exitcode::DisplayColoursTooLow,
         L"Error: To install this program, your computer must have a display resolution with at least 32 bits. Your "
         L"computer's display resolution only has 16 bits."},
    };
    // Each row has its own TestSetup and machine, swapped into that setup alone, so the fixture's
    // fakes play no part here.
    for (const Case& c : cases) {
        TestSetup fresh;
        FakeHardware machine;
        platform::PlatformSwap<platform::Hardware> swap(fresh.Setup.Platform.hardware, machine);
        c.Arrange(fresh.Setup, machine);
        EXPECT_EQ(AbortCodeOf([&] { prereq::CheckSystemRequirements(fresh.Setup); }), c.Exit) << c.Name;
        ASSERT_EQ(fresh.Ui.Shown.size(), 1u) << c.Name;
        EXPECT_EQ(fresh.Ui.Shown[0].Text, c.Text) << c.Name;
    }
}

TEST_F(SystemRequirementsTest, WhatCannotBeMeasuredOrIsEnoughPassesAndADiagnosticRunOnlyMeasures) {
    setup.Settings.Ram = L"0M";   // nothing is too little
    setup.Settings.CpuCount = 4;  // no processor keys: count 0 passes
    setup.Settings.VideoBit = 8;
    hardware.Speeds.clear();
    hardware.Bits = 0;  // depth unknown
    // Every requirement here is either met or cannot be measured, so nothing is shown and the run
    // is not aborted.
    prereq::CheckSystemRequirements(setup);
    EXPECT_TRUE(test.Ui.Shown.empty());

    setup.Settings.Ram = L"64G";
    // Under /DIAG, a 64G requirement that the 8G machine cannot meet shows nothing and does not
    // stop the run, yet the memory total is still measured.
    setup.Run.SwitchText = L"/DIAG";
    prereq::CheckSystemRequirements(setup);
    EXPECT_TRUE(test.Ui.Shown.empty());
    EXPECT_EQ(setup.Run.MemoryTotalText, L"8.00G");
}

TEST_F(SystemRequirementsTest, TooLittleDiskSpaceKeepsTheWizardAndEndsAnUnattendedRunWithFourteen) {
    // 999G is required against 12.5G free. In the default mode the check returns false and shows
    // the message, and the run stays in the wizard.
    setup.Settings.Hd = L"999G";
    drive.Free = Gigabytes(12.5);
    EXPECT_FALSE(prereq::CheckDiskSpace(setup, L"C:\\Programs\\Product"));
    ASSERT_EQ(test.Ui.Shown.size(), 1u);
    EXPECT_EQ(test.Ui.Shown[0].Text,
              L"Error: The drive you selected does not have enough disk space to install this program. This program "
              L"requires 999GB of space.  The drive you selected has 12.50GB of space. Please select a different "
              L"drive.");
    // In passive mode the same shortage aborts with NotEnoughDiskSpace instead of returning.
    setup.Run.Mode = run::DisplayMode::Passive;
    EXPECT_EQ(AbortCodeOf([&] { (void)prereq::CheckDiskSpace(setup, L"C:\\Programs\\Product"); }),
              exitcode::NotEnoughDiskSpace);
    // With 1000G free the check passes. FakeDriveSpace ignores the path, so the drive letter plays
    // no part.
    drive.Free = 1000 * kGigabyte;
    EXPECT_TRUE(prereq::CheckDiskSpace(setup, L"C:\\Programs\\Product"));
}
