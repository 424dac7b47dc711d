/*
 * Tests CheckProgramFolder, which takes a requested install folder and a list of Windows folders
 * and returns a refusal kind with the folder after resolution. It also tests FolderRefusalText,
 * which turns a refusal into the message shown. The table test compares the resolved folder for
 * every refusal except NotFullPath, where nothing usable is resolved.
 */
#include "startup/program_folder.h"

#include <gtest/gtest.h>

using namespace startup;

namespace {

// Only these exact folders are refused, compared without regard to case; a folder beneath one of
// them, such as C:\windows\Product, passes.
const std::vector<std::wstring> kWindowsFolders = {L"C:\\windows", L"C:\\windows\\system32", L"C:\\windows\\syswow64",
                                                   L"C:\\Program Files"};

const std::wstring kLongest = L"C:\\Apps\\" + std::wstring(kLongestProgramFolder - 8, L'L');
const std::wstring kTooLong = kLongest + L"M";
const std::wstring kLongestWithDots = L"C:\\Apps\\x\\..\\" + std::wstring(kLongestProgramFolder - 8, L'L');

TEST(ProgramFolder, OnlyFullPathsOutsideTheRootsAndWindowsPass) {
    struct Case {
        const wchar_t* Value;
        FolderRefusal Refusal;
        const wchar_t* Folder;
    };
    const Case cases[] = {
        {L"C:\\Apps\\My Product", FolderRefusal::None, L"C:\\Apps\\My Product"},
        {L"c:\\Apps\\Product\\", FolderRefusal::None, L"c:\\Apps\\Product"},
        {L"C:\\Apps\\.\\Old\\..\\Product", FolderRefusal::None, L"C:\\Apps\\Product"},
        {L"C:\\Apps\\\\Product", FolderRefusal::None, L"C:\\Apps\\Product"},
        {L"C:\\..\\..\\Product", FolderRefusal::None, L"C:\\Product"},  // never above the drive
        {L"\\\\server\\share\\Product", FolderRefusal::None, L"\\\\server\\share\\Product"},
        {L"\\\\server\\share\\a\\..\\..\\b", FolderRefusal::None, L"\\\\server\\share\\b"},
        {L"..\\..\\relative", FolderRefusal::NotFullPath, L""},
        {L"relonly", FolderRefusal::NotFullPath, L""},
        {L"C:relative2", FolderRefusal::NotFullPath, L""},
        {L"C:", FolderRefusal::NotFullPath, L""},  // what "/D=C:/Apps/Product" is cut to
        {L"C:/Apps/Product", FolderRefusal::NotFullPath, L""},
        {L"\\Apps\\Product", FolderRefusal::NotFullPath, L""},
        {L"\\\\server", FolderRefusal::NotFullPath, L""},
        {L"\\\\?\\C:\\Apps", FolderRefusal::NotFullPath, L""},
        {L"C:\\", FolderRefusal::DriveRoot, L"C:\\"},
        {L"D:\\Apps\\..", FolderRefusal::DriveRoot, L"D:\\"},
        {L"\\\\server\\share\\", FolderRefusal::DriveRoot, L"\\\\server\\share"},
        {L"C:\\windows", FolderRefusal::SystemFolder, L"C:\\windows"},
        {L"c:\\WINDOWS\\System32\\", FolderRefusal::SystemFolder, L"c:\\WINDOWS\\System32"},
        {L"C:\\windows\\temp\\..\\syswow64", FolderRefusal::SystemFolder, L"C:\\windows\\syswow64"},
        {L"C:\\Program Files", FolderRefusal::SystemFolder, L"C:\\Program Files"},
        {L"C:\\windows\\Product", FolderRefusal::None, L"C:\\windows\\Product"},
        // The longest folder Windows makes, and one character more; "." and ".." count as resolved.
        {kLongest.c_str(), FolderRefusal::None, kLongest.c_str()},
        {kTooLong.c_str(), FolderRefusal::TooLong, kTooLong.c_str()},
        {kLongestWithDots.c_str(), FolderRefusal::None, kLongest.c_str()},
    };
    for (const Case& c : cases) {
        const ProgramFolderCheck check = CheckProgramFolder(c.Value, kWindowsFolders);
        EXPECT_EQ(check.Refusal, c.Refusal) << testing::PrintToString(std::wstring(c.Value));
        // For NotFullPath the folder is not checked, so those rows carry an empty string that is
        // never compared.
        if (c.Refusal != FolderRefusal::NotFullPath) {
            EXPECT_EQ(check.Folder, c.Folder) << testing::PrintToString(std::wstring(c.Value));
        }
    }
}

// Each message ends with the value exactly as given, not checked against the refusal: TooLong with
// C:\x still says too long, and None gives an empty text.
TEST(ProgramFolder, RefusalsNameTheValueAsGiven) {
    EXPECT_EQ(FolderRefusalText(FolderRefusal::DriveRoot, L"C:\\"),
              L"The folder to install to cannot be the root of a drive: C:\\");
    EXPECT_EQ(FolderRefusalText(FolderRefusal::NotFullPath, L"relonly"),
              L"The folder to install to must be a full path (a drive letter, a colon and a backslash, or a network "
              L"path): relonly");
    EXPECT_EQ(FolderRefusalText(FolderRefusal::TooLong, L"C:\\x"),
              L"The folder to install to is longer than a folder of Windows may be (247 characters): C:\\x");
    EXPECT_EQ(FolderRefusalText(FolderRefusal::None, L"C:\\Apps"), L"");
}

}  // namespace
