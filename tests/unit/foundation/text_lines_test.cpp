// The one splitter of CR LF text (backup indexes, task texts of the uninstall definition).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text.h"

namespace {

using Lines = std::vector<std::wstring>;

TEST(SplitCrLfLines, OnlyCrLfEndsALineAndTheLastEndAddsNoEmptyLine) {
    struct Case {
        std::wstring text;
        Lines lines;
    } cases[] = {
        {L"", {}},
        {L"one", {L"one"}},
        {L"one\r\n", {L"one"}},
        {L"one\r\ntwo", {L"one", L"two"}},
        {L"one\r\n\r\ntwo\r\n", {L"one", L"", L"two"}},
        {L"\r\n", {L""}},
        {L"one\ntwo\rthree", {L"one\ntwo\rthree"}},
        {L"one\r\n\r\n", {L"one", L""}},
    };
    for (const auto& c : cases) EXPECT_EQ(foundation::SplitCrLfLines(c.text), c.lines) << c.text.size();
}

}  // namespace
