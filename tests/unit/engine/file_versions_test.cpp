// Version texts in order, and the version resources of small fixture executables built beside the tests.
#include "engine/file_versions.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using engine::CompareVersions;
using engine::FileVersion;
using engine::VersionOrder;
using testing_support::TestSetup;

// Turns a VersionOrder into text for failure messages; any value outside the three named ones
// prints as "?".
const char* Name(VersionOrder order) {
    switch (order) {
        case VersionOrder::Newer: return "Newer";
        case VersionOrder::Older: return "Older";
        case VersionOrder::Same: return "Same";
    }
    return "?";
}

TEST(CompareVersions, OrdersVersionTextsAndHandsBackDottedNumbers) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        VersionOrder order;
        // Expected content of the first string after the comparison, since CompareVersions takes
        // the strings by reference and may rewrite them.
        const wchar_t* firstAfter;
        const wchar_t* secondAfter;
    } cases[] = {
        {L"1.2", L"1.10", VersionOrder::Older, L"1.2", L"1.10"},
        {L"1.10", L"1.2", VersionOrder::Newer, L"1.10", L"1.2"},
        {L"2", L"2.0", VersionOrder::Same, L"2.0", L"2.0"},
        {L"12", L"3", VersionOrder::Newer, L"12.0", L"3.0"},
        {L"3.0", L"12.0", VersionOrder::Older, L"3.0", L"12.0"},
        {L"10.0", L"9.9", VersionOrder::Newer, L"10.0", L"9.9"},
        {L"1.2.3.4.5", L"1.2.3.5", VersionOrder::Same, L"1.2.3.4.5", L"1.2.3.5"},
        {L"1.2.3.4.6", L"1.2.3.5", VersionOrder::Newer, L"1.2.3.4.6", L"1.2.3.5"},
        {L"1..3", L"1.3", VersionOrder::Same, L"1..3", L"1.3"},
        {L".5", L"0.5", VersionOrder::Same, L".5", L"0.5"},
        {L"1.0.0.1", L"1.0.0", VersionOrder::Newer, L"1.0.0.1", L"1.0.0"},
        // Beyond the digits a double holds exactly.
        {L"1.0.0.12345678901234567890", L"1.0.0.12345678901234567891", VersionOrder::Older,
         L"1.0.0.12345678901234567890", L"1.0.0.12345678901234567891"},
        // Suffixes decide between equal numbers.
        {L"1.0 beta", L"1.0", VersionOrder::Older, L"1.0 beta", L"1.0"},
        {L"1.0", L"1.0 beta", VersionOrder::Newer, L"1.0", L"1.0 beta"},
        {L"1.0 alpha", L"1.0", VersionOrder::Older, L"1.0 alpha", L"1.0"},
        {L"1.0", L"1.0 Alpha", VersionOrder::Newer, L"1.0", L"1.0 Alpha"},
        {L"1.0beta", L"1.0alpha", VersionOrder::Newer, L"1.0beta", L"1.0alpha"},
        {L"1.0 alpha", L"1.0 beta", VersionOrder::Older, L"1.0 alpha", L"1.0 beta"},
        {L"1.0 alpha", L"1.0 gamma", VersionOrder::Older, L"1.0 alpha", L"1.0 gamma"},
        {L"1.0 RC2", L"1.0 RC1", VersionOrder::Newer, L"1.0 RC2", L"1.0 RC1"},
        {L"1.0 RC1", L"1.0 RC2", VersionOrder::Older, L"1.0 RC1", L"1.0 RC2"},
        {L"1.0 rc1", L"1.0 RC1", VersionOrder::Same, L"1.0 rc1", L"1.0 RC1"},
        {L"1.0 RC1", L"1.0", VersionOrder::Older, L"1.0 RC1", L"1.0"},
        {L"5 beta", L"5", VersionOrder::Older, L"5.0 beta", L"5.0"},
        // Once the suffix has begun, later digits belong to it.
        {L"2.0b3", L"2.0b10", VersionOrder::Newer, L"2.0b3", L"2.0b10"},
        // A number after the suffix has begun belongs to the suffix.
        {L"1.5", L"1.5 build 7", VersionOrder::Newer, L"1.5", L"1.5 build 7"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, because the call may change them and the case's own texts
        // must stay intact for the messages below.
        std::wstring first = c.first, second = c.second;
        const VersionOrder order = CompareVersions(first, second);
        // The message shows both inputs and the order actually returned, so a failing case names
        // itself.
        EXPECT_EQ(order, c.order) << testing::PrintToString(std::wstring(c.first)) << " vs "
                                  << testing::PrintToString(std::wstring(c.second)) << ": " << Name(order);
        EXPECT_EQ(first, c.firstAfter) << testing::PrintToString(std::wstring(c.first));
        EXPECT_EQ(second, c.secondAfter) << testing::PrintToString(std::wstring(c.second));
    }
}

// The three order values have fixed numbers (Newer 1, Older 0, Same -1), and this test pins them
// so code that stores or passes the raw number keeps working.
TEST(CompareVersions, ResultNumbersAreTheExchangedOnes) {
    EXPECT_EQ(static_cast<int>(VersionOrder::Newer), 1);
    EXPECT_EQ(static_cast<int>(VersionOrder::Older), 0);
    EXPECT_EQ(static_cast<int>(VersionOrder::Same), -1);
}

// Three comparisons run against an open test log. Only the two with the quiet flag false may add
// lines; the quiet 7 against 7.0 comparison must add none.
TEST(CompareVersions, LogsBothComparisonNumbersUnlessQuiet) {
    TestSetup t;
    testing_support::OpenTestLog(t.Setup, t.Scratch / L"log.txt");
    std::wstring first = L"0.5 beta", second = L"0.10";
    EXPECT_EQ(CompareVersions(t.Setup, first, second, false), VersionOrder::Older);
    std::wstring a = L"7", b = L"7.0";
    EXPECT_EQ(CompareVersions(t.Setup, a, b, true), VersionOrder::Same);
    std::wstring c = L"1.2.3.4", d = L"1.2.3";
    EXPECT_EQ(CompareVersions(t.Setup, c, d, false), VersionOrder::Newer);
    const std::vector<std::wstring> expected = {
        L" - Source version compare: 5 beta",
        L" - Target version compare: 10",
        L" - Source version compare: 1234",
        L" - Target version compare: 1230",
    };
    // Exactly four lines, in call order, with nothing from the quiet call in between.
    EXPECT_EQ(testing_support::LoggedLines(t.Setup), expected);
}

// Builds the path of a fixture executable named "versioned_<name>.exe" in the same folder as the
// running test binary.
std::wstring Fixture(const wchar_t* name) {
    wchar_t module[MAX_PATH] = L"";
    // A null module handle gives the path of the running test executable itself.
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module);
    // Keeps everything before the last backslash, the executable's folder, and appends the fixture
    // file name.
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\versioned_" + name + L".exe";
}

// Two fixtures carry version resources, including values at the edges of the 16-bit range. One
// fixture has no version resource, and one path does not exist; both must fail and give all zeros.
TEST(ReadFileVersion, ReadsTheFixedPartOrLeavesZeros) {
    TestSetup t;
    struct Case {
        std::wstring path;
        bool read;
        FileVersion version;
        const wchar_t* text;
    } cases[] = {
        {Fixture(L"version_a"), true, {1, 2, 3, 4}, L"1.2.3.4"},
        {Fixture(L"version_b"), true, {65535, 0, 10, 65534}, L"65535.0.10.65534"},
        {Fixture(L"none"), false, {}, L"0.0.0.0"},
        {t.Scratch / L"missing.dll", false, {}, L"0.0.0.0"},
    };
    for (const auto& c : cases) {
        // Pre-filled with nines so the test shows that a failed read resets the fields to zero
        // instead of leaving them untouched.
        FileVersion version{9, 9, 9, 9};
        EXPECT_EQ(engine::ReadFileVersion(t.Setup, c.path, version), c.read) << testing::PrintToString(c.path);
        EXPECT_EQ(version, c.version) << testing::PrintToString(c.path);
        EXPECT_EQ(version.Text(), c.text);
    }
}

// Looks up named strings in a fixture's version resource. A name the fixture lacks, such as
// ProductName in version_a, gives an empty string, as do a file without a version resource and a
// missing file. version_b's Comments is expected to come back exactly 255 characters long.
TEST(ReadVersionString, ReadsTheFirstListedTranslationCutTo255) {
    TestSetup t;
    struct Case {
        std::wstring path;
        const wchar_t* name;
        std::wstring text;
    } cases[] = {
        {Fixture(L"version_a"), L"Comments", L"English comments"},
        {Fixture(L"version_a"), L"CompanyName", L"Fixture Company"},
        {Fixture(L"version_a"), L"ProductName", L""},
        // The first translation listed is German, though its strings come second.
        {Fixture(L"version_b"), L"CompanyName", L"Erste Sprache"},
        {Fixture(L"version_b"), L"Comments", std::wstring(255, L'x')},
        {Fixture(L"none"), L"Comments", L""},
        {t.Scratch / L"missing.dll", L"Comments", L""},
    };
    // Each lookup's failure message names both the path and the string name.
    for (const auto& c : cases)
        EXPECT_EQ(engine::ReadVersionString(t.Setup, c.path, c.name), c.text)
            << testing::PrintToString(c.path) << " " << testing::PrintToString(std::wstring(c.name));
}

}  // namespace
