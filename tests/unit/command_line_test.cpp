/*
 * Pins down switch matching: /diag counts as the diagnostic switch only as the entire switch text,
 * in any letter case.
 */
#include <gtest/gtest.h>

#include "startup/command_line.h"

using namespace startup;

TEST(SwitchMatching, DiagOnlyAsWholeText) {
    EXPECT_TRUE(IsDiagnosticRun(L"/diag"));
    EXPECT_FALSE(IsDiagnosticRun(L"/DIAG /SHOWLOG"));
    EXPECT_FALSE(SwitchPresent(L"/DIAG /SHOWLOG", L"/DIAG"));
    EXPECT_TRUE(SwitchPresent(L"/DIAG /SHOWLOG", L"/SHOWLOG"));
}
