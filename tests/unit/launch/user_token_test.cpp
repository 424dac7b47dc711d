// Taking the logged-on user's token at load time, on computers the fake makes up: an administrator running
// the engine while a standard user sits at the console.
#include "launch/user_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using testing_support::FakeSecurity;
using testing_support::FakeShell;
using testing_support::TestSetup;

// Fixture with a fake security layer and a fake shell built on it. SetUp adds two accounts and two
// ownerless processes in session 0, so each test adds only the processes it is about.
struct UserToken : ::testing::Test {
    FakeSecurity security;
    FakeShell shell{security};
    TestSetup t;
    platform::PlatformSwap<platform::Security> securitySwap{t.Setup.Platform.security, security};
    platform::PlatformSwap<platform::Shell> shellSwap{t.Setup.Platform.shell, shell};
    run::RunState& run = t.Setup.Run;

    void SetUp() override {
        testing_support::MakeFolder(t.Scratch / L"bob");
        // bob's profile is a real scratch folder, so its writability can be checked. His TMP ends
        // with a backslash, which the kept temp folder must not keep.
        security.AddAccount({L"PC\\bob",
                             L"S-1-5-21-7-7-7-1001",
                             t.Scratch / L"bob",
                             {{L"TMP", L"C:\\users\\bob\\AppData\\Local\\Temp\\"}, {L"TEMP", L"C:\\bobtemp"}}});
        security.AddAccount({L"PC\\carol", L"S-1-5-21-7-7-7-1002", t.Scratch / L"carol", {}});
        // Only processes owned by this account may give the kept token.
        run.LoggedOnUser = L"PC\\bob";
        security.Run(4, L"System", L"", 0);
        security.Run(610, L"svchost.exe", L"", 0);
    }
    // AcquireUserToken works on the whole setup: it fills Privilege.UserToken and the run's user
    // folders, and its result is one of the values the tests check.
    launch::UserTokenResult Acquire() { return launch::AcquireUserToken(t.Setup); }
    // Names the account the fake issued the kept token for, so a test can tell which process gave
    // it.
    std::wstring KeptFor() const { return security.AccountOfToken(t.Setup.Privilege.UserToken.Get()); }
};

// Explorer is asked first, although bob's notepad came earlier and Explorer's name is in another
// letter case. Only its token is taken.
TEST_F(UserToken, KeepsTheLoggedOnUsersTokenExplorerFirst) {
    security.Run(1200, L"notepad.exe", L"PC\\bob");
    security.Run(1300, L"Explorer.EXE", L"PC\\bob");
    EXPECT_EQ(Acquire(), launch::UserTokenResult::Kept);
    EXPECT_EQ(security.TokensTaken, std::vector<std::uint32_t>{1300});
    EXPECT_EQ(KeptFor(), L"PC\\bob");
    EXPECT_TRUE(run.UserProfileWritable);
    EXPECT_EQ(run.UserTempFolder, L"C:\\users\\bob\\AppData\\Local\\Temp");
    // After acquisition nothing is being impersonated and exactly one token is open, the kept one.
    // Releasing it closes that token.
    EXPECT_TRUE(security.ActingAs.empty());
    EXPECT_EQ(security.TokensOpen(), 1);

    launch::ReleaseUserToken(t.Setup);
    EXPECT_EQ(security.TokensOpen(), 0);
}

// TMP wins over TEMP and loses its trailing backslash. With neither variable the folder becomes
// empty, and "stale" shows each acquisition overwrites the old value.
TEST_F(UserToken, UserTempFolderFromTmpElseTemp) {
    struct Case {
        std::map<std::wstring, std::wstring> environment;
        std::wstring expected;
    } cases[] = {
        {{{L"TMP", L"D:\\t\\"}, {L"TEMP", L"D:\\other"}}, L"D:\\t"},
        {{{L"TEMP", L"D:\\temp"}}, L"D:\\temp"},
        {{}, L""},
    };
    security.Run(1300, L"explorer.exe", L"PC\\bob");
    for (const auto& c : cases) {
        // Others[0] is bob, the first account added in SetUp.
        security.Others[0].Environment = c.environment;
        run.UserTempFolder = L"stale";
        ASSERT_EQ(Acquire(), launch::UserTokenResult::Kept);
        EXPECT_EQ(run.UserTempFolder, c.expected);
    }
}

// The profile path runs through a file, so nothing can be created under it. The token is still
// kept; only the profile is recorded as not writable.
TEST_F(UserToken, ProfileWritabilityIsRecorded) {
    testing_support::WriteFileBytes(t.Scratch / L"blocker", "x");
    security.Others[0].Profile = t.Scratch / L"blocker\\bob";
    security.Run(1300, L"explorer.exe", L"PC\\bob");
    EXPECT_EQ(Acquire(), launch::UserTokenResult::Kept);
    EXPECT_FALSE(run.UserProfileWritable);
}

// Each case keeps the two SetUp processes and adds one explorer.exe. resize(2) drops the previous
// case's process first.
TEST_F(UserToken, NoTokenWithoutAnotherUserAtTheConsole) {
    struct Case {
        const char* situation;
        std::wstring account;
        std::uint32_t session;
    } cases[] = {
        {"only the engine's own account is at the desktop", L"", 1},
        {"the user's desktop is in another session", L"PC\\bob", 2},
        {"a third account's program at the console", L"PC\\carol", 1},
    };
    for (const auto& c : cases) {
        security.Processes.resize(2);
        security.Run(1300, L"explorer.exe", c.account, c.session);
        EXPECT_EQ(Acquire(), launch::UserTokenResult::None) << c.situation;
        // A search that finds nobody leaves no token, no open handle and no impersonation behind.
        EXPECT_FALSE(t.Setup.Privilege.UserToken) << c.situation;
        EXPECT_EQ(security.TokensOpen(), 0) << c.situation;
        EXPECT_TRUE(security.ActingAs.empty()) << c.situation;
    }
}

// A program started under another account on the user's desktop must not stand in for the user.
TEST_F(UserToken, TheLoggedOnUsersOwnProgramIsPreferredToAnotherAccountsExplorer) {
    security.Run(1300, L"explorer.exe", L"PC\\carol");
    security.Run(1400, L"notepad.exe", L"PC\\bob");
    EXPECT_EQ(Acquire(), launch::UserTokenResult::Kept);
    EXPECT_EQ(KeptFor(), L"PC\\bob");
    EXPECT_EQ(security.TokensOpen(), 1);
    // Carol's Explorer is never impersonated, not even tried before bob's notepad.
    EXPECT_EQ(std::count(security.Calls.begin(), security.Calls.end(), L"Impersonate PC\\carol"), 0);
}

// A nonzero revert status gives RevertFailed and no kept token, even though bob's Explorer was
// found.
TEST_F(UserToken, FailedRevertIsReported) {
    security.Run(1300, L"explorer.exe", L"PC\\bob");
    security.RevertStatus = 6;
    EXPECT_EQ(Acquire(), launch::UserTokenResult::RevertFailed);
    EXPECT_FALSE(t.Setup.Privilege.UserToken);
}

// Impersonation fails with a nonzero status, and no other candidate is left, so the result is None
// with no token open.
TEST_F(UserToken, AProcessThatCannotBeImpersonatedIsPassedOver) {
    security.Run(1300, L"explorer.exe", L"PC\\bob");
    security.ImpersonateStatus = 1346;
    EXPECT_EQ(Acquire(), launch::UserTokenResult::None);
    EXPECT_EQ(security.TokensOpen(), 0);
}

// 120 ownerless tool.exe processes come before Explorer. Explorer must still be found, so the
// search does not stop after a fixed number of processes.
TEST_F(UserToken, ExplorerIsStillFoundPastTheCandidateLimit) {
    for (std::uint32_t id = 2000; id < 2120; ++id) security.Run(id, L"tool.exe", L"");
    security.Run(3000, L"explorer.exe", L"PC\\bob");
    EXPECT_EQ(Acquire(), launch::UserTokenResult::Kept);
    EXPECT_EQ(security.TokensTaken, std::vector<std::uint32_t>{3000});
}

// An empty or unknown logged-on user ends the search before any token is taken.
TEST_F(UserToken, WithoutAKnownLoggedOnUserNoProcessIsAsked) {
    security.Run(1300, L"explorer.exe", L"PC\\bob");
    for (const wchar_t* user : {L"", L"PC\\nobody"}) {
        run.LoggedOnUser = user;
        EXPECT_EQ(Acquire(), launch::UserTokenResult::None);
    }
    EXPECT_TRUE(security.TokensTaken.empty());
}

}  // namespace
