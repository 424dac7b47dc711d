// Impersonation of the logged-on user around the registry primitives: where HKEY_CURRENT_USER lands, the
// log lines, and the runs that end because the switch of account failed. The logged-on user's hive is a
// scratch key of the real registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privilege/privilege.h"
#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "test_support.h"

namespace {

using platform::Hive;
using privilege::RegistryData;
using testing_support::AbortCodeOf;
using testing_support::FakeSecurity;
using testing_support::LoggedLines;
using testing_support::ReadStored;
using testing_support::ScratchRegistryKey;
using testing_support::TestSetup;

using Lines = std::vector<std::wstring>;

const std::wstring kImpersonateFailure =
    L"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
    L"Standard) account.  Please re-run Setup from within an actual Administrator account.  (Impersonate error: "
    L"1314)";
const std::wstring kRevertFailure =
    L"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
    L"Standard) account.  Please re-run Setup from within an actual Administrator account.  (Revert error: 6)";

// Each test runs as bob through FakeSecurity, whose hives are keys below the scratch key. Members
// are initialised in declaration order, so scratch must come before security (which takes its
// path) and t and security must come before swap and run, which use them.
struct Impersonation : ::testing::Test {
    ScratchRegistryKey scratch;
    FakeSecurity security{scratch.Path()};
    TestSetup t;
    platform::PlatformSwap<platform::Security> swap{t.Setup.Platform.security, security};
    run::RunState& run = t.Setup.Run;
    const std::wstring appKey = scratch / L"App";  // as the definition names it below HKEY_CURRENT_USER

    // Bob gets a token for the primitives to impersonate. With ImpersonationMode on, calls to the
    // current-user hive go through bob; InstallRunning is what lets them log the start and end
    // lines. The log is opened here so LoggedLines has a file to read back.
    void SetUp() override {
        security.AddAccount({L"PC\\bob", L"S-1-5-21-7-7-7-1001", t.Scratch / L"bob", {}});
        t.Setup.Privilege.UserToken = security.TokenFor(L"PC\\bob");
        run.ImpersonationMode = true;
        run.InstallRunning = true;
        run.RegistryView = run::kRegistryView32;
        testing_support::OpenTestLog(t.Setup, t.Scratch / L"install.log");
    }

    // Where a path below HKEY_CURRENT_USER lands in bob's hive.
    std::wstring InBobsHive(const std::wstring& path) const { return security.HivePathOf(L"PC\\bob") + L"\\" + path; }
    // With no impersonation the path is used as it stands below the real HKEY_CURRENT_USER, the
    // engine's own account.
    std::wstring InOwnHive(const std::wstring& path) const { return path; }
};

// Each primitive impersonates, opens bob's hive and reverts on its own. Two primitives therefore
// give two full rounds of calls and two pairs of log lines, and ImpersonationActive is false again
// afterwards.
TEST_F(Impersonation, WriteForTheLoggedOnUserLandsInHisHiveBetweenTheTwoLines) {
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 0u);
    ASSERT_EQ(privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, appKey, L"Colour", RegistryData::OfText(L"blue")),
              0u);

    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, InBobsHive(appKey), L"Colour").Text, L"blue");
    // The same path in the engine's own hive must stay empty.
    EXPECT_FALSE(testing_support::KeyStored(HKEY_CURRENT_USER, InOwnHive(appKey)));
    EXPECT_EQ(security.Calls, (Lines{L"Impersonate PC\\bob", L"OpenHive PC\\bob", L"Revert", L"Impersonate PC\\bob",
                                     L"OpenHive PC\\bob", L"Revert"}));
    EXPECT_FALSE(run.ImpersonationActive);
    EXPECT_EQ(LoggedLines(t.Setup), (Lines{L" - Starting Impersonation", L" - Ending Impersonation",
                                           L" - Starting Impersonation", L" - Ending Impersonation"}));
}

TEST_F(Impersonation, ReadsComeFromTheLoggedOnUsersHive) {
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 0u);
    ASSERT_EQ(privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, appKey, L"Size", RegistryData::OfNumber(7)), 0u);
    RegistryData data;
    EXPECT_TRUE(privilege::ReadRegistryValue(t.Setup, Hive::CurrentUser, appKey, L"Size", data));
    EXPECT_EQ(data.Number, 7u);
    EXPECT_TRUE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, appKey));
    // With the mode off the same path resolves in the engine's own hive, where the key was never
    // written.
    run.ImpersonationMode = false;  // the engine's own account has no such key
    EXPECT_FALSE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, appKey));
}

// The fake still sees the whole round of calls; only the log lines depend on InstallRunning.
TEST_F(Impersonation, LinesOnlyWhileTheInstallRuns) {
    run.InstallRunning = false;
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 0u);
    EXPECT_EQ(security.Calls, (Lines{L"Impersonate PC\\bob", L"OpenHive PC\\bob", L"Revert"}));
    EXPECT_TRUE(LoggedLines(t.Setup).empty());
}

// With the mode off the key lands in the engine's own hive. With the mode on, a machine-hive read
// makes no security call and logs nothing, so only Hive::CurrentUser leads to impersonation.
TEST_F(Impersonation, OffModeAndOtherHivesUseTheEnginesOwnAccount) {
    run.ImpersonationMode = false;
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 0u);
    EXPECT_TRUE(testing_support::KeyStored(HKEY_CURRENT_USER, InOwnHive(appKey)));

    run.ImpersonationMode = true;
    RegistryData data;
    EXPECT_FALSE(
        privilege::ReadRegistryValue(t.Setup, Hive::LocalMachine, L"SOFTWARE\\NoSuchSetupEngineKey", L"x", data));
    EXPECT_TRUE(security.Calls.empty());
    EXPECT_TRUE(LoggedLines(t.Setup).empty());
}

// After BeginImpersonation leaves ImpersonationActive set, the primitive does not impersonate
// again: the calls hold a single Impersonate. It still reverts at its end, which gives the one
// ending line and clears the flag.
TEST_F(Impersonation, ImpersonationStartedByTheCallerIsUsedAndEnded) {
    ASSERT_EQ(privilege::BeginImpersonation(t.Setup), 0u);
    ASSERT_TRUE(run.ImpersonationActive);
    ASSERT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 0u);
    EXPECT_TRUE(testing_support::KeyStored(HKEY_CURRENT_USER, InBobsHive(appKey)));
    EXPECT_EQ(security.Calls, (Lines{L"Impersonate PC\\bob", L"OpenHive PC\\bob", L"Revert"}));
    EXPECT_FALSE(run.ImpersonationActive);
    EXPECT_EQ(LoggedLines(t.Setup), (Lines{L" - Ending Impersonation"}));
}

// When the logged-on user's hive cannot be opened, the value must not go to the administrator's own hive
// (where the user would never see it and the uninstaller would undo the wrong account's settings).
TEST_F(Impersonation, UnreachableUserHiveFailsThePrimitiveInsteadOfUsingTheEnginesHive) {
    // Only the opening of the hive fails here; impersonating and reverting succeed.
    security.HiveStatus = 5;
    // Each status-returning primitive hands back the hive status unchanged, 5 here, and the
    // existence check reports false.
    EXPECT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 5u);
    EXPECT_EQ(privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, scratch.Path(), L"Colour",
                                          RegistryData::OfText(L"blue")),
              5u);
    RegistryData data;
    EXPECT_EQ(privilege::ReadRegistryValueStatus(t.Setup, Hive::CurrentUser, scratch.Path(), L"Colour", data), 5u);
    EXPECT_FALSE(privilege::RegistryKeyExists(t.Setup, Hive::CurrentUser, scratch.Path()));

    // Neither the key nor the value appears at the same path in the engine's own hive.
    EXPECT_FALSE(testing_support::KeyStored(HKEY_CURRENT_USER, InOwnHive(appKey)));
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, InOwnHive(scratch.Path()), L"Colour").Found);
    EXPECT_FALSE(run.ImpersonationActive);
    EXPECT_EQ(security.Calls.back(), L"Revert");
    // Four primitives each log one start and one end line: 4 × 2 = 8.
    EXPECT_EQ(LoggedLines(t.Setup).size(), 8u);  // every primitive still starts and ends its impersonation
}

struct FailureCase {
    const char* situation;
    run::DisplayMode mode;
    std::wstring switches;
};

// A refused impersonation aborts the step with code 30. The log holds the starting line, an empty
// line, then the message, and exactly one box shows the message. In the fixture's display mode no
// return-error file is left behind.
TEST_F(Impersonation, FailedImpersonationAbortsTheStepWithCode30) {
    security.ImpersonateStatus = 1314;
    const std::uint32_t code = AbortCodeOf([&] {
        (void)privilege::SetRegistryValue(t.Setup, Hive::CurrentUser, appKey, L"x", RegistryData::OfNumber(1));
    });
    EXPECT_EQ(code, 30u);
    EXPECT_EQ(LoggedLines(t.Setup), (Lines{L" - Starting Impersonation", L"", L" - " + kImpersonateFailure}));
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text, kImpersonateFailure);
    EXPECT_FALSE(testing_support::PathExists(t.Setup.Run.TempFolder + L"\\" + run::kReturnErrorFile));
}

// Here the impersonation succeeded and the revert failed, so both the start and the end line come
// before the empty line and the message.
TEST_F(Impersonation, FailedRevertAbortsTheStepWithCode30) {
    security.RevertStatus = 6;
    const std::uint32_t code =
        AbortCodeOf([&] { (void)privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey); });
    EXPECT_EQ(code, 30u);
    EXPECT_EQ(LoggedLines(t.Setup),
              (Lines{L" - Starting Impersonation", L" - Ending Impersonation", L"", L" - " + kRevertFailure}));
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text, kRevertFailure);
}

// In VerySilent mode each failure writes the return-error file instead of showing a box.
// ImpersonationActive is reset between the cases so that each one starts with no impersonation
// active.
TEST_F(Impersonation, VerySilentFailuresLeaveTheReturnErrorFileInsteadOfABox) {
    struct Case {
        platform::Status impersonate, revert;
        std::string reason;
    } cases[] = {
        {1314, 0, "Administrator account required to install this. (Impersonate error under non-admin account)"},
        {0, 6, "Administrator account required to install this. (Revert error under non-admin account)"},
    };
    run.Mode = run::DisplayMode::VerySilent;
    for (const auto& c : cases) {
        security.ImpersonateStatus = c.impersonate;
        security.RevertStatus = c.revert;
        run.ImpersonationActive = false;
        EXPECT_EQ(AbortCodeOf([&] { (void)privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey); }), 30u);
        // Reason, language, an empty line and an empty shown text, as UTF-16 with its mark.
        const std::string bytes = testing_support::ReadFileBytes(run.TempFolder + L"\\" + run::kReturnErrorFile);
        // The expected bytes are the mark followed by each line plus CRLF, with a zero byte after
        // every char. For example, "ENGLISH\r\n" is 9 chars, or 18 bytes. This widening holds only
        // for ASCII text, which all four lines are.
        std::string expected = "\xFF\xFE";
        for (const std::string& line : {c.reason, std::string("ENGLISH"), std::string(), std::string()}) {
            for (char ch : line + "\r\n") expected += std::string{ch, '\0'};
        }
        EXPECT_EQ(bytes, expected);
    }
    // This is checked once, after both cases: neither failure showed a box.
    EXPECT_TRUE(t.Ui.Shown.empty());
}

// When SwitchText is exactly "/diag", the failure comes back as a status (1314) instead of an
// abort. No box is shown, nothing falls back to the engine's own hive, and only the starting line
// is logged.
TEST_F(Impersonation, DiagnosticRunGoesOnButNeverWritesToTheEnginesOwnHive) {
    run.SwitchText = L"/diag";
    security.ImpersonateStatus = 1314;
    EXPECT_EQ(privilege::CreateRegistryKey(t.Setup, Hive::CurrentUser, appKey), 1314u);
    EXPECT_FALSE(testing_support::KeyStored(HKEY_CURRENT_USER, InOwnHive(appKey)));
    EXPECT_TRUE(t.Ui.Shown.empty());
    EXPECT_EQ(LoggedLines(t.Setup), (Lines{L" - Starting Impersonation"}));

    // Anything more than the switch itself is an ordinary run.
    run.SwitchText = L"/DIAG /VERYSILENT";
    // ImpersonateStatus is still set, so with extra switches the same refusal aborts with 30, here
    // straight from BeginImpersonation.
    EXPECT_EQ(AbortCodeOf([&] { (void)privilege::BeginImpersonation(t.Setup); }), 30u);
}

}  // namespace
