#include <windows.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "help_text.h"

using namespace e2e;

TEST(HelpBox, ShowsEveryLineAndEndsWithZero) {
    for (const wchar_t* args : {L"/hElP", L"/? /PASSIVE"}) {
        Distribution dist(L"minimal");
        RunResult run = dist.Run(args);
        ASSERT_FALSE(run.TimedOut) << args;
        EXPECT_EQ(run.ExitCode, 0u) << args;
        ASSERT_EQ(run.Boxes.size(), 1u) << args;
        EXPECT_EQ(run.Boxes[0].Caption, L"Installer Command-Line Help");
        EXPECT_EQ(SplitLines(run.Boxes[0].Text), kHelpLines);
        EXPECT_FALSE(Exists(dist.TempPath(L"kwbreturnerror.dat")));
    }
}

// A program folder that cannot be made (it would lie below a file) fails the install in every display mode.
std::wstring Unmakeable(const Distribution& dist) { return L"/D=" + dist.Path(L"Setup.exe") + L"\\Product"; }

TEST(VerySilentFailure, LeavesReturnErrorFileAndNoWindow) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/VERYSILENT " + Unmakeable(dist));
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 28u);
    EXPECT_TRUE(run.Boxes.empty());
    bool mark = false;
    auto lines = ReadUtf16Lines(dist.TempPath(L"kwbreturnerror.dat"), &mark);
    EXPECT_TRUE(mark);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"Could not create the installation folder.");
    EXPECT_EQ(lines[1], L"ENGLISH");
    EXPECT_EQ(lines[2], L"");
    EXPECT_EQ(lines[3], L"Error: Could not create the installation folder " + dist.Path(L"Setup.exe") +
                            L"\\Product. Install has been cancelled and will now end.");
}

TEST(VerySilentFailure, OldReturnErrorFileIsReplacedOnlyByANewFailure) {
    Distribution dist(L"minimal");
    const std::string planted = "\xFF\xFE" + std::string("o\0l\0d\0\r\0\n\0", 10);
    std::wstring path = dist.TempPath(L"kwbreturnerror.dat");
    WriteFileBytes(path, planted);
    // Runs that end without failing leave it alone.
    RunResult help = dist.Run(L"/? /SILENT");
    EXPECT_EQ(help.ExitCode, 0u);
    EXPECT_TRUE(help.Boxes.empty());  // very silent: not even the help waits on a window
    EXPECT_EQ(ReadBytes(path), planted);
    ASSERT_EQ(dist.Run(L"/QUIET").ExitCode, 0u);
    EXPECT_EQ(ReadBytes(path), planted);
    // The product is installed now: its entry goes, or the next run stops at finding the same version.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE,
                        L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Minimal Product 1.0", view, 0);
    ASSERT_EQ(dist.Run(L"/QUIET " + Unmakeable(dist)).ExitCode, 28u);
    auto lines = ReadUtf16Lines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0], L"old");
}

TEST(ExitRoutine, RemovesCompanionFilesFromTheTempFolder) {
    Distribution dist(L"minimal");
    const std::vector<std::wstring> companions = {L"KWBTICA5.GIF", L"KWBAnimSupport.exe", L"KWBIU.EXE",
                                                  L"KWBTEMP.GIF",  L"KWB-SetACL.exe",     L"kwbun-if.dat",
                                                  L"kwbun-cf.dat", L"kwbiuinterproc.dat"};
    for (const auto& name : companions) WriteFileBytes(dist.TempPath(name), "x");
    RunResult run = dist.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    for (const auto& name : companions) EXPECT_FALSE(Exists(dist.TempPath(name))) << name;
}

TEST(PassiveRun, ShowsItsMessageInABoxAndWaitsForTheAnswer) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/PASSIVE " + Unmakeable(dist));
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 28u);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Caption, L"Setup");
    // The engine's own box, not the system's, with its one OK button.
    EXPECT_TRUE(run.Boxes[0].EngineBox);
    EXPECT_EQ(run.Boxes[0].Buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(Exists(dist.TempPath(L"kwbreturnerror.dat")));
}

TEST(DefinitionPathArgument, MovesTheDistributionFolder) {
    Distribution engine;
    Distribution media(L"minimal");  // another folder that holds the definition
    for (const std::wstring& form : {media.Path(L"KWBset.dat"), L"\"" + media.Path(L"KWBset.dat") + L"\""}) {
        RunResult run = engine.Run(form + L" /DIAG");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 0u);
        // The diagnostic log is created in the distribution folder and names it as the source.
        std::wstring name = FindFirst(media.Folder(), L"Install Log-*.txt");
        ASSERT_FALSE(name.empty()) << form;
        std::wstring log = media.Path(name);
        auto lines = ReadTextLines(log);
        ASSERT_FALSE(lines.empty()) << form;
        EXPECT_EQ(lines[2], L"***DIAGNOSTIC MODE***");
        EXPECT_NE(std::find(lines.begin(), lines.end(), L"Installation Source: " + media.Folder()), lines.end());
        EXPECT_EQ(lines.back(), L"END DIAGNOSTIC MODE LOG FILE");
        EXPECT_TRUE(FindFirst(engine.Folder(), L"Install Log-*.txt").empty());
        RemoveFile(log);
    }
}

TEST(DiagnosticRun, OnlyWhenTheWholeTextIsDiag) {
    Distribution dist(L"minimal");
    RunResult run = dist.Run(L"/DIAG /VERYSILENT");
    EXPECT_EQ(run.ExitCode, 0u);  // a normal run, not the diagnostic one
    EXPECT_TRUE(Exists(dist.ProgramPath(L"readme.txt")));
    EXPECT_TRUE(FindFirst(dist.Folder(), L"Install Log-*.txt").empty());
}
