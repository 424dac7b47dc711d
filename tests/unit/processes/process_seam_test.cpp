// The real process, token and Restart Manager calls under the system the tests run on: what the decision
// logic is fed in a real run.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

TEST(ProcessSeam, ListsThisProcessWithItsImageAndStart) {
    platform::Processes& processes = platform::RealProcesses();
    std::vector<platform::RunningProcess> running;
    ASSERT_EQ(processes.List(true, running), platform::kOk);
    const std::wstring self = platform::RealFiles().ModuleFileName();
    // This very process: other copies of the test program may run beside it, and one may just have ended.
    const auto own = static_cast<std::uint32_t>(GetCurrentProcessId());
    auto found =
        std::find_if(running.begin(), running.end(), [&](const platform::RunningProcess& p) { return p.Id == own; });
    ASSERT_NE(found, running.end());
    EXPECT_TRUE(foundation::EqualsNoCase(found->Path, self));
    EXPECT_NE(found->CreationTime, 0u);

    // Opened by id for ending, the handle names the same image and start; nothing is ended here.
    platform::ProcessHandle raw = nullptr;
    ASSERT_EQ(processes.OpenForTermination(found->Id, raw), platform::kOk);
    platform::OwnedProcess process(processes, raw);
    std::wstring image;
    std::uint64_t created = 0;
    ASSERT_EQ(processes.Identity(raw, image, created), platform::kOk);
    EXPECT_TRUE(foundation::EqualsNoCase(image, self));
    EXPECT_EQ(created, found->CreationTime);
    EXPECT_EQ(processes.IdOf(raw), found->Id);
    EXPECT_EQ(processes.Wait(raw, 0), platform::WaitOutcome::TimedOut);
}

TEST(ProcessSeam, PrivilegeAndIntegrityOfTheOwnToken) {
    platform::Security& security = platform::RealSecurity();
    EXPECT_EQ(security.SetOwnPrivilege(L"SeDebugPrivilege", true), platform::kOk);
    EXPECT_EQ(security.SetOwnPrivilege(L"SeDebugPrivilege", false), platform::kOk);
    EXPECT_NE(security.SetOwnPrivilege(L"SeNoSuchPrivilege", true), platform::kOk);
    std::vector<platform::RunningProcess> running;
    ASSERT_EQ(platform::RealProcesses().List(true, running), platform::kOk);
    const std::wstring self = platform::RealFiles().ModuleFileName();
    for (const auto& p : running) {
        if (!foundation::EqualsNoCase(p.Path, self)) continue;
        std::uint32_t level = 0;
        ASSERT_EQ(security.ProcessIntegrity(p.Id, level), platform::kOk);
        // Every process of an elevated test run is of high integrity or above.
        EXPECT_GE(level, 8192u);
    }
}

TEST(ProcessSeam, RestartManagerSessionOpensAndEnds) {
    platform::RestartManager& rm = platform::RealRestartManager();
    testing_support::ScratchFolder scratch;
    const std::wstring file = scratch / L"held.dat";
    testing_support::WriteFileBytes(file, "x");
    std::uint32_t session = 0;
    std::wstring key;
    const platform::Status started = rm.StartSession(session, key);
    if (started == platform::error::ProcNotFound) GTEST_SKIP() << "no Restart Manager on this system";
    ASSERT_EQ(started, platform::kOk);
    EXPECT_EQ(rm.RegisterFiles(session, {file}), platform::kOk);
    std::vector<platform::RmAffectedApp> apps;
    std::uint32_t reasons = 0;
    EXPECT_EQ(rm.AffectedApps(session, apps, reasons), platform::kOk);
    // Nothing holds the file.
    EXPECT_TRUE(apps.empty());
    EXPECT_EQ(rm.EndSession(session), platform::kOk);
}

}  // namespace
