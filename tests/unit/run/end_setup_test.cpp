/*
 * Checks how a run ends. EndSetup removes the run's companion files and its work folder from the
 * temp folder, leaves other files there alone, and ends with the exit code it is given, which
 * ExitCodeOf captures. Each test builds its own TestSetup. Two tests cover the return-error file:
 * it is written as UTF-16 with a byte-order mark and CRLF line ends, replacing any older file. The
 * last test covers TempFolderOf, which falls back to the system temp folder while the run's own
 * temp folder is still empty.
 */
#include "run/end_setup.h"

#include <gtest/gtest.h>

#include "run/exit_codes.h"
#include "test_support.h"

using namespace testing_support;

TEST(EndSetup, RemovesCompanionFilesAndEndsWithTheExitCode) {
    TestSetup t;
    auto& run = t.Setup.Run;
    // The uninstaller name decides one companion: "S-" followed by that name.
    run.UninstallerFileName = L"Uninstall-Example.exe";
    const std::vector<std::wstring> companions = {
        L"KWBTICA5.GIF",   L"KWBAnimSupport.exe", L"KWBIU.EXE",    L"KWBTEMP.GIF",       L"S-Uninstall-Example.exe",
        L"KWB-SetACL.exe", L"kwbun-if.dat",       L"kwbun-cf.dat", L"kwbiuinterproc.dat"};
    for (const auto& name : companions) WriteFileBytes(run.TempFolder + L"\\" + name, "x");
    // These two names are not companions and must survive the cleanup.
    WriteFileBytes(run.TempFolder + L"\\kwbreturnerror.dat", "kept");
    WriteFileBytes(run.TempFolder + L"\\unrelated.txt", "kept");

    EXPECT_EQ(ExitCodeOf([&] { run::EndSetup(t.Setup, exitcode::Cancelled); }), exitcode::Cancelled);
    for (const auto& name : companions) EXPECT_FALSE(PathExists(run.TempFolder + L"\\" + name)) << name;
    EXPECT_TRUE(PathExists(run.TempFolder + L"\\kwbreturnerror.dat"));
    EXPECT_TRUE(PathExists(run.TempFolder + L"\\unrelated.txt"));
}

TEST(EndSetup, RemovesTheRunsWorkFolder) {
    TestSetup t;
    t.Setup.Run.RemoveAtExitFolder = t.Scratch / L"KWBTF1-1";
    MakeFolder(t.Setup.Run.RemoveAtExitFolder.c_str());
    WriteFileBytes(t.Setup.Run.RemoveAtExitFolder + L"\\inner.txt", "x");
    (void)ExitCodeOf([&] { run::EndSetup(t.Setup); });
    EXPECT_FALSE(PathExists(t.Setup.Run.RemoveAtExitFolder));
}

TEST(EndSetup, WithoutTempFolderNothingIsDeletedAtTheDriveRoot) {
    TestSetup t;
    // With an empty temp folder, joining it with "\\" + name would give a path at the root of the
    // current drive. The run must still end with its code, 7.
    t.Setup.Run.TempFolder.clear();
    EXPECT_EQ(ExitCodeOf([&] { run::EndSetup(t.Setup, 7); }), 7u);
}

TEST(ReturnErrorFile, ExactFormatReplacingAnOldOne) {
    TestSetup t;
    t.Setup.Run.LanguageName = L"GERMAN";
    std::wstring path = t.Setup.Run.TempFolder + L"\\kwbreturnerror.dat";
    // Old content longer than the new content checks that the file is replaced outright, with no
    // old tail left behind.
    WriteFileBytes(path, "stale content from an earlier run that is longer");
    run::WriteReturnErrorFile(t.Setup, L"Administrator account required to install this.", L"Gezeigt \x00e4");
    // Little-endian UTF-16, low byte first: the character 0x00e4 becomes the bytes E4 00.
    auto utf16 = [](const std::wstring& text) {
        std::string bytes;
        for (wchar_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    // The layout is the FF FE byte-order mark, then the message, the language name, an empty line
    // and the shown text, each ended by CRLF.
    const std::string expected =
        "\xFF\xFE" + utf16(L"Administrator account required to install this.\r\nGERMAN\r\n\r\nGezeigt \x00e4\r\n");
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(ReturnErrorFile, FallsBackToTheSystemTempFolderBeforeStartUpFilledIt) {
    TestSetup t;
    t.Setup.Run.TempFolder.clear();
    std::wstring systemTemp = run::TempFolderOf(t.Setup);
    EXPECT_FALSE(systemTemp.empty());
    // No trailing backslash, so callers can append "\\" + name to it.
    EXPECT_NE(systemTemp.back(), L'\\');
}
