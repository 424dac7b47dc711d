// The account facts, the logged-on user's token and impersonation through the real system calls. Under
// Wine there is one account ("VM\root"-style), logged on and elevated, with UAC switched off.
#include <windows.h>
#define SECURITY_WIN32
#include <gtest/gtest.h>
#include <security.h>

#include <regex>
#include <string>

#include "launch/user_token.h"
#include "privilege/privilege.h"
#include "privilege_fakes.h"
#include "startup/account_facts.h"
#include "test_support.h"

namespace {

using testing_support::TestSetup;

bool ThreadImpersonates() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    CloseHandle(token);
    return true;
}

TEST(AccountsOnThisSystem, TheEngineRunsAsAnElevatedAdministratorWhoIsLoggedOn) {
    TestSetup t;
    auto& run = t.Setup.Run;
    run.WindowsMajor = t.Setup.Platform.version->Query().Major;

    EXPECT_TRUE(startup::IsAdminAccount(t.Setup));
    EXPECT_TRUE(std::regex_match(run.RunningAccount, std::wregex(LR"([^\\]+\\[^\\]+)"))) << run.RunningAccount;
    // The same text as the system's SAM-compatible name of the account.
    wchar_t samName[512];
    ULONG samSize = 512;
    ASSERT_TRUE(GetUserNameExW(NameSamCompatible, samName, &samSize));
    EXPECT_EQ(run.RunningAccount, std::wstring(samName));

    ASSERT_TRUE(startup::ReadLoggedOnUser(t.Setup));
    EXPECT_TRUE(foundation::EqualsNoCase(run.LoggedOnUser, run.RunningAccount)) << run.LoggedOnUser;

    // The network account interface is asked (and answers with a status of its own).
    const run::UserKind kind = startup::ClassifyLoggedOnUser(t.Setup);
    EXPECT_NE(run.AccountQueryStatus, run::kNoAccountQuery);
    EXPECT_EQ(kind, run.AccountQueryStatus == 0 ? run::UserKind::Administrator : run::UserKind::Undetermined);

    EXPECT_EQ(privilege::ProcessHasAdminRights(t.Setup), 1);
    EXPECT_TRUE(startup::AdminRightsInEffect(t.Setup));
    ASSERT_GE(run.WindowsMajor, 6u);
    EXPECT_EQ(startup::GetUacState(t.Setup), 1);  // UAC off, elevated
}

TEST(AccountsOnThisSystem, NoOtherUsersTokenIsTakenAndTheThreadStaysItself) {
    TestSetup t;
    ASSERT_TRUE(startup::ReadLoggedOnUser(t.Setup));
    EXPECT_EQ(launch::AcquireUserToken(t.Setup), launch::UserTokenResult::None);
    EXPECT_FALSE(t.Setup.Privilege.UserToken);
    EXPECT_FALSE(ThreadImpersonates());
}

// The engine's own token stands in for the logged-on user's: the round trip through impersonation and
// the hive of the impersonated account lands in this account's hive, and the thread is itself again.
TEST(AccountsOnThisSystem, ImpersonatedRegistryWriteRoundTrip) {
    testing_support::ScratchRegistryKey scratch;
    TestSetup t;
    auto& security = *t.Setup.Platform.security;
    platform::TokenHandle own = nullptr;
    ASSERT_EQ(security.TakeProcessToken(GetCurrentProcessId(), own), 0u);
    t.Setup.Privilege.UserToken = platform::OwnedToken(security, own);
    t.Setup.Run.ImpersonationMode = true;

    ASSERT_EQ(privilege::SetRegistryValue(t.Setup, platform::Hive::CurrentUser, scratch.Path(), L"Seen",
                                          privilege::RegistryData::OfText(L"yes")),
              0u);
    EXPECT_EQ(testing_support::ReadStored(HKEY_CURRENT_USER, scratch.Path(), L"Seen").Text, L"yes");
    EXPECT_FALSE(t.Setup.Run.ImpersonationActive);
    EXPECT_FALSE(ThreadImpersonates());
}

}  // namespace
