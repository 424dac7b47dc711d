// The 64-bit file-system redirection switch: a 32-bit engine on 64-bit Windows is played by the fake; the
// real group is asked only what this 64-bit test build can honestly answer.
#include <gtest/gtest.h>

#include "privilege/privilege.h"
#include "privilege_fakes.h"
#include "test_support.h"

namespace {

using platform::RedirectionCall;
using testing_support::FakeSecurity;
using testing_support::TestSetup;

// FakeSecurity is built here without a hives key; swap is declared after both the fake and t
// because it takes both.
struct Redirection : ::testing::Test {
    FakeSecurity security;
    TestSetup t;
    platform::PlatformSwap<platform::Security> swap{t.Setup.Platform.security, security};
    run::RunState& run = t.Setup.Run;
};

// Each outcome of the fake's system call is mapped to the primitive's result and to
// RedirectionOff. The flag is preset to false before the disable and to true before the revert, so
// each step's own effect shows. Switched and NotApplicable succeed, Failed leaves the flag as it
// was, and Unavailable reports false yet still moves the flag as if it had switched.
TEST_F(Redirection, OutcomesOfTheSystemCall) {
    struct Case {
        const char* situation;
        RedirectionCall outcome;
        bool disableResult, offAfterDisable, revertResult, offAfterRevert;
    } cases[] = {
        {"32-bit engine on 64-bit Windows", RedirectionCall::Switched, true, true, true, false},
        {"the system refuses", RedirectionCall::Failed, false, false, false, true},
        {"Windows without the switch", RedirectionCall::Unavailable, false, true, false, false},
        {"64-bit engine: nothing to switch", RedirectionCall::NotApplicable, true, true, true, false},
    };
    for (const auto& c : cases) {
        security.DisableOutcome = security.RevertOutcome = c.outcome;
        run.RedirectionOff = false;
        EXPECT_EQ(privilege::DisableRedirection(t.Setup), c.disableResult) << c.situation;
        EXPECT_EQ(run.RedirectionOff, c.offAfterDisable) << c.situation;
        run.RedirectionOff = true;
        EXPECT_EQ(privilege::RevertRedirection(t.Setup), c.revertResult) << c.situation;
        EXPECT_EQ(run.RedirectionOff, c.offAfterRevert) << c.situation;
    }
}

// The opaque value the fake handed out on disable must come back unchanged in the single revert
// call.
TEST_F(Redirection, RevertHandsBackTheValueOfTheDisable) {
    ASSERT_TRUE(privilege::DisableRedirection(t.Setup));
    ASSERT_TRUE(privilege::RevertRedirection(t.Setup));
    ASSERT_EQ(security.RevertValues.size(), 1u);
    EXPECT_NE(security.SavedHandedOut, nullptr);
    EXPECT_EQ(security.RevertValues[0], security.SavedHandedOut);
}

// A disable while already off makes no system call and still returns true; the revert uses the
// value from the first disable.
TEST_F(Redirection, ASecondDisableKeepsTheSavedValue) {
    ASSERT_TRUE(privilege::DisableRedirection(t.Setup));
    void* first = security.SavedHandedOut;
    EXPECT_TRUE(privilege::DisableRedirection(t.Setup));
    EXPECT_EQ(security.DisableCalls, 1);
    ASSERT_TRUE(privilege::RevertRedirection(t.Setup));
    EXPECT_EQ(security.RevertValues, std::vector<void*>{first});
}

// An inner scope opened while redirection is already off neither disables again nor reverts when
// it ends. Only the outer scope's end reverts, and it passes the saved value.
TEST_F(Redirection, ScopesNeverNest) {
    {
        privilege::RedirectionOffScope outer(t.Setup);
        ASSERT_TRUE(outer.Disabled());
        {
            privilege::RedirectionOffScope inner(t.Setup);
            EXPECT_TRUE(inner.Disabled());
            EXPECT_EQ(security.DisableCalls, 1);
        }
        // The inner scope ending must not turn redirection back on under the outer one.
        EXPECT_EQ(security.RevertCalls, 0);
        EXPECT_TRUE(run.RedirectionOff);
    }
    EXPECT_EQ(security.RevertCalls, 1);
    EXPECT_FALSE(run.RedirectionOff);
    EXPECT_EQ(security.RevertValues, std::vector<void*>{security.SavedHandedOut});
}

// A scope opened after a direct DisableRedirection finds redirection off and leaves it off, so
// whoever disabled directly must also revert.
TEST_F(Redirection, ScopeInsideAnOpenDisableLeavesItOff) {
    ASSERT_TRUE(privilege::DisableRedirection(t.Setup));
    { privilege::RedirectionOffScope scope(t.Setup); }
    EXPECT_EQ(security.DisableCalls, 1);
    EXPECT_EQ(security.RevertCalls, 0);
    EXPECT_TRUE(run.RedirectionOff);
}

// The early Revert() makes its one attempt even though the fake fails it. The second Revert() and
// the scope's end make no further call.
TEST_F(Redirection, ScopeRevertsOnceWhetherEarlyOrAtTheEnd) {
    {
        privilege::RedirectionOffScope scope(t.Setup);
        security.RevertOutcome = RedirectionCall::Failed;
        EXPECT_FALSE(scope.Revert());
        EXPECT_TRUE(scope.Revert());  // nothing left to revert
    }
    EXPECT_EQ(security.RevertCalls, 1);
}

// A scope whose disable failed has nothing to undo at its end.
TEST_F(Redirection, FailedDisableIsNotRevertedByTheScope) {
    security.DisableOutcome = RedirectionCall::Failed;
    {
        privilege::RedirectionOffScope scope(t.Setup);
        EXPECT_FALSE(scope.Disabled());
    }
    EXPECT_EQ(security.RevertCalls, 0);
}

// This test uses the real platform, not the fake: the scope must succeed, and RedirectionOff
// follows it both on and off.
TEST(RedirectionOnThisBuild, TheRealSwitchSucceedsWithoutTouchingTheFileSystemView) {
    TestSetup t;
    privilege::RedirectionOffScope scope(t.Setup);
    EXPECT_TRUE(scope.Disabled());
    EXPECT_TRUE(t.Setup.Run.RedirectionOff);
#if defined(_WIN64)
    // A 64-bit engine sees the 64-bit system folder already: nothing was handed out to restore.
    EXPECT_EQ(t.Setup.Privilege.SavedRedirection, nullptr);
#endif
    EXPECT_TRUE(scope.Revert());
    EXPECT_FALSE(t.Setup.Run.RedirectionOff);
}

}  // namespace
