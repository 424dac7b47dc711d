/*
 * Tests the install log on real files in a scratch folder. They cover its name built from the
 * product name, its place in the distribution folder or else the temp folder, its UTF-16 header
 * and step lines, the end of the run when no folder accepts it, and its move when the install
 * finishes. ReadOnlyFolder is a file layer that refuses writes under one folder, to force the
 * fallbacks. InstallLogTest fixes the clock, name, version and engine version so lines can be
 * compared word for word. Tests that swap the file layer put the real one back before their
 * ReadOnlyFolder goes away.
 */
#include "log/install_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "pipeline/install_pipeline.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A folder refuses new files, as a CD or a read-only share does (Wine's root user writes everywhere).
struct ReadOnlyFolder : platform::Files {
    // Writes are refused only under this folder. An empty OnlyNamesContaining is found in every
    // path, so the whole folder refuses.
    std::wstring Folder;
    std::wstring OnlyNamesContaining;
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        // Reads always pass. A write or create under Folder whose path contains the text fails
        // with a nonzero status and a null handle.
        if (access != platform::FileAccess::Read && path.rfind(Folder + L"\\", 0) == 0 &&
            path.find(OnlyNamesContaining) != std::wstring::npos) {
            error = 5;
            return nullptr;
        }
        // Everything else goes to the real file layer.
        return platform::Files::Open(path, access, create, error);
    }
};

struct InstallLogTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    FixedClock clock;
    // The name's space and colon, and the version's leading space, show up in the tests: the file
    // name drops them, while the header joins name and version as given, giving "Example App: Pro
    // 2.5".
    InstallLogTest() {
        setup.Platform.clock = &clock;
        setup.Settings.Name = L"Example App: Pro";
        setup.Settings.Version = L" 2.5";
        // Encoding 1200 makes the log UTF-16 with the FF FE mark. Engine version 2 and 7 appear in
        // the second header line as v2.7.
        setup.Run.DefinitionEncoding = 1200;
        setup.Run.EngineVersion[0] = 2;
        setup.Run.EngineVersion[1] = 7;
    }
};

}  // namespace

// Create, header, step, error, close, in that order. The error description is trimmed of its
// spaces, and closing after a critical error ends the log with INSTALL FAILED!.
TEST_F(InstallLogTest, CreatedInDistributionFolderWithHeaderAndStepLines) {
    ASSERT_TRUE(logging::CreateInstallLog(setup));
    EXPECT_EQ(setup.Log.LogFileName, L"Install Log-ExampleAppPro.txt");
    EXPECT_EQ(setup.Log.LogPath, setup.Run.DistributionFolder + L"\\Install Log-ExampleAppPro.txt");
    logging::WriteLogHeader(setup, logging::HeaderForm::Full);
    logging::LogStep(setup, L"BEGIN Something");
    logging::LogCriticalError(setup, 53, L"  File not found  ");
    logging::CloseInstallLog(setup);

    std::string bytes = ReadFileBytes(setup.Log.LogPath);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // the definition's encoding with its mark
    auto lines = Utf16Lines(bytes);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"INSTALLATION LOG FILE FOR Example App: Pro 2.5");
    EXPECT_EQ(lines[1], L"(Created by KWB Setup v2.7)");
    EXPECT_EQ(lines[2], L"");
    EXPECT_EQ(lines[3], L"Date and time log file started: 13/12/2026 10:20:30");
    // The runtime library's version depends on the computer, so only the line's form is checked.
    EXPECT_TRUE(std::regex_match(lines[4], std::wregex(L"Runtime library \\(msvcrt\\.dll\\) version: .+")));
    EXPECT_EQ(lines[5], L"");
    // Only the last ten lines are compared; what lies between the header and them is not checked
    // here.
    const std::vector<std::wstring> tail(lines.end() - 10, lines.end());
    EXPECT_EQ(tail, (std::vector<std::wstring>{
                        L"**PROGRAM INSTALLATION**", L"", L"13/12/2026 10:20:30 - BEGIN Program Installation", L"",
                        L"13/12/2026 10:20:30 - BEGIN Something", L"**CRITICAL ERROR ENCOUNTERED!**",
                        L"ERROR NUMBER: 53", L"ERROR DESCRIPTION: File not found", L"", L"**INSTALL FAILED!**"}));
}

// With writes refused in the distribution folder, the log is created in the temp folder under the
// same name.
TEST_F(InstallLogTest, MovesToTempFolderWhenDistributionIsReadOnly) {
    ReadOnlyFolder readOnly;
    readOnly.Folder = setup.Run.DistributionFolder;
    setup.Files.UseFiles(readOnly);
    ASSERT_TRUE(logging::CreateInstallLog(setup));
    EXPECT_EQ(setup.Log.LogPath, setup.Run.TempFolder + L"\\Install Log-ExampleAppPro.txt");
    logging::CloseInstallLog(setup);
    // Puts the real file layer back before readOnly goes out of scope.
    setup.Files.UseFiles(platform::RealFiles());
}

// A distribution folder inside temp starts the log in temp itself, not in the subfolder.
TEST_F(InstallLogTest, DistributionInsideTempStartsInTemp) {
    setup.Run.DistributionFolder = setup.Run.TempFolder + L"\\unpacked";
    ASSERT_TRUE(logging::CreateInstallLog(setup));
    EXPECT_EQ(setup.Log.LogPath, setup.Run.TempFolder + L"\\Install Log-ExampleAppPro.txt");
    logging::CloseInstallLog(setup);
}

TEST_F(InstallLogTest, NoFolderAcceptsTheLog) {
    ReadOnlyFolder readOnly;
    // The scratch folder holds both the distribution and the temp folders, so refusing names
    // containing "Install Log-" leaves the log nowhere to go. The error file can still be written.
    readOnly.Folder = t.Scratch.Path();
    readOnly.OnlyNamesContaining = L"Install Log-";
    setup.Files.UseFiles(readOnly);
    setup.Run.Mode = run::DisplayMode::VerySilent;
    // EndWithoutInstallLog ends the run, and ExitCodeOf catches that as the exit code
    // LogNotCreated.
    EXPECT_EQ(ExitCodeOf([&] {
                  if (!logging::CreateInstallLog(setup)) pipeline::EndWithoutInstallLog(setup);
              }),
              exitcode::LogNotCreated);
    setup.Files.UseFiles(platform::RealFiles());
    EXPECT_TRUE(t.Ui.Shown.empty());  // very silent: no window
    // Very silent mode shows no window, so the reason goes to kwbreturnerror.dat in temp: the
    // message, the language and two empty lines.
    std::string bytes = ReadFileBytes(setup.Run.TempFolder + L"\\kwbreturnerror.dat");
    EXPECT_EQ(Utf16Lines(bytes),
              (std::vector<std::wstring>{L"The Installation Log file cannot be created.", L"ENGLISH", L"", L""}));
}

// Here every write under scratch is refused, the error file included. In the default mode the
// message is shown once and no error file exists.
TEST_F(InstallLogTest, NoFolderAcceptsTheLogInWizardShowsTheMessage) {
    ReadOnlyFolder readOnly;
    readOnly.Folder = t.Scratch.Path();
    setup.Files.UseFiles(readOnly);
    EXPECT_EQ(ExitCodeOf([&] {
                  if (!logging::CreateInstallLog(setup)) pipeline::EndWithoutInstallLog(setup);
              }),
              exitcode::LogNotCreated);
    setup.Files.UseFiles(platform::RealFiles());
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text,
              L"Setup Error: The Installation Log file cannot be created.  The program cannot be installed.");
    EXPECT_FALSE(PathExists(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
}

// Finishing moves the log into the program folder as KWBLastInstallLog.txt and removes the created
// file. With KeepLog false, the created log is only deleted.
TEST_F(InstallLogTest, FinishKeepsTheLogInTheProgramFolderOrDeletesIt) {
    setup.Run.ProgramFolder = t.Scratch / L"program";
    MakeFolder(setup.Run.ProgramFolder.c_str());
    ASSERT_TRUE(logging::CreateInstallLog(setup));
    std::wstring created = setup.Log.LogPath;
    logging::FinishInstallLog(setup);
    EXPECT_EQ(setup.Log.LogPath, setup.Run.ProgramFolder + L"\\KWBLastInstallLog.txt");
    EXPECT_TRUE(PathExists(setup.Log.LogPath));
    EXPECT_FALSE(PathExists(created));

    // A second round in the same setup creates a fresh log.
    setup.Log.KeepLog = false;
    ASSERT_TRUE(logging::CreateInstallLog(setup));
    created = setup.Log.LogPath;
    logging::FinishInstallLog(setup);
    EXPECT_FALSE(PathExists(created));
}

// WriteFailureLog writes the short form and ends it with the given reason. It has the computer's
// lines and, after them, the custom prerequisite results, but no install section.
TEST_F(InstallLogTest, ShortFormStopsBeforeTheInstallSection) {
    // A failure log still tells what the computer has and what the checks found: that is why it was written.
    setup.Items.CustomPrerequisites.emplace_back();
    setup.Items.CustomPrerequisites.back().ResultText = L"Check 1: the value does not exist.";
    ASSERT_TRUE(logging::WriteFailureLog(setup, L"Something failed early"));
    auto lines = Utf16Lines(ReadFileBytes(setup.Log.LogPath));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), L"Something failed early");
    for (const auto& line : lines) EXPECT_NE(line, L"**PROGRAM INSTALLATION**");
    const auto at = [&](const std::wstring& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(text, 0) == 0; });
    };
    ASSERT_NE(at(L"Video resolution: "), lines.end());
    ASSERT_NE(at(L"Physical memory free: "), lines.end());
    ASSERT_NE(at(L"**CUSTOM PREREQUISITE CHECK RESULTS**"), lines.end());
    EXPECT_LT(at(L"Physical memory free: "), at(L"**CUSTOM PREREQUISITE CHECK RESULTS**"));
    // The result text sits two lines below the heading, with one line between them.
    EXPECT_EQ(*(at(L"**CUSTOM PREREQUISITE CHECK RESULTS**") + 2), L"Check 1: the value does not exist.");
}

// The bitness line is followed by the 64-bit-only line only when NoInstallOs names all32bit. In
// every case the DEP policy line comes right after.
TEST_F(InstallLogTest, ASixtyFourBitOnlyInstallSaysSoAfterTheWindowsBitness) {
    for (const wchar_t* list : {L"7SP1,all32bit", L"", L"2008"}) {
        setup.Settings.NoInstallOs = list;
        ASSERT_TRUE(logging::WriteFailureLog(setup, L"x"));
        auto lines = Utf16Lines(ReadFileBytes(setup.Log.LogPath));
        auto bitness = std::find_if(lines.begin(), lines.end(), [](const std::wstring& l) {
            return l.rfind(L"Running Under 64-Bit Windows: ", 0) == 0;
        });
        ASSERT_NE(bitness, lines.end());
        ASSERT_NE(bitness + 1, lines.end());
        const bool only64 = std::wstring(list).find(L"all32bit") != std::wstring::npos;
        EXPECT_EQ(*(bitness + 1) == L"THIS IS A 64-BIT OS ONLY INSTALL!", only64) << list;
        EXPECT_EQ((bitness + (only64 ? 2 : 1))->rfind(L"DEP Policy: ", 0), 0u) << list;
    }
}
