/*
 * Tests prereq::CheckPrerequisites on file, registry and checker-program entries, reading each
 * prerequisite's Failed flag, the notes it writes to ResultText, or the call's return value.
 * Registry cases run against a per-process key under HKEY_CURRENT_USER that ScratchKey creates and
 * removes, and the Key and Value helpers build the RegistryCheck values. The
 * PrerequisiteChecksTest fixture owns a TestSetup with a present and an absent file in the
 * distribution folder. Further tests cover how relative commands are completed and where programs
 * may start from, and how a failing redirection switch, faked through FakeSecurity, aborts the run
 * with its message.
 */
#include "prereq/prerequisite_checks.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text.h"
#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "test_support.h"

using namespace testing_support;
using definition::CustomPrerequisite;
using definition::RegistryCheck;

namespace {

// A scratch key below HKEY_CURRENT_USER\Software, removed with everything below it.
struct ScratchKey {
    // The process id in the name puts test processes that run at the same time on separate keys.
    std::wstring Path = L"Software\\PrereqCheckTest" + std::to_wstring(GetCurrentProcessId());
    // Clearing on construction as well removes anything left by an earlier run that ended before
    // its destructor ran.
    ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, Path.c_str()); }
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, Path.c_str()); }
    // Gives the full text form the checks take, root name first. With no subpath it names the
    // scratch key itself; Full(L"Runtime") ends in the scratch path followed by \Runtime.
    std::wstring Full(const std::wstring& below = L"") const {
        return L"HKEY_CURRENT_USER\\" + Path + (below.empty() ? L"" : L"\\" + below);
    }
    void Make(const std::wstring& below, const wchar_t* name = nullptr, const std::wstring& value = L"") const {
        HKEY key = nullptr;
        // RegCreateKeyExW also creates any missing parent keys, so a nested path such as
        // Office\16.0\Access needs only one call.
        RegCreateKeyExW(HKEY_CURRENT_USER, (Path + L"\\" + below).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        // The byte count includes the terminating null: L"10.1" is 5 wide characters, which is 10
        // bytes.
        if (name)
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
};

RegistryCheck Key(const std::wstring& key) { return RegistryCheck{key}; }
RegistryCheck Value(const std::wstring& key, const std::wstring& name, const std::wstring& condition) {
    RegistryCheck check{key, name};
    // An empty condition leaves Condition at its default. The rows below expect such a check to
    // pass when the value exists and to fail when it does not.
    if (!condition.empty()) check.Condition = condition;
    return check;
}

// ResultText holds one note per line, separated by CR LF.
std::vector<std::wstring> Notes(const CustomPrerequisite& p) { return foundation::SplitCrLfLines(p.ResultText); }

class PrerequisiteChecksTest : public ::testing::Test {
protected:
    TestSetup test;
    run::Setup& setup = test.Setup;
    ScratchKey scratch;
    // Both paths sit in the distribution folder. SetUp writes present, and absent is never
    // created.
    std::wstring present = test.Scratch / L"dist\\present.txt";
    std::wstring absent = test.Scratch / L"dist\\absent.txt";

    void SetUp() override { WriteFileBytes(present, "here\r\n"); }
    // As with any back() reference, this one is valid only until the next Add.
    CustomPrerequisite& Add(CustomPrerequisite p) {
        setup.Items.CustomPrerequisites.push_back(std::move(p));
        return setup.Items.CustomPrerequisites.back();
    }
};

}  // namespace

TEST_F(PrerequisiteChecksTest, OrModePassesOnALaterCheckAndStillNotesTheFailedOne) {
    scratch.Make(L"Runtime");
    CustomPrerequisite p;
    p.Name = L"Either";
    p.ModeToUse = 1;
    p.Files = {absent};
    p.RegistryChecks = {Key(scratch.Full(L"Runtime"))};
    Add(p);
    // A second argument of 0 records notes in ResultText. The re-checks below pass 1, which
    // records none, and their return value is true when a prerequisite failed.
    prereq::CheckPrerequisites(setup, 0);
    const CustomPrerequisite& result = setup.Items.CustomPrerequisites[0];
    EXPECT_FALSE(result.Failed);
    // In OR mode the failed file is still noted before the registry check passes. The note about
    // the 32-bit registry view comes just before the first registry check.
    EXPECT_EQ(Notes(result),
              (std::vector<std::wstring>{
                  L"Checking Either", L"At least 1 check must be successful for this prerequisite to pass (OR mode).",
                  L"Failed file check on '" + absent + L"'. File could not be found / does not exist.",
                  L"Setting registry view to 32-bit.",
                  L"Success on registry key: '" + scratch.Full(L"Runtime") + L"'. The key does exist.",
                  L"Prerequisite passed."}));
}

TEST_F(PrerequisiteChecksTest, AndModeStopsAtTheFirstFailureAndAPrerequisiteWithoutChecksPasses) {
    CustomPrerequisite p;
    p.Name = L"Both";
    p.Files = {absent, present};
    p.RegistryChecks = {Key(scratch.Full(L"Nothing"))};
    Add(p);
    CustomPrerequisite empty;
    empty.Name = L"Nothing asked";
    Add(empty);
    prereq::CheckPrerequisites(setup, 0);
    const auto& both = setup.Items.CustomPrerequisites[0];
    EXPECT_TRUE(both.Failed);
    // There are four notes in all: the test expects the present file and the missing key, both
    // listed after the first failure, to go unnoted. The empty prerequisite has nothing to fail,
    // so it passes.
    EXPECT_EQ(Notes(both).size(), 4u) << std::string(both.ResultText.begin(), both.ResultText.end());
    EXPECT_EQ(Notes(both).back(), L"Prerequisite failed.");
    EXPECT_FALSE(setup.Items.CustomPrerequisites[1].Failed);
}

TEST_F(PrerequisiteChecksTest, EveryStoredEntryCountsUpToTheParsersTwenty) {
    CustomPrerequisite p;
    p.Name = L"Twenty";
    // Nineteen present files come first and the absent one is the twentieth, so the prerequisite
    // fails only if the twentieth entry is checked too.
    for (int i = 0; i < 19; ++i) p.Files.push_back(present);
    p.Files.push_back(absent);
    Add(p);
    EXPECT_TRUE(prereq::CheckPrerequisites(setup, 1));
    EXPECT_TRUE(setup.Items.CustomPrerequisites[0].ResultText.empty());  // a re-check notes nothing
}

TEST_F(PrerequisiteChecksTest, RegistryConditionsCompareTextAndNumbers) {
    scratch.Make(L"Values", L"Version", L"10.1");
    scratch.Make(L"Values", L"Lettered", L"v10.1");
    scratch.Make(L"Values", L"Edition", L"Pro");
    struct Case {
        const wchar_t* Name;
        const wchar_t* Condition;
        bool Passes;
    } cases[] = {
        {L"Version", L">=2.0", true},
        {L"Version", L"=>10.1", true},
        {L"Version", L"<=9.9", false},
        {L"Version", L">=2.0<=11", true},
        {L"Version", L">=2.0<=10.0", false},
        {L"Lettered", L">=2.0", false},  // letters on one side only
        {L"Lettered", L">=v2.0", true},
        {L"Edition", L"pro", true},
        {L"Edition", L"=Home", false},
        {L"Edition", L"!=Home", true},
        {L"Edition", L"", true},
        {L"Missing", L"", false},
        {L"Version", L">=abc", false},  // a condition that is no version
    };
    // Each row gets a fresh TestSetup so results do not carry over, while the scratch values are
    // shared. The rows expect numeric comparison (10.1 >= 2.0, although text order would say
    // otherwise), => read like >=, two bounds in one condition, a leading letter that must appear
    // on both sides, and case-blind equality when no operator is given.
    for (const Case& c : cases) {
        TestSetup fresh;
        CustomPrerequisite p;
        p.Name = L"Value";
        p.RegistryChecks = {Value(scratch.Full(L"Values"), c.Name, c.Condition)};
        fresh.Setup.Items.CustomPrerequisites.push_back(p);
        // The return value is true on failure, hence the negated expectation.
        EXPECT_EQ(prereq::CheckPrerequisites(fresh.Setup, 1), !c.Passes) << c.Name << " " << c.Condition;
    }
}

TEST_F(PrerequisiteChecksTest, OrGreaterFindsALaterVersionOfAKey) {
    scratch.Make(L"Office\\16.0\\Access");
    CustomPrerequisite p;
    p.Name = L"Access";
    // The marker after 12.0 lets a later version in that place match. Only 16.0 exists, and the
    // notes must report finding it as well as the upper bound the search goes to.
    p.RegistryChecks = {Key(scratch.Full(L"Office\\12.0[ORGREATER]\\Access"))};
    Add(p);
    prereq::CheckPrerequisites(setup, 0);
    const auto& result = setup.Items.CustomPrerequisites[0];
    EXPECT_FALSE(result.Failed);
    const auto notes = Notes(result);
    EXPECT_NE(
        std::find(notes.begin(), notes.end(),
                  L"Checking possible key: '" + scratch.Full(L"Office\\16.0\\Access") + L"'. The key DOES exist."),
        notes.end())
        << std::string(result.ResultText.begin(), result.ResultText.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        L"Now checking up to: '" + scratch.Full(L"Office\\31.20\\Access") + L"'."),
              notes.end());
}

TEST_F(PrerequisiteChecksTest, OddRegistryTextsFailTheirCheckQuietly) {
    // Each text lacks a usable key: a root alone, the marker alone, or the marker with no version
    // before it. Each must fail its check and return normally.
    for (const wchar_t* key :
         {L"HKEY_LOCAL_MACHINE\\", L"HKEY_CURRENT_USER\\", L"[ORGREATER]", L"Software\\[ORGREATER]"}) {
        TestSetup fresh;
        CustomPrerequisite p;
        p.Name = L"Odd";
        p.RegistryChecks = {Key(key)};
        fresh.Setup.Items.CustomPrerequisites.push_back(p);
        EXPECT_TRUE(prereq::CheckPrerequisites(fresh.Setup, 1)) << std::wstring(key).size();
    }
}

TEST_F(PrerequisiteChecksTest, ACheckerThatCannotStartFailsItsCheckAndAProgramOutsideTheDistributionNeverStarts) {
    CustomPrerequisite p;
    p.Name = L"Checked";
    p.ModeToUse = 1;
    // The first command is relative and completes to the distribution folder, where no such
    // program exists. The second is absolute and points into the temp folder.
    p.RunCheckExes = {L"nosuch.exe /quiet", setup.Run.TempFolder + L"\\planted.exe"};
    Add(p);
    // The planted file really exists, so its failure can only come from the folder it lies in.
    WriteFileBytes(setup.Run.TempFolder + L"\\planted.exe", "MZ");
    prereq::CheckPrerequisites(setup, 0);
    const auto notes = Notes(setup.Items.CustomPrerequisites[0]);
    EXPECT_TRUE(setup.Items.CustomPrerequisites[0].Failed);
    // Indexes 2 and 3 follow the heading note and the OR-mode note, as in the OR test above.
    EXPECT_EQ(notes[2], L"Failed RunCheckEXE: '" + setup.Run.DistributionFolder +
                            L"\\nosuch.exe /quiet'. Could not run this program.");
    EXPECT_EQ(notes[3],
              L"Failed RunCheckEXE: '" + setup.Run.TempFolder + L"\\planted.exe'. Could not run this program.");
}

TEST(PrerequisiteCommands, RelativeCommandsBelongToTheDistributionFolder) {
    TestSetup test;
    test.Setup.Run.DistributionFolder = L"D:\\Dist";
    struct Case {
        const wchar_t* Given;
        const wchar_t* Completed;
    } cases[] = {
        {L"check.exe /a", L"D:\\Dist\\check.exe /a"},
        {L"\\tools\\check.exe", L"D:\\Dist\\tools\\check.exe"},
        {L"\\\\server\\share\\check.exe", L"\\\\server\\share\\check.exe"},
        {L"C:\\Tools\\check.exe", L"C:\\Tools\\check.exe"},
    };
    // A single leading backslash is joined to the distribution folder, while UNC and drive-letter
    // paths stay as given.
    for (const Case& c : cases) EXPECT_EQ(prereq::CompleteCommand(test.Setup, c.Given), c.Completed);
    EXPECT_TRUE(prereq::MayStartFrom(test.Setup, L"D:\\Dist\\tools\\check.exe"));
    // MayStartFrom must see through .. and must not treat D:\Distant as inside D:\Dist just
    // because the text starts alike.
    EXPECT_FALSE(prereq::MayStartFrom(test.Setup, L"D:\\Dist\\..\\check.exe"));
    EXPECT_FALSE(prereq::MayStartFrom(test.Setup, L"D:\\Distant\\check.exe"));
    EXPECT_FALSE(prereq::MayStartFrom(test.Setup, L"C:\\Temp\\check.exe"));
}

// A check of the 64-bit system folder with redirection that cannot be switched would look in the wrong folder:
// the run ends with 15 and the Part's message, whichever way the switch fails.
TEST_F(PrerequisiteChecksTest, ARedirectionSwitchThatFailsEndsTheRunWith15) {
    struct Case {
        const char* What;
        platform::RedirectionCall Disable;
        platform::RedirectionCall Revert;
        std::wstring Note;
        std::wstring Message;
    } cases[] = {
        {"disable fails", platform::RedirectionCall::Failed, platform::RedirectionCall::Switched,
         L"ERROR: 64-bit redirection could not be disabled.",
         L"Error: This installer will not work on your computer. Reason: 64-bit filesystem redirection could not be "
         L"disabled on your computer."},
        {"re-enable fails", platform::RedirectionCall::Switched, platform::RedirectionCall::Failed,
         L"ERROR: 64-bit filesystem redirection could not be re-enabled.",
         L"Error: This installer will not work on your computer. Reason: 64-bit filesystem redirection could not be "
         L"re-enabled on your computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FakeSecurity security;
        security.DisableOutcome = c.Disable;
        security.RevertOutcome = c.Revert;
        platform::PlatformSwap<platform::Security> swap{setup.Platform.security, security};
        // These two settings, together with the <SYSTEMFOLDER64BIT> path, lead the file check
        // through the faked redirection calls.
        setup.Run.Is64BitWindows = true;
        setup.Run.RedirectionOff = false;
        // Both rows share the fixture's setup, so earlier prerequisites and shown messages are
        // cleared first.
        setup.Items.CustomPrerequisites.clear();
        test.Ui.Shown.clear();
        CustomPrerequisite p;
        p.Name = L"System library";
        p.Files = {L"<SYSTEMFOLDER64BIT>\\kernel32.dll"};
        Add(p);
        // The code stays 0 unless StepAborted is thrown, so a run that does not abort fails the
        // expectation.
        std::uint32_t code = 0;
        try {
            prereq::CheckPrerequisites(setup, 0);
        } catch (const run::StepAborted& aborted) {
            code = aborted.ExitCode;
        }
        EXPECT_EQ(code, exitcode::RedirectionFailed);
        const auto notes = Notes(setup.Items.CustomPrerequisites[0]);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back(), c.Note);
        ASSERT_EQ(test.Ui.Shown.size(), 1u);
        EXPECT_EQ(test.Ui.Shown[0].Text, c.Message);
    }
}
