// Account rights against a Local Security Authority that holds them: the log lines of every outcome, the
// reversed record for the uninstaller, the protection of accounts whose rights cannot be checked, and the
// policy refresh.
#include "sysconfig/account_rights.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "rights_fakes.h"
#include "test_support.h"
#include "uninstall/uninstall_definition.h"

namespace {

using definition::RightsChange;
using testing_support::FakeRights;
using Lines = std::vector<std::wstring>;

// Every log written by ApplyRightsChanges begins and ends with these lines, followed by an empty
// line.
constexpr const wchar_t* kBegin = L" - BEGIN ModifyRights (Privileges) Processing";
constexpr const wchar_t* kEnd = L" - END ModifyRights (Privileges) Processing";
// Logged, and the policy refreshed, only when at least one change succeeded.
constexpr const wchar_t* kRefresh = L" - At least one success, so refreshing policy for both the computer and the user";

// Each test gets its own scratch log. Windows major 10 allows the changes and forces both policy
// refreshes, and RunningAccount is what the current user resolves to when not impersonating.
struct ModifyRights : ::testing::Test {
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    FakeRights lsa;
    platform::PlatformSwap<platform::AccountRights> swap{setup.Platform.rights, lsa};

    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        setup.Run.WindowsMajor = 10;
        setup.Run.RunningAccount = L"PC\\admin";
    }
    Lines Log() { return testing_support::LoggedLines(setup); }
    // Fields in order: the account as written, true to add, the right name, and the flag that
    // keeps the change out of the uninstall record.
    static RightsChange Item(const std::wstring& account, bool add, const std::wstring& right, bool keep = false) {
        return {account, add, right, keep};
    }
};

TEST_F(ModifyRights, GrantingUsersALogonRightRecordsItsRemovalForTheUninstaller) {
    // The lowercase right name is logged and sent in its canonical spelling, and Users reaches the
    // authority as its SID.
    setup.Items.RightsChanges = {Item(L"Users", true, L"seservicelogonright")};
    sysconfig::ApplyRightsChanges(setup);
    EXPECT_EQ(Log(), (Lines{kBegin, L" - ModifyRights: Add right SeServiceLogonRight for Users",
                            L" - Success adding right", kRefresh, kEnd, L""}));
    EXPECT_EQ(lsa.Changes, Lines{L"add SeServiceLogonRight S-1-5-32-545"});
    EXPECT_TRUE(lsa.Held[L"S-1-5-32-545"].count(L"SeServiceLogonRight"));
    // The item is rewritten in place into the reverse change: Account becomes the resolved SID,
    // Add flips to false and RightName takes the canonical spelling.
    const RightsChange& item = setup.Items.RightsChanges[0];
    EXPECT_EQ(item.Account, L"S-1-5-32-545");
    EXPECT_FALSE(item.Add);  // the uninstaller removes it again
    EXPECT_EQ(item.RightName, L"SeServiceLogonRight");
    // The user's policy first, then the computer's, both forced on this Windows.
    EXPECT_EQ(lsa.Refreshes, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));
}

TEST_F(ModifyRights, TheUninstallDefinitionHoldsEachChangeReversedWithTheAccountsSid) {
    lsa.Held[L"S-1-5-32-544"] = {L"SeDebugPrivilege"};
    lsa.Held[L"S-1-5-21-1-2-3-1001"] = {L"SeShutdownPrivilege"};
    // Administrators already holds its right, so that item leaves no record; the removal from
    // alice is applied and recorded as an add.
    setup.Items.RightsChanges = {Item(L"Users", true, L"SeServiceLogonRight"),
                                 Item(L"Administrators", true, L"SeDebugPrivilege"),  // already held: nothing
                                 Item(L"alice", false, L"seshutdownprivilege")};
    sysconfig::ApplyRightsChanges(setup);
    // These settings are set only for writing the uninstall definition.
    setup.Settings.Name = L"Tool";
    setup.Run.DefinitionEncoding = 1200;
    setup.Run.ProgramFolder = t.Scratch.Path();
    setup.Run.UninstallDefinitionPath = t.Scratch / L"KWBun.dat";
    ASSERT_TRUE(uninstall::WriteUninstallDefinition(setup));
    Lines rights;
    // The definition is read back as UTF-16 and only MODIFYRIGHTS lines are kept; the Users entry
    // shows its SID while alice stays as written.
    for (const auto& line : testing_support::Utf16Lines(testing_support::ReadFileBytes(t.Scratch / L"KWBun.dat")))
        if (line.rfind(L"MODIFYRIGHTS:", 0) == 0) rights.push_back(line);
    EXPECT_EQ(rights, (Lines{L"MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeServiceLogonRight",
                             L"MODIFYRIGHTS:alice<TYPE>ADD<RIGHT>SeShutdownPrivilege"}));
    EXPECT_FALSE(lsa.Held[L"S-1-5-21-1-2-3-1001"].count(L"SeShutdownPrivilege"));
}

TEST_F(ModifyRights, NothingIsChangedOrRecordedWhenTheRightIsAlreadyAsWanted) {
    // The account name is matched without regard to case, so users finds the SID holding the
    // right; Everyone does not hold the right it should lose.
    lsa.Held[L"S-1-5-32-545"] = {L"SeBatchLogonRight"};
    setup.Items.RightsChanges = {Item(L"users", true, L"SeBatchLogonRight"),
                                 Item(L"Everyone", false, L"SeDebugPrivilege")};
    sysconfig::ApplyRightsChanges(setup);
    EXPECT_EQ(Log(), (Lines{kBegin, L" - ModifyRights: Add right SeBatchLogonRight for users",
                            L" - User/group already has right.  No modifications made.",
                            L" - ModifyRights: Remove right SeDebugPrivilege for Everyone",
                            L" - User/group already does not have this right.  No modifications made.", kEnd, L""}));
    EXPECT_TRUE(lsa.Changes.empty());
    EXPECT_TRUE(lsa.Refreshes.empty());
    // A cleared Account marks an item that leaves nothing for the uninstaller.
    for (const auto& item : setup.Items.RightsChanges) EXPECT_TRUE(item.Account.empty());
}

TEST_F(ModifyRights, AnAccountWhoseRightsCannotBeCheckedIsLeftAlone) {
    struct Case {
        const wchar_t* Account;
        platform::LsaStatus Enumeration;
    } cases[] = {
        {L"S-1-5-21-9-9-9-500", platform::lsa::Success},  // a SID that names no account here
        {L"S-1-5-xyz", platform::lsa::Success},           // a SID text that does not parse
        {L"Users", 0xC0000022u},                          // the enumeration is refused
        {L"Users", platform::lsa::FreeFailed},            // the returned list could not be given back
    };
    for (const Case& c : cases) {
        // Each row uses its own setup, log and fake, so only that row's five lines are logged:
        // begin, the action, the error, end and the trailing empty line.
        testing_support::TestSetup local;
        FakeRights fake;
        fake.EnumerationStatus = c.Enumeration;
        platform::PlatformSwap<platform::AccountRights> guard(local.Setup.Platform.rights, fake);
        testing_support::OpenTestLog(local.Setup, local.Scratch / L"install.log");
        local.Setup.Run.WindowsMajor = 10;
        local.Setup.Items.RightsChanges = {Item(c.Account, true, L"SeDebugPrivilege")};
        sysconfig::ApplyRightsChanges(local.Setup);
        const Lines log = testing_support::LoggedLines(local.Setup);
        ASSERT_EQ(log.size(), 5u) << c.Account;
        EXPECT_EQ(log[2],
                  L" - ERROR: An error occurred checking to see what users/groups have this right, therefore for the "
                  L"protection of the user/group, the modification will not be made.")
            << c.Account;
        EXPECT_TRUE(fake.Changes.empty()) << c.Account;
        EXPECT_TRUE(local.Setup.Items.RightsChanges[0].Account.empty()) << c.Account;
    }
}

TEST_F(ModifyRights, AFailedChangeIsLoggedAndNotRecorded) {
    // Both items fail, so neither is recorded and no refresh is logged or made.
    setup.Items.RightsChanges = {Item(L"NoSuchAccount", true, L"SeBogusRight"),
                                 Item(L"alice", false, L"SeDebugPrivilege")};
    lsa.Held[L"S-1-5-21-1-2-3-1001"] = {L"SeDebugPrivilege"};
    lsa.ChangeStatus = 0xC0000060u;  // no such privilege
    sysconfig::ApplyRightsChanges(setup);
    EXPECT_EQ(Log(),
              (Lines{kBegin, L" - ModifyRights: Add right SeBogusRight for NoSuchAccount",
                     L" - ERROR: Failure adding right", L" - ModifyRights: Remove right SeDebugPrivilege for alice",
                     L" - ERROR: Failure removing right", kEnd, L""}));
    // The unknown account never reached the authority; the refused removal did.
    EXPECT_EQ(lsa.Changes, Lines{L"remove SeDebugPrivilege S-1-5-21-1-2-3-1001"});
    EXPECT_TRUE(lsa.Refreshes.empty());
    for (const auto& item : setup.Items.RightsChanges) EXPECT_TRUE(item.Account.empty());
}

TEST_F(ModifyRights, NoUninstallChangesButKeepsNothingForTheUninstaller) {
    // The last argument keeps the change out of the uninstall record: the right is added and
    // policy refreshed, yet Account is cleared.
    setup.Items.RightsChanges = {Item(L"Administrators", true, L"SeLockMemoryPrivilege", true)};
    sysconfig::ApplyRightsChanges(setup);
    EXPECT_TRUE(lsa.Held[L"S-1-5-32-544"].count(L"SeLockMemoryPrivilege"));
    EXPECT_TRUE(setup.Items.RightsChanges[0].Account.empty());
    EXPECT_EQ(lsa.Refreshes.size(), 2u);
}

TEST_F(ModifyRights, CurrentUserIsTheLoggedOnUserWhileImpersonating) {
    struct Case {
        bool Impersonating;
        const wchar_t* LoggedOn;
        const wchar_t* Label;
        const wchar_t* Account;
    } cases[] = {
        {true, L" PC\\alice ", L"Current User (Logged-On User: PC\\alice)", L"PC\\alice"},
        {false, L"PC\\alice", L"Current User (PC\\admin)", L"PC\\admin"},
        {true, L"", L"Current User (PC\\admin)", L"PC\\admin"},
    };
    // While impersonating, a non-empty logged-on user, trimmed of spaces, becomes the account and
    // is named in the label. Otherwise, or when that user is empty, the running account is used.
    for (const Case& c : cases) {
        setup.Run.ImpersonationMode = c.Impersonating;
        setup.Run.LoggedOnUser = c.LoggedOn;
        const sysconfig::Trustee trustee = sysconfig::ResolveTrustee(setup, L"current user");
        EXPECT_EQ(trustee.Label, c.Label);
        EXPECT_EQ(trustee.Account, c.Account);
    }
    // Well-known group names resolve to SIDs; a domain account passes through unchanged.
    EXPECT_EQ(sysconfig::ResolveTrustee(setup, L"Power Users").Account, L"S-1-5-32-547");
    EXPECT_EQ(sysconfig::ResolveTrustee(setup, L"Authenticated Users").Account, L"S-1-5-11");
    EXPECT_EQ(sysconfig::ResolveTrustee(setup, L"Guests").Account, L"S-1-5-32-546");
    EXPECT_EQ(sysconfig::ResolveTrustee(setup, L"DOMAIN\\bob").Account, L"DOMAIN\\bob");
}

TEST_F(ModifyRights, OlderWindowsSkipsEverythingAndVistaWithoutServicePackRefreshesWithoutForce) {
    // Major 4 is below Windows 2000: the error is logged, the change list is emptied and the
    // authority is never called.
    setup.Run.WindowsMajor = 4;
    setup.Items.RightsChanges = {Item(L"Users", true, L"SeDebugPrivilege")};
    sysconfig::ApplyRightsChanges(setup);
    EXPECT_EQ(Log(), (Lines{kBegin,
                            L" - ERROR: ModifyRights (Privileges) processing requires Windows 2000 or greater.  All "
                            L"processing skipped.",
                            kEnd, L""}));
    EXPECT_TRUE(setup.Items.RightsChanges.empty());
    EXPECT_TRUE(lsa.Changes.empty());

    struct Case {
        std::uint32_t Major, Minor, ServicePack;
        bool Force;
    } cases[] = {{5, 0, 4, false}, {5, 1, 0, true}, {6, 0, 0, false}, {6, 0, 1, true}, {10, 0, 0, true}};
    for (const Case& c : cases) {
        lsa.Refreshes.clear();
        setup.Run.WindowsMajor = c.Major;
        setup.Run.WindowsMinor = c.Minor;
        setup.Run.ServicePackMajor = c.ServicePack;
        // The first element of each recorded refresh is the argument passed here, true, and the
        // second is the force flag.
        sysconfig::RefreshGroupPolicy(setup, true);
        EXPECT_EQ(lsa.Refreshes, (std::vector<std::pair<bool, bool>>{{true, c.Force}})) << c.Major << "." << c.Minor;
    }
}

// Names are looked up ignoring case but not spaces: a known name gets its canonical spelling, and
// an unknown one or one with a leading space is returned unchanged.
TEST(CanonicalRightName, KnownNamesGetTheirWindowsSpellingOthersStay) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"seservicelogonright", L"SeServiceLogonRight"},
        {L"SEDEBUGPRIVILEGE", L"SeDebugPrivilege"},
        {L"SeSystemtimePrivilege", L"SeSystemtimePrivilege"},
        {L"setrustedcredmanaccessprivilege", L"SeTrustedCredManAccessPrivilege"},
        {L"SeBogusRight", L"SeBogusRight"},
        {L" sedebugprivilege", L" sedebugprivilege"},
    };
    for (const auto& [text, canonical] : cases) EXPECT_EQ(sysconfig::CanonicalRightName(text), canonical) << text;
}

}  // namespace
