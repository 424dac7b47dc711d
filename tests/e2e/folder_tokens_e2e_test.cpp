// The private work folder of "<TEMPFOLDERDESIGNATED>" in a real run: made by the run, there while the run is
// under way, gone after it, and a folder of that name that was there before is neither taken nor removed.
// The run is held under way by a definition fault that the engine reports after the tokens are filled in
// (an incomplete MODIFYRIGHTS line): while its box is up, the test looks at the temporary folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;
using Lines = std::vector<std::wstring>;

namespace {

constexpr std::uint32_t kDefinitionInvalid = 2;
const std::wstring kRightsTypeMissing =
    L"KWBset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement.";

std::string Utf16File(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\r\n";
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

Lines Definition(const std::wstring& target) {
    return {L"<PROGRAMINFO>",
            L"NAME:Work Folder Test",
            L"VERSION:1.0",
            L"</PROGRAMINFO>",
            L"<MISCELLANEOUS>",
            L"MODIFYRIGHTS:Users",
            L"</MISCELLANEOUS>",
            L"<INSTALL>",
            L"files\\readme.txt<TO>" + target,
            L"</INSTALL>"};
}

struct Observed {
    RunResult Result;
    std::vector<std::wstring> DuringRun;  // "KWBTF1-*" names in the temporary folder while the box was up
};

std::vector<std::wstring> WorkFolders(const std::wstring& temp) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((temp + L"\\KWBTF1-*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

Observed RunWith(Distribution& dist, const std::wstring& target) {
    dist.WriteBytes(L"KWBset.dat", Utf16File(Definition(target)));
    dist.WriteBytes(L"bp-kwbsetflag.dat", "");
    Observed seen;
    seen.Result = dist.Run(L"", [&](const SeenBox& box) {
        if (box.Text == kRightsTypeMissing) seen.DuringRun = WorkFolders(dist.TempFolder());
        return IDOK;
    });
    return seen;
}

TEST(WorkFolder, ExistsWhileTheRunIsUnderWayAndIsGoneAfterIt) {
    Distribution dist;
    Observed seen = RunWith(dist, L"<TEMPFOLDERDESIGNATED>\\readme.txt");
    ASSERT_FALSE(seen.Result.TimedOut);
    EXPECT_EQ(seen.Result.ExitCode, kDefinitionInvalid);
    ASSERT_EQ(seen.Result.Boxes.size(), 1u);
    EXPECT_EQ(seen.Result.Boxes[0].Text, kRightsTypeMissing);
    EXPECT_EQ(seen.DuringRun, (std::vector<std::wstring>{L"KWBTF1-1"}));
    EXPECT_TRUE(WorkFolders(dist.TempFolder()).empty());
}

TEST(WorkFolder, IsNotMadeWithoutTheToken) {
    Distribution dist;
    Observed seen = RunWith(dist, L"<TEMPFOLDER>\\readme.txt");
    ASSERT_FALSE(seen.Result.TimedOut);
    ASSERT_EQ(seen.Result.Boxes.size(), 1u);
    EXPECT_EQ(seen.Result.Boxes[0].Text, kRightsTypeMissing);
    EXPECT_TRUE(seen.DuringRun.empty());
}

TEST(WorkFolder, AFolderOfThatNameFromBeforeIsLeftAlone) {
    Distribution dist;
    const std::wstring before = dist.TempPath(L"KWBTF1-1");
    ASSERT_TRUE(CreateDirectoryW(before.c_str(), nullptr));
    WriteFileBytes(before + L"\\someone-elses.txt", "keep me");
    Observed seen = RunWith(dist, L"<TEMPFOLDERDESIGNATED>\\readme.txt");
    ASSERT_FALSE(seen.Result.TimedOut);
    EXPECT_EQ(seen.Result.ExitCode, kDefinitionInvalid);
    EXPECT_EQ(seen.DuringRun, (std::vector<std::wstring>{L"KWBTF1-1", L"KWBTF1-2"}));
    EXPECT_EQ(WorkFolders(dist.TempFolder()), (std::vector<std::wstring>{L"KWBTF1-1"}));
    EXPECT_EQ(ReadBytes(before + L"\\someone-elses.txt"), "keep me");
}

}  // namespace
