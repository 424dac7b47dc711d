/*
 * Tests the backups kept while files are replaced. BackUpOverwrittenFile and BackUpSystemFile copy
 * a file into a numbered set folder under OverwriteFileBackups or SystemFileBackups in the program
 * folder, and add a "name<TO>home" line to that set's ovindex.dat. CloseBackupIndexes must run
 * before an index is read. FinishBackupSets then makes the indexes read-only and the folders
 * hidden. RestoreReplacedFiles and RestoreSystemFile copy saved files back and remove what they
 * restored. The fixture logs through a fixed clock, and FailingCopy stands in for the file layer
 * to make writes to one path fail.
 */
#include "engine/backups.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/text.h"
#include "test_support.h"

using namespace testing_support;

namespace {

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Makes the copy to one destination fail: refused outright, or "succeeding" with an empty file.
struct FailingCopy : platform::Files {
    // Destination is matched as a case-insensitive part of a path. An empty Destination matches no
    // path.
    std::wstring Destination;
    bool Short = false;
    bool Hits(const std::wstring& path) const {
        return !Destination.empty() && foundation::ContainsNoCase(path, Destination);
    }
    // Other paths go to the real copy. A hit either returns the nonzero status 5 without writing,
    // or, when Short is set, leaves an empty file and reports 0 as success.
    platform::Status Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) override {
        if (!Hits(to)) return platform::Files::Copy(from, to, failIfExists);
        if (!Short) return 5;
        platform::Status error = 0;
        platform::FileHandle out =
            platform::Files::Open(to, platform::FileAccess::Write, platform::FileCreate::CreateAlways, error);
        if (out) platform::Files::Close(out);
        return 0;
    }
    // Only non-read opens of a matching path fail, with error set to 5, so the same file can still
    // be read.
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        if (access != platform::FileAccess::Read && Hits(path)) {
            error = 5;
            return nullptr;
        }
        return platform::Files::Open(path, access, create, error);
    }
};

struct BackupsTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    FixedClock clock;
    // This is built after t, which is declared first, so the scratch folder already exists; tests
    // that make a fresh setup reassign it.
    std::wstring program = t.Scratch / L"Program";

    BackupsTest() {
        MakeFolder(program);
        Prepare(setup, L"log.txt");
    }
    // Points the platform clock at the fixture clock so every log line starts with kFixedStamp. It
    // then opens the log under a free file number that becomes LogHandle.
    void Prepare(run::Setup& run, const std::wstring& logName) {
        run.Platform.clock = &clock;
        run.Files.LongPathsOn = true;
        run.Run.DefinitionEncoding = 1200;
        run.Run.ProgramFolder = program;
        run.Run.TempFolder = t.Scratch / L"temp";
        int number = run.Files.FreeFileNumber();
        ASSERT_TRUE(run.Files.OpenForOutput(t.Scratch / logName, number, 1200, true));
        run.Log.LogHandle = number;
    }
    std::vector<std::wstring> LogLines(run::Setup& run, const std::wstring& logName) {
        (void)run.Files.Flush(run.Log.LogHandle);
        std::vector<std::wstring> lines = Utf16Lines(ReadFileBytes(t.Scratch / logName));
        for (auto& line : lines)
            if (line.rfind(kFixedStamp, 0) == 0) line = line.substr(kFixedStamp.size());
        return lines;
    }
    std::vector<std::wstring> LogLines() { return LogLines(setup, L"log.txt"); }
    // A file in a folder below the program folder.
    std::wstring Put(const std::wstring& relative, const std::string& bytes) {
        std::wstring path = program + L"\\" + relative;
        MakeFolder(foundation::FolderOf(path));
        WriteFileBytes(path, bytes);
        return path;
    }
    // The saved name is the file-name part of home. The 64-bit flag is used only for system files.
    engine::BackupResult Save(run::Setup& run, bool system, const std::wstring& home, bool is64Bit = false) {
        std::wstring name = foundation::NameOf(home);
        return system ? engine::BackUpSystemFile(run, home, name, is64Bit)
                      : engine::BackUpOverwrittenFile(run, home, name);
    }
};

struct KindCase {
    bool System;
    bool Is64Bit;
    const wchar_t* Folder;
    const wchar_t* LineEnd;
    const wchar_t* IndexWord;
};
// LineEnd is what ends the index line: "<64BIT>" for a 64-bit system file. IndexWord is how the
// closing log line names the index.
const KindCase kKinds[] = {
    {false, false, L"OverwriteFileBackups", L"", L"overwrite"},
    {true, false, L"SystemFileBackups", L"", L"SystemFileBackups"},
    {true, true, L"SystemFileBackups", L"<64BIT>", L"SystemFileBackups"},
};

}  // namespace

TEST_F(BackupsTest, FirstSaveMakesSetOneWithItsIndexLine) {
    // Each kind gets a fresh TestSetup and program folder, so every save starts with no set and
    // must create set 1.
    for (const auto& c : kKinds) {
        SCOPED_TRACE(std::wstring(c.Folder) + c.LineEnd);
        TestSetup fresh;
        run::Setup& run = fresh.Setup;
        program = fresh.Scratch / L"Program";
        MakeFolder(program);
        Prepare(run, L"kind.txt");
        std::wstring home = program + L"\\lib.dll";
        WriteFileBytes(home, "original bytes");

        engine::BackupResult result = Save(run, c.System, home, c.Is64Bit);
        engine::CloseBackupIndexes(run);

        std::wstring set = program + L"\\" + c.Folder + L"\\1";
        ASSERT_TRUE(result);
        EXPECT_EQ(result.SetFolder, set);
        EXPECT_EQ(result.SavedCopy, set + L"\\lib.dll");
        EXPECT_EQ(ReadFileBytes(set + L"\\lib.dll"), "original bytes");
        EXPECT_EQ(ReadFileBytes(home), "original bytes");
        EXPECT_EQ(ReadFileBytes(set + L"\\ovindex.dat"), Utf16FileBytes({L"lib.dll<TO>" + home + c.LineEnd}));
        // The backup count goes up only for system files.
        EXPECT_EQ(run.Run.SystemBackupCount, c.System ? 1 : 0);
        std::wstring f = c.Folder;
        // The empty line comes between the backup message and the index-closing message.
        std::vector<std::wstring> expected = {L"Make " + f + L" folder",
                                              f + L" folder created",
                                              L"Start " + f + L" index file in folder 1",
                                              L"Back up original file to " + f + L" folder",
                                              L"",
                                              L"Close " + std::wstring(c.IndexWord) + L" index file"};
        EXPECT_EQ(LogLines(run, L"kind.txt"), expected);
        run.Files.CloseFile(-1);
    }
}

TEST_F(BackupsTest, SameNameTwiceAndThriceGetsNumberAfterExtension) {
    std::vector<std::wstring> homes = {Put(L"a\\same.txt", "one"), Put(L"b\\same.txt", "two"),
                                       Put(L"c\\same.txt", "three")};
    for (const auto& home : homes) ASSERT_TRUE(Save(setup, false, home));
    engine::CloseBackupIndexes(setup);

    std::wstring set = program + L"\\OverwriteFileBackups\\1";
    EXPECT_EQ(ReadFileBytes(set + L"\\same.txt"), "one");
    EXPECT_EQ(ReadFileBytes(set + L"\\same.txt1"), "two");
    EXPECT_EQ(ReadFileBytes(set + L"\\same.txt2"), "three");
    EXPECT_EQ(ReadFileBytes(set + L"\\ovindex.dat"),
              Utf16FileBytes({L"same.txt<TO>" + homes[0], L"same.txt1<TO>" + homes[1], L"same.txt2<TO>" + homes[2]}));
    auto lines = LogLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), L"A file with that name already exists in the backup folder - renaming"),
        2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Back up original file to OverwriteFileBackups folder"), 3);
}

// Finishing marks each index read-only and hides both the set folder and its parent. The last four
// log lines show that the overwrite sets are finished before the system sets.
TEST_F(BackupsTest, FinishingMakesIndexReadOnlyAndFoldersHidden) {
    ASSERT_TRUE(Save(setup, false, Put(L"x.txt", "x")));
    ASSERT_TRUE(Save(setup, true, Put(L"y.dll", "y"), true));
    engine::CloseBackupIndexes(setup);
    engine::FinishBackupSets(setup);

    for (const wchar_t* folder : {L"\\OverwriteFileBackups", L"\\SystemFileBackups"}) {
        SCOPED_TRACE(folder);
        std::wstring parent = program + folder;
        EXPECT_TRUE(Attributes(parent + L"\\1\\ovindex.dat") & FILE_ATTRIBUTE_READONLY);
        EXPECT_TRUE(Attributes(parent + L"\\1") & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_TRUE(Attributes(parent) & FILE_ATTRIBUTE_HIDDEN);
    }
    auto lines = LogLines();
    std::vector<std::wstring> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::wstring>{
                        L"Make overwrite index file read-only", L"Make OverwriteFileBackups folder hidden",
                        L"Make SystemFileBackups index file read-only", L"Make SystemFileBackups folder hidden"}));
}

// A new Setup sharing the same UI finds set 1 and makes set 2. Set 1 keeps its index byte for
// byte, stays read-only and gets none of the new files. Its log lines mark the new set as "#2".
TEST_F(BackupsTest, SecondRunMakesSetTwoAndLeavesSetOneAlone) {
    std::wstring first = Put(L"first.txt", "first");
    ASSERT_TRUE(Save(setup, false, first));
    engine::CloseBackupIndexes(setup);
    engine::FinishBackupSets(setup);
    std::wstring set1 = program + L"\\OverwriteFileBackups\\1";
    const std::string set1Index = ReadFileBytes(set1 + L"\\ovindex.dat");

    // A new Setup stands for a second run against the same program folder.
    run::Setup second{t.Ui};
    Prepare(second, L"second.txt");
    std::wstring other = Put(L"other.txt", "other");
    ASSERT_TRUE(Save(second, false, other));
    engine::CloseBackupIndexes(second);

    std::wstring set2 = program + L"\\OverwriteFileBackups\\2";
    EXPECT_EQ(second.Run.OverwriteSetNumber, 2);
    EXPECT_EQ(ReadFileBytes(set2 + L"\\ovindex.dat"), Utf16FileBytes({L"other.txt<TO>" + other}));
    EXPECT_EQ(ReadFileBytes(set1 + L"\\ovindex.dat"), set1Index);
    EXPECT_EQ(set1Index, Utf16FileBytes({L"first.txt<TO>" + first}));
    EXPECT_TRUE(Attributes(set1 + L"\\ovindex.dat") & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(PathExists(set1 + L"\\other.txt"));
    auto lines = LogLines(second, L"second.txt");
    EXPECT_EQ(
        std::vector<std::wstring>(lines.begin(), lines.begin() + 3),
        (std::vector<std::wstring>{L"Make OverwriteFileBackups #2 folder", L"OverwriteFileBackups #2 folder created",
                                   L"Start OverwriteFileBackups index file in folder 2"}));
    second.Files.CloseFile(-1);
}

TEST_F(BackupsTest, RestoreBringsReplacedFilesBackAndUndoesTheRest) {
    // The saved bytes include a NUL and a CRLF, and the new content is longer, so a restore that
    // only overwrote or stopped at a NUL would show here.
    std::wstring kept = Put(L"data\\kept.txt", std::string("old\0bytes\r\n", 11));
    ASSERT_TRUE(Save(setup, false, kept));
    WriteFileBytes(kept, "new version, longer than the old one");  // placement replaced it
    std::wstring added = Put(L"data\\added.txt", "added");
    std::wstring made = program + L"\\made";
    MakeFolder(made);
    WriteFileBytes(setup.Run.TempFolder + L"\\KWBIU.EXE", "companion");

    engine::InstallUndo undo;
    // The shared-file entry keeps its <YESREG><64BIT> tags, and the release callback gets it
    // exactly as written.
    undo.UninstallFileList = {kept, added, program + L"\\shared.dll<YESREG><64BIT>"};
    undo.CreatedFolderList = {made};
    std::vector<std::wstring> released, order;
    undo.ReleaseSharedFile = [&](const std::wstring& entry) { released.push_back(entry); };
    undo.ReverseUpgradeStore = [&] { order.push_back(L"upgrade"); };
    undo.ForgetInUseFiles = [&] { order.push_back(L"in-use"); };
    undo.RemoveRestorePoint = [&] { order.push_back(L"restore point"); };
    // The restore puts the saved copy back and removes the added file, the created folder, the
    // backup folder and the KWBIU.EXE in the temp folder. It then calls the three undo callbacks
    // in the order shown.
    engine::RestoreReport report = engine::RestoreReplacedFiles(setup, undo);

    EXPECT_TRUE(report.KeptSets.empty());
    EXPECT_EQ(ReadFileBytes(kept), std::string("old\0bytes\r\n", 11));
    EXPECT_FALSE(PathExists(added));
    EXPECT_FALSE(PathExists(made));
    EXPECT_FALSE(PathExists(program + L"\\OverwriteFileBackups"));
    EXPECT_FALSE(PathExists(setup.Run.TempFolder + L"\\KWBIU.EXE"));
    EXPECT_EQ(released, std::vector<std::wstring>{program + L"\\shared.dll<YESREG><64BIT>"});
    EXPECT_EQ(order, (std::vector<std::wstring>{L"upgrade", L"in-use", L"restore point"}));
}

// With ProgramFolderCreated set and nothing else to undo, the restore removes the program folder
// and the files in it.
TEST_F(BackupsTest, RestoreRemovesAProgramFolderTheWizardMade) {
    std::wstring placed = Put(L"app.exe", "app");
    setup.Run.ProgramFolderCreated = true;
    engine::RestoreReport report = engine::RestoreReplacedFiles(setup, {});
    EXPECT_TRUE(report.KeptSets.empty());
    EXPECT_FALSE(PathExists(placed));
    EXPECT_FALSE(PathExists(program));
}

// The backup fails in both ways: a refused copy and a short copy that reports success. Either way
// the result is false but still names the set folder, and the original is left untouched. No saved
// copy is kept, the index holds no line and the error is logged.
TEST_F(BackupsTest, FailedBackupCopyKeepsOriginalAndReportsFailure) {
    for (bool shortCopy : {false, true}) {
        SCOPED_TRACE(shortCopy ? "short copy" : "copy refused");
        TestSetup fresh;
        run::Setup& run = fresh.Setup;
        program = fresh.Scratch / L"Program";
        Prepare(run, L"fail.txt");
        std::wstring home = Put(L"victim.txt", "precious");
        FailingCopy failing;
        // This path matches only the copy inside the set, never the original in the program
        // folder.
        failing.Destination = L"OverwriteFileBackups\\1\\victim.txt";
        failing.Short = shortCopy;
        run.Files.UseFiles(failing);

        engine::BackupResult result = Save(run, false, home);
        engine::CloseBackupIndexes(run);
        // Real files are put back before the checks, so reading the results is not affected.
        run.Files.UseFiles(platform::RealFiles());

        std::wstring set = program + L"\\OverwriteFileBackups\\1";
        EXPECT_FALSE(result);
        EXPECT_EQ(result.SetFolder, set);
        EXPECT_EQ(ReadFileBytes(home), "precious");
        EXPECT_FALSE(PathExists(set + L"\\victim.txt"));
        EXPECT_EQ(ReadFileBytes(set + L"\\ovindex.dat"), Utf16FileBytes({}));
        auto lines = LogLines(run, L"fail.txt");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            L"Error: The original file could not be backed up to " + set +
                                L" - it must stay in place: " + home),
                  lines.end());
        run.Files.CloseFile(-1);
    }
}

// One copy back fails and one succeeds. The file that was restored loses its saved copy. The stuck
// file keeps its saved copy and its index line, and its set is listed in KeptSets with a warning
// in the log.
TEST_F(BackupsTest, FailedCopyBackKeepsSavedCopyAndItsIndexLine) {
    for (bool shortCopy : {false, true}) {
        SCOPED_TRACE(shortCopy ? "short copy" : "copy refused");
        TestSetup fresh;
        run::Setup& run = fresh.Setup;
        program = fresh.Scratch / L"Program";
        Prepare(run, L"fail.txt");
        std::wstring stuck = Put(L"stuck.txt", "stuck old");
        std::wstring fine = Put(L"fine.txt", "fine old");
        ASSERT_TRUE(Save(run, false, stuck));
        ASSERT_TRUE(Save(run, false, fine));
        WriteFileBytes(stuck, "new");
        WriteFileBytes(fine, "new");
        FailingCopy failing;
        // This path matches the home of the stuck file but not its copy under
        // OverwriteFileBackups.
        failing.Destination = L"Program\\stuck.txt";
        failing.Short = shortCopy;
        run.Files.UseFiles(failing);

        engine::InstallUndo undo;
        undo.UninstallFileList = {stuck, fine};
        engine::RestoreReport report = engine::RestoreReplacedFiles(run, undo);
        run.Files.UseFiles(platform::RealFiles());

        std::wstring set = program + L"\\OverwriteFileBackups\\1";
        EXPECT_EQ(report.KeptSets, std::vector<std::wstring>{set});
        EXPECT_EQ(ReadFileBytes(fine), "fine old");
        EXPECT_FALSE(PathExists(set + L"\\fine.txt"));
        EXPECT_EQ(ReadFileBytes(set + L"\\stuck.txt"), "stuck old");
        EXPECT_EQ(ReadFileBytes(set + L"\\ovindex.dat"), Utf16FileBytes({L"stuck.txt<TO>" + stuck}));
        auto lines = LogLines(run, L"fail.txt");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            L"Warning: The replaced file " + stuck +
                                L" could not be restored. Its saved copy stays in " + set),
                  lines.end());
        run.Files.CloseFile(-1);
    }
}

// Two system files with the same name are saved as s.dll and s.dll1. A failed copy back leaves the
// count at 2 and keeps s.dll1. Success removes that copy, lowers the count and rewrites the index
// to hold only the other line. The last restore brings the count to 0 and removes the whole
// SystemFileBackups folder.
TEST_F(BackupsTest, SystemFileRestoreTakesLaterCopyFirstAndRemovesEmptySet) {
    std::wstring first = Put(L"a\\s.dll", "first");
    std::wstring second = Put(L"b\\s.dll", "second");
    ASSERT_TRUE(Save(setup, true, first, true));
    ASSERT_TRUE(Save(setup, true, second, false));
    WriteFileBytes(first, "new");
    WriteFileBytes(second, "new");
    std::wstring set = program + L"\\SystemFileBackups\\1";

    // A failed copy back changes nothing in the set.
    FailingCopy failing;
    failing.Destination = L"Program\\b\\s.dll";
    setup.Files.UseFiles(failing);
    EXPECT_FALSE(engine::RestoreSystemFile(setup, second, L"s.dll", false));
    setup.Files.UseFiles(platform::RealFiles());
    EXPECT_EQ(setup.Run.SystemBackupCount, 2);
    EXPECT_EQ(ReadFileBytes(set + L"\\s.dll1"), "second");

    ASSERT_TRUE(engine::RestoreSystemFile(setup, second, L"s.dll", false));
    EXPECT_EQ(ReadFileBytes(second), "second");
    EXPECT_FALSE(PathExists(set + L"\\s.dll1"));
    EXPECT_EQ(setup.Run.SystemBackupCount, 1);
    // The system index is still open after the restore, so it is closed and its handle zeroed
    // before its bytes are read.
    setup.Files.CloseFile(setup.Run.SystemIndexOpen);
    setup.Run.SystemIndexOpen = 0;
    EXPECT_EQ(ReadFileBytes(set + L"\\ovindex.dat"), Utf16FileBytes({L"s.dll<TO>" + first + L"<64BIT>"}));

    ASSERT_TRUE(engine::RestoreSystemFile(setup, first, L"s.dll", true));
    EXPECT_EQ(ReadFileBytes(first), "first");
    EXPECT_EQ(setup.Run.SystemBackupCount, 0);
    EXPECT_FALSE(PathExists(program + L"\\SystemFileBackups"));
    auto lines = LogLines();
    // There are three restore lines because the failed attempt is logged as well, while only the
    // two successful restores delete a saved copy.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Deleting file from SystemFileBackups folder"), 2);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), L"Restoring file from SystemFileBackups folder to original location"),
        3);
}
