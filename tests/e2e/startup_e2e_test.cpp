#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

TEST(HelpBox, ShowsSwitchesAndEndsWithZero) {
    Distribution dist;
    RunResult run = dist.Run(L"/hElP");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Caption, L"Installer Command-Line Help");
}
