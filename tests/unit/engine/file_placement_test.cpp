/*
 * Unit tests for the engine's file placement. The decision functions are checked with tables of
 * facts and expected outcomes. The PlacementTest fixture runs engine::InstallFiles against a
 * scratch folder tree, a scratch registry hive and a font stub, then checks the files on disk, the
 * run's uninstall and created-folder lists, the shared DLL counts and the log lines. Failure paths
 * swap in RefusingCopy and CountingRegistration, both through PlatformSwap and through
 * setup.Files.UseFiles. Several tests then call UndoInstall on the same setup to prove that what
 * the install recorded brings the earlier state back.
 */
#include "engine/file_placement.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/folders_fonts.h"
#include "engine/registration.h"
#include "folder_fakes.h"
#include "foundation/text.h"
#include "privilege_fakes.h"
#include "process_fakes.h"
#include "test_support.h"

using namespace testing_support;
using engine::PlainAction;
using engine::VersionedAction;
using engine::VersionOrder;
using testing_support::FakeProcesses;

namespace {

// Builds a path in the folder of the running test executable by cutting the module path at its
// last backslash. The fixture programs and libraries that tests copy or register are looked up
// there.
std::wstring BinFile(const std::wstring& name) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder = module;
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\" + name;
}

// Matches whole lines only, so a log line that merely contains the text does not count. That is
// why Lines() strips the leading separator before tests search.
bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines in this order, others allowed between them.
bool InOrder(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
    auto at = lines.begin();
    for (const auto& want : wanted) {
        // Each search starts just after the previous match, so a wanted line listed twice must
        // appear twice in the log.
        at = std::find(at, lines.end(), want);
        if (at == lines.end()) return false;
        // Stepping past the match keeps one log line from satisfying two wanted lines in a row.
        ++at;
    }
    return true;
}

// The first case names TargetExists and leaves the other facts value-initialised. The others give
// all six facts in order, and their labels tell which ones they set. A wildcard changes the
// outcome: inside the folder with overwriting not allowed it gives Abort, where a single file
// gives Keep. Outside with another overwrite mode it gives Keep, where a single file gives
// CopyOver.
TEST(PlacementDecisions, PlainFilesFollowTheOverwriteTable) {
    struct Case {
        const char* what;
        engine::PlainFileFacts facts;
        PlainAction expected;
    } cases[] = {
        {"absent target", {.TargetExists = false}, PlainAction::Copy},
        {"inside, allowed", {true, true, true, false, false, 0}, PlainAction::ReplaceWithBackup},
        {"inside, not allowed, item says overwrite", {true, true, false, false, false, 1}, PlainAction::Keep},
        {"outside, overwrite mode 1", {true, false, false, false, false, 1}, PlainAction::ReplaceWithBackup},
        {"outside, overwrite mode 0", {true, false, true, false, false, 0}, PlainAction::Keep},
        {"outside, another overwrite mode", {true, false, false, false, false, 2}, PlainAction::CopyOver},
        {"patch replaces even when not allowed", {true, true, false, true, false, 0}, PlainAction::ReplaceWithBackup},
        {"wildcard inside, not allowed", {true, true, false, false, true, 1}, PlainAction::Abort},
        {"wildcard inside, allowed", {true, true, true, false, true, 0}, PlainAction::ReplaceWithBackup},
        {"wildcard outside, overwrite mode 1", {true, false, false, false, true, 1}, PlainAction::ReplaceWithBackup},
        {"wildcard outside, other mode", {true, false, false, false, true, 2}, PlainAction::Keep},
        {"wildcard patch", {true, true, false, true, true, 0}, PlainAction::ReplaceWithBackup},
    };
    // The case label is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(engine::DecidePlainFile(c.facts), c.expected) << c.what;
}

// A missing target, or a source or target without version data, decides the action before the
// version order does. "unversioned source" carries VersionOrder::Newer yet expects Skip. The last
// flag outranks every other fact: an older, unversioned source still gives Replace.
TEST(PlacementDecisions, VersionedFilesFollowTheVersionOrder) {
    struct Case {
        const char* what;
        engine::VersionedFileFacts facts;
        VersionedAction expected;
    } cases[] = {
        {"absent", {false, false, false, VersionOrder::Same, false}, VersionedAction::Copy},
        {"newer source", {true, true, true, VersionOrder::Newer, false}, VersionedAction::Replace},
        {"same version", {true, true, true, VersionOrder::Same, false}, VersionedAction::KeepAndRegister},
        {"older source", {true, true, true, VersionOrder::Older, false}, VersionedAction::KeepAndRegister},
        {"unversioned source", {true, false, true, VersionOrder::Newer, false}, VersionedAction::Skip},
        {"unversioned target", {true, true, false, VersionOrder::Newer, false}, VersionedAction::Skip},
        {"diagnostic ignores versions", {true, false, false, VersionOrder::Older, true}, VersionedAction::Replace},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::DecideVersionedFile(c.facts), c.expected) << c.what;
}

// "folder holds the name" pairs a mixed-case folder with a lower-case name and expects true, so
// the name check ignores case. The upgrade flag and the patch flag each allow overwriting in a
// folder without the name. The third flag refuses it even in the right folder.
TEST(PlacementDecisions, OverwritePermissionAndRegistrationRules) {
    const std::wstring folder = L"C:\\Program Files\\Sample Notes";
    struct Case {
        const char* what;
        engine::OverwriteFacts facts;
        bool expected;
    } cases[] = {
        {"folder holds the name", {false, true, false, false, folder, L"sample notes"}, true},
        {"folder without the name", {false, true, false, false, L"C:\\Tools", L"Sample Notes"}, false},
        {"upgrade into the old folder", {false, true, false, true, L"C:\\Tools", L"Sample Notes"}, true},
        {"switched off", {false, false, false, false, folder, L"Sample Notes"}, false},
        {"another product's uninstall definition", {false, true, true, false, folder, L"Sample Notes"}, false},
        {"patch", {true, false, true, false, L"C:\\Tools", L"Sample Notes"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::DecideOverwriteAllowed(c.facts), c.expected) << c.what;

    namespace rm = definition::register_mode;
    // Default registers only when the second argument is false, and Never never registers. The
    // three explicit modes register even when it is true.
    EXPECT_TRUE(engine::RegistersOutsideSystemFolder(rm::Default, false));
    EXPECT_FALSE(engine::RegistersOutsideSystemFolder(rm::Never, false));
    EXPECT_FALSE(engine::RegistersOutsideSystemFolder(rm::Default, true));
    for (auto mode : {rm::As32Bit, rm::As64Bit, rm::Always})
        EXPECT_TRUE(engine::RegistersOutsideSystemFolder(mode, true)) << mode;
}

TEST(PlacementDecisions, ProgressPositionsSpreadElevenSteps) {
    // For 100 items the expected positions start at 1 and step by 9, giving eleven values up to
    // 91. With 5 items, fewer than eleven, every item gets a position.
    EXPECT_EQ(engine::ProgressPositions(100), (std::vector<std::size_t>{1, 10, 19, 28, 37, 46, 55, 64, 73, 82, 91}));
    EXPECT_EQ(engine::ProgressPositions(5), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(engine::ProgressPositions(11).size(), 11u);
    // No items give no positions.
    EXPECT_TRUE(engine::ProgressPositions(0).empty());
}

// Counts progress calls. A single file and a recursive wildcard item are both expected to give
// eleven advances, so the count does not follow the number of files.
class CountingUi : public ScriptedUi {
public:
    void AdvanceProgress() override { ++Advances; }
    int Advances = 0;
};

class FakeFonts : public platform::Fonts {
public:
    // Reports a description only for a path added earlier. So the description that
    // FontItemsAreAddedWithTheirUndoStatement finds in the registry value name can only come after
    // AddFontFile.
    std::wstring FontFileDescription(const std::wstring& path) override {
        return added_.count(path) ? L"Demo Sans" : L"";
    }
    int AddFontFile(const std::wstring& path) override {
        added_[path] = true;
        return 1;
    }

private:
    // Used as a set of added paths; the bool is never read.
    std::map<std::wstring, bool> added_;
};

// Makes the copy of one source fail outright: the system copy refuses it, and so does the first opening of
// its destination for writing (the byte-by-byte fallback). Short instead "copies" it as an empty file, which
// the copy's verification finds. Copies of other files, such as a backup coming back, go through.
struct RefusingCopy : platform::Files {
    // Compared case-insensitively as a substring of each copy's source path.
    std::wstring Source;
    // Compared case-insensitively as a substring of any path opened for anything but reading.
    std::wstring Destination;
    // Goes down by one for each refused opening. 1 refuses only the first write, so a later
    // restore to the same path passes. A large value refuses every attempt.
    int WriteRefusals = 1;
    bool Short = false;
    // Other copies go through to the real files, so backups can still be made and put back.
    platform::Status Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) override {
        if (Source.empty() || !foundation::ContainsNoCase(from, Source))
            return platform::Files::Copy(from, to, failIfExists);
        // A refused copy returns a non-zero status without touching the destination.
        if (!Short) return 5;
        platform::Status error = 0;
        platform::FileHandle out =
            platform::Files::Open(to, platform::FileAccess::Write, platform::FileCreate::CreateAlways, error);
        if (out) platform::Files::Close(out);
        return error;
    }
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        // Read openings always pass, so the source and any backup stay readable. Only writing or
        // creating at a matching path is refused.
        if (access != platform::FileAccess::Read && foundation::ContainsNoCase(path, Destination) &&
            WriteRefusals > 0) {
            --WriteRefusals;
            error = 5;
            return nullptr;
        }
        return platform::Files::Open(path, access, create, error);
    }
};

// Members are initialised in declaration order. So ui comes before setup, which is built on it,
// and setup comes before the swaps that take its Platform members. key comes before hive, which
// needs key.Path(). scratch comes before the folder paths built from it.
struct PlacementTest : ::testing::Test {
    CountingUi ui;
    ScratchFolder scratch;
    run::Setup setup{ui};
    ScratchRegistryKey key;
    MachineHiveInScratch hive{key.Path()};
    // Routes setup's registry to the scratch hive. SharedCount and the font test read values back
    // through hive.Moved.
    platform::PlatformSwap<platform::Registry> swapRegistry{setup.Platform.registry, hive};
    FakeFonts fonts;
    platform::PlatformSwap<platform::Fonts> swapFonts{setup.Platform.fonts, fonts};
    std::wstring dist = scratch / L"dist";
    std::wstring program = scratch / L"Programs\\Sample Notes";
    std::wstring system = scratch / L"System32";

    PlacementTest() {
        auto& run = setup.Run;
        // Fonts and temp must exist too, since FontsFolder and TempFolder point at them, and the
        // exit-35 test reads its reason file from temp.
        for (const auto& folder : {dist, scratch / L"Programs", program, system, scratch / L"Fonts", scratch / L"temp"})
            MakeFolder(folder);
        // Long paths are on for every fixture test; LongPathsAndNamesOutsideTheCodePage builds a
        // target path longer than 300 characters.
        setup.Files.LongPathsOn = true;
        run.DistributionFolder = dist;
        run.ProgramFolder = program;
        run.SystemFolder = system;
        run.FontsFolder = scratch / L"Fonts";
        run.TempFolder = scratch / L"temp";
        run.Is64BitWindows = true;
        run.InstallScope = run::InstallScope::Machine;
        run.DefinedType = run::InstallType::Application;
        run.DefinitionEncoding = 1200;
        run.Mode = run::DisplayMode::VerySilent;
        // The program folder ends in this name, which makes overwriting there allowed.
        // WildcardMeetingAnExistingFileRestoresWhatItReplaced changes the name to take that
        // permission away.
        setup.Settings.Name = L"Sample Notes";
        OpenTestLog(setup, scratch / L"install.log");
    }

    // Returns a reference into setup.Items.Files, which the next push_back can move. Callers set
    // RegisterMode on it in the same expression. Error mode 1 is the default.
    definition::FileItem& Add(const std::wstring& sourceName, const std::wstring& target, std::int16_t errorMode = 1) {
        definition::FileItem item;
        item.SourcePath = dist + L"\\" + sourceName;
        item.TargetPath = target;
        item.ErrorMode = errorMode;
        setup.Items.Files.push_back(item);
        return setup.Items.Files.back();
    }
    void Source(const std::wstring& name, const std::string& bytes) { WriteFileBytes(dist + L"\\" + name, bytes); }
    void SourceCopy(const std::wstring& name, const std::wstring& fixture) {
        // An ASSERT in a helper returns only from the helper; the calling test keeps running.
        ASSERT_TRUE(CopyFileW(BinFile(fixture).c_str(), (dist + L"\\" + name).c_str(), FALSE));
    }
    // The log's lines without their time stamps and " - " separators.
    std::vector<std::wstring> Lines() {
        std::vector<std::wstring> lines = LoggedLines(setup);
        // rfind at position 0 is a starts-with test, so only a leading separator is removed.
        for (auto& line : lines)
            if (line.rfind(L" - ", 0) == 0) line.erase(0, 3);
        return lines;
    }
    std::optional<DWORD> SharedCount(const std::wstring& path) {
        // The value name is the file's full path, read in the 32-bit registry view of the scratch
        // hive. A missing value means no count, which is how tests see a count taken away
        // entirely.
        auto stored = ReadStored(HKEY_CURRENT_USER, hive.Moved(engine::kSharedDllsKey), path, KEY_WOW64_32KEY);
        if (!stored.Found) return std::nullopt;
        return stored.Number;
    }
};

TEST_F(PlacementTest, PlainFileIntoTheProgramFolder) {
    Source(L"readme.txt", "hello");
    Add(L"readme.txt", program + L"\\readme.txt");
    engine::InstallFiles(setup);

    EXPECT_EQ(ReadFileBytes(program + L"\\readme.txt"), "hello");
    // A plain file is recorded without the <32BIT><NOREG> tags that the DLL tests expect.
    EXPECT_EQ(setup.Run.UninstallFileList, std::vector<std::wstring>{program + L"\\readme.txt"});
    EXPECT_EQ(ui.Advances, 11);
    EXPECT_TRUE(
        InOrder(Lines(), {L"Start looping through files to install",
                          L"Processing file (ERROR MODE 1): " + dist + L"\\readme.txt<TO>" + program + L"\\readme.txt",
                          L"File is not a system file", L"Copying file", L"File copied successfully"}));
}

TEST_F(PlacementTest, ExistingFileWithOverwritingSwitchedOffAbortsWithExit35) {
    // Matches the "switched off" row: overwriting is not allowed even though the folder holds the
    // product name.
    setup.Settings.ProgramFolderOverwrite = false;
    Source(L"readme.txt", "new");
    WriteFileBytes(program + L"\\readme.txt", "old");
    Add(L"readme.txt", program + L"\\readme.txt");
    engine::InstallFiles(setup);

    EXPECT_TRUE(setup.Run.InstallAborted);
    EXPECT_EQ(setup.Run.ExitCode, 35u);
    EXPECT_EQ(ReadFileBytes(program + L"\\readme.txt"), "old");
    // The reason file is read as UTF-16 lines from the run's temp folder; its first line carries
    // the reason.
    const auto lines = Utf16Lines(ReadFileBytes(setup.Run.TempFolder + L"\\kwbreturnerror.dat"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], engine::kFilesExistReason);
}

TEST_F(PlacementTest, WildcardMeetingAnExistingFileRestoresWhatItReplaced) {
    // Overwriting is not allowed (the folder does not hold the product name): the wildcard stops the install.
    setup.Settings.Name = L"Other Product";
    MakeFolder(dist + L"\\docs");
    WriteFileBytes(dist + L"\\docs\\a.txt", "new a");
    WriteFileBytes(dist + L"\\docs\\b.txt", "new b");
    WriteFileBytes(program + L"\\b.txt", "old b");
    // Both the source and the target are patterns; b.txt exists at the target, a.txt does not.
    Add(L"docs\\*.txt", program + L"\\*.txt");
    engine::InstallFiles(setup);

    EXPECT_TRUE(setup.Run.InstallAborted);
    EXPECT_EQ(setup.Run.ExitCode, 35u);
    EXPECT_EQ(ReadFileBytes(program + L"\\b.txt"), "old b");
    EXPECT_FALSE(PathExists(program + L"\\a.txt"));  // placed before the stop, taken away again
}

TEST_F(PlacementTest, ReplacedFilesGoToNumberedBackupSets) {
    WriteFileBytes(program + L"\\readme.txt", "first");
    Source(L"readme.txt", "second");
    Add(L"readme.txt", program + L"\\readme.txt");
    engine::InstallFiles(setup);

    const std::wstring set1 = program + L"\\OverwriteFileBackups\\1";
    EXPECT_EQ(ReadFileBytes(program + L"\\readme.txt"), "second");
    EXPECT_EQ(ReadFileBytes(set1 + L"\\readme.txt"), "first");
    EXPECT_EQ(Utf16Lines(ReadFileBytes(set1 + L"\\ovindex.dat")),
              std::vector<std::wstring>{L"readme.txt<TO>" + program + L"\\readme.txt"});
    // The backup index is left read-only and the backups folder hidden.
    EXPECT_TRUE(GetFileAttributesW((set1 + L"\\ovindex.dat").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(GetFileAttributesW((program + L"\\OverwriteFileBackups").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(Contains(Lines(), L"Remove original file"));

    // A second run keeps set 1 and makes set 2; its undo brings the first run's result back byte for byte.
    TestSetup second;
    second.Setup.Files.LongPathsOn = true;
    second.Setup.Run = setup.Run;
    second.Setup.Run.OverwriteSetNumber = 0;
    second.Setup.Run.OverwriteCount = 0;
    second.Setup.Run.UninstallFileList.clear();
    second.Setup.Settings = setup.Settings;
    second.Setup.Items = setup.Items;
    Source(L"readme.txt", "third");
    OpenTestLog(second.Setup, scratch / L"second.log");
    engine::InstallFiles(second.Setup);
    EXPECT_EQ(ReadFileBytes(program + L"\\readme.txt"), "third");
    EXPECT_EQ(ReadFileBytes(set1 + L"\\readme.txt"), "first");
    EXPECT_EQ(ReadFileBytes(program + L"\\OverwriteFileBackups\\2\\readme.txt"), "second");

    (void)engine::UndoInstall(second.Setup);
    EXPECT_EQ(ReadFileBytes(program + L"\\readme.txt"), "second");
    EXPECT_EQ(ReadFileBytes(set1 + L"\\readme.txt"), "first");
}

TEST_F(PlacementTest, FailedCopyAfterTheOriginalWasRemovedPutsTheOriginalBack) {
    RefusingCopy refusing;
    // The cast picks Files as the swapped type. The engine reaches files both through
    // setup.Platform and through setup.Files, so the test swaps both.
    platform::PlatformSwap<platform::Files> swap(setup.Platform.files, static_cast<platform::Files&>(refusing));
    setup.Files.UseFiles(refusing);
    WriteFileBytes(program + L"\\data.bin", "original");
    Source(L"data.bin", "replacement");
    // Error mode 0. The target exists and overwriting is allowed, so the file is replaced with a
    // backup. The copy is refused, and the byte-by-byte fallback's first write is refused too.
    // Putting the backup back is the second write, which passes because the single refusal is used
    // up.
    Add(L"data.bin", program + L"\\data.bin", 0);
    refusing.Source = dist + L"\\data.bin";
    refusing.Destination = program + L"\\data.bin";
    engine::InstallFiles(setup);
    EXPECT_EQ(ReadFileBytes(program + L"\\data.bin"), "original");
    EXPECT_TRUE(Contains(Lines(), L"The original file was put back from its backup copy: " + program + L"\\data.bin"));

    // Under error mode 1 the same failure ends the install with exit code 3 and the original restored.
    setup.Items.Files.back().ErrorMode = 1;
    // A fresh backup set for the second attempt, and an empty list, so nothing from the first
    // attempt is counted again.
    setup.Run.OverwriteSetNumber = 0;
    setup.Run.UninstallFileList.clear();
    // Refills the one refusal that the first attempt used up.
    refusing.WriteRefusals = 1;
    OpenTestLog(setup, scratch / L"second.log");
    // Under error mode 1 the install aborts, and AbortCodeOf returns the code.
    EXPECT_EQ(AbortCodeOf([&] { engine::InstallFiles(setup); }), 3u);
    EXPECT_EQ(ReadFileBytes(program + L"\\data.bin"), "original");
    // setup.Files gets the real files back before refusing goes out of scope.
    setup.Files.UseFiles(platform::RealFiles());
}

// A newer system file replaces the existing one only after saving it in the system set, which the run's undo
// does not empty: whatever the failure and the error mode, the original is back in place afterwards.
TEST_F(PlacementTest, FailedCopyOfANewerSystemFilePutsTheOriginalBack) {
    RefusingCopy refusing;
    platform::PlatformSwap<platform::Files> swap(setup.Platform.files, static_cast<platform::Files&>(refusing));
    setup.Files.UseFiles(refusing);
    const std::string original = ReadFileBytes(BinFile(L"versioned_version_a.exe"));
    struct Case {
        const char* what;
        bool shortCopy;
        std::int16_t errorMode;
        std::uint32_t abortCode;  // 0: the install goes on
    } cases[] = {
        {"refused, error mode 0", false, 0, 0},
        {"refused, error mode 1", false, 1, 3},
        {"short copy, error mode 0", true, 0, 0},
        {"short copy, error mode 1", true, 1, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file name, so files left by earlier cases cannot affect it.
        const std::wstring name = L"tool" + std::to_wstring(++n) + L".exe";
        SourceCopy(name, L"versioned_version_b.exe");
        // The target holds the older fixture and the source the newer one, so each case replaces
        // the file.
        ASSERT_TRUE(CopyFileW(BinFile(L"versioned_version_a.exe").c_str(), (system + L"\\" + name).c_str(), FALSE));
        setup.Items.Files.clear();
        // Never keeps registration out of this test;
        // AnOriginalThatStaysOrComesBackIsRegisteredAgain covers it.
        Add(name, system + L"\\" + name, c.errorMode).RegisterMode = definition::register_mode::Never;
        refusing.Source = dist + L"\\" + name;
        refusing.Destination = system + L"\\" + name;
        refusing.WriteRefusals = 1;
        refusing.Short = c.shortCopy;
        // Resets the system backup set for each case, so each case starts from the same numbering.
        setup.Run.SystemSetNumber = 0;
        setup.Run.SystemBackupCount = 0;
        OpenTestLog(setup, scratch / (L"system" + std::to_wstring(n) + L".log"));
        if (c.abortCode == 0)
            engine::InstallFiles(setup);
        else
            EXPECT_EQ(AbortCodeOf([&] { engine::InstallFiles(setup); }), c.abortCode);
        EXPECT_TRUE(ReadFileBytes(system + L"\\" + name) == original);  // binaries: no dump of their bytes
    }
    setup.Files.UseFiles(platform::RealFiles());
}

// Error mode 0 ignores a copy whose size does not match and the item goes on: the new file on disk is counted
// and recorded like any other, so that the undo and the uninstaller take it away again.
TEST_F(PlacementTest, ShortCopyOfANewDllUnderErrorMode0IsStillCountedAndRecorded) {
    RefusingCopy refusing;
    platform::PlatformSwap<platform::Files> swap(setup.Platform.files, static_cast<platform::Files&>(refusing));
    setup.Files.UseFiles(refusing);
    // Every copy from this source leaves an empty file, so the size check fails under error mode
    // 0.
    refusing.Short = true;
    refusing.Source = dist + L"\\new.dll";
    SourceCopy(L"new.dll", L"versioned_version_a.exe");
    const std::wstring shared = scratch / L"Shared\\new.dll";
    for (const auto& target : {system + L"\\new.dll", shared})
        Add(L"new.dll", target, 0).RegisterMode = definition::register_mode::Never;
    engine::InstallFiles(setup);
    setup.Files.UseFiles(platform::RealFiles());

    EXPECT_EQ(setup.Run.UninstallFileList,
              (std::vector<std::wstring>{system + L"\\new.dll<32BIT><NOREG>", shared + L"<32BIT><NOREG>"}));
    // Both files were new, so each count starts at 1 even though its copy came out short.
    EXPECT_EQ(SharedCount(system + L"\\new.dll"), 1u);
    EXPECT_EQ(SharedCount(shared), 1u);
}

// Every registration entry point "runs" and succeeds; the calls are counted by entry point and library.
struct CountingRegistration : platform::Processes {
    std::map<std::wstring, int> Calls;  // "DllRegisterServer <path>"
    EntryPointRun RunLibraryEntryPoint(const std::wstring& library, const char* entryPoint, std::uint32_t) override {
        // Widens the entry point name character by character.
        ++Calls[std::wstring(entryPoint, entryPoint + std::strlen(entryPoint)) + L" " + library];
        // Each call reports a finished run with the success status.
        return {EntryPointRun::Outcome::Finished, 0, platform::kOk};
    }
};

// A newer system file unregisters the existing one before replacing it. When the existing one stays (its
// backup failed) or comes back (the copy failed), it is registered again.
TEST_F(PlacementTest, AnOriginalThatStaysOrComesBackIsRegisteredAgain) {
    RefusingCopy refusing;
    platform::PlatformSwap<platform::Files> swap(setup.Platform.files, static_cast<platform::Files&>(refusing));
    setup.Files.UseFiles(refusing);
    CountingRegistration registration;
    platform::PlatformSwap<platform::Processes> swapProcesses(setup.Platform.processes, registration);
    struct Case {
        const char* what;
        bool backupFails;  // else the copy of the new file fails
        std::int16_t errorMode;
    } cases[] = {
        {"failed backup, error mode 0", true, 0},
        {"failed copy, error mode 0", false, 0},
        {"failed copy, error mode 1", false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = L"server" + std::to_wstring(++n) + L".exe";
        const std::wstring placed = system + L"\\" + name;
        SourceCopy(name, L"versioned_version_b.exe");
        ASSERT_TRUE(CopyFileW(BinFile(L"versioned_version_a.exe").c_str(), placed.c_str(), FALSE));
        setup.Items.Files.clear();
        // RegisterMode stays at its default, so the system file is unregistered before it is
        // replaced.
        Add(name, placed, c.errorMode);
        // A failing backup refuses copies from the existing file and every write under
        // SystemFileBackups; 100 refusals outlast all retries. A failing copy refuses copies from
        // the source and only the first write to the target.
        refusing.Source = c.backupFails ? placed : dist + L"\\" + name;
        refusing.Destination = c.backupFails ? std::wstring(L"SystemFileBackups") : placed;
        refusing.WriteRefusals = c.backupFails ? 100 : 1;
        setup.Run.SystemSetNumber = 0;
        setup.Run.SystemBackupCount = 0;
        registration.Calls.clear();
        OpenTestLog(setup, scratch / (L"server" + std::to_wstring(n) + L".log"));
        if (c.errorMode == 0)
            engine::InstallFiles(setup);
        else
            EXPECT_EQ(AbortCodeOf([&] { engine::InstallFiles(setup); }), 3u);
        // In every case there is exactly one unregistration and one registration of the original's
        // path.
        EXPECT_EQ(registration.Calls, (std::map<std::wstring, int>{{L"DllRegisterServer " + placed, 1},
                                                                   {L"DllUnregisterServer " + placed, 1}}));
        EXPECT_TRUE(ReadFileBytes(placed) == ReadFileBytes(BinFile(L"versioned_version_a.exe")));
    }
    setup.Files.UseFiles(platform::RealFiles());
}

// On 64-bit Windows a 32-bit engine counts a 32-bit system file under its SysWOW64 name (the folder that the
// system folder's path reaches with redirection on). The undo lowers that same count, and removes a file that
// no one counts any more in the file-system view of the file's own bits.
TEST_F(PlacementTest, UndoOfAThirtyTwoBitEngineReleasesTheCountItsInstallRaised) {
    FakeSecurity security;
    // The calls counted on the security stub stand for redirection being switched to the file's
    // bits and back.
    platform::PlatformSwap<platform::Security> swapSecurity(setup.Platform.security, security);
    // The SysWOW64 name of a file is built from this folder.
    setup.Run.SysWow64Folder = scratch / L"SysWOW64";
    struct Case {
        const char* what;
        bool is64Bit;
        bool redirectionOff;       // the run's state: off in a 64-bit install
        const wchar_t* countedIn;  // the folder the count raised at install names
        bool usedBefore;           // the file was there before: others use it, its count stays above zero
        int switches;              // redirection switched to the file's bits and back
    } cases[] = {
        {"32-bit file others use too", false, false, L"SysWOW64", true, 0},
        {"32-bit file, redirection on", false, false, L"SysWOW64", false, 0},
        {"32-bit file in a 64-bit install", false, true, L"SysWOW64", false, 1},
        {"64-bit file", true, false, L"System32", false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = L"shared" + std::to_wstring(++n) + L".dll";
        const std::wstring placed = system + L"\\" + name;
        // The name that the count was raised under; for a 32-bit file it differs from the placed
        // path.
        const std::wstring counted = scratch / (std::wstring(c.countedIn) + L"\\" + name);
        WriteFileBytes(placed, "library");
        // With usedBefore the count is raised from an earlier use, so one release leaves it at 1
        // and the file stays.
        ASSERT_EQ(engine::CountSharedDll(setup, counted, c.is64Bit, engine::SharedDllMode::Install, c.usedBefore),
                  engine::kSharedCountWritten);
        setup.Run.RedirectionOff = c.redirectionOff;
        security.DisableCalls = security.RevertCalls = 0;

        // True exactly when the file is removed. For example, "32-bit file others use too" keeps
        // the file, returns false, leaves the count at 1 and switches nothing.
        EXPECT_EQ(engine::ReleaseSharedFile(setup, placed, c.is64Bit, false, true), !c.usedBefore);
        EXPECT_EQ(PathExists(placed), c.usedBefore);
        EXPECT_EQ(SharedCount(counted), c.usedBefore ? std::optional<DWORD>(1) : std::nullopt);
        EXPECT_EQ(security.DisableCalls, c.switches);
        EXPECT_EQ(security.RevertCalls, c.switches);
        // Each switch is reverted, and the run's redirection state is as it was before the call.
        EXPECT_EQ(setup.Run.RedirectionOff, c.redirectionOff);
    }
}

TEST_F(PlacementTest, SystemFilesFollowTheVersionRules) {
    struct Case {
        const char* what;
        const wchar_t* source;  // fixture program
        const wchar_t* target;
        std::wstring line;
        bool replaced;
    } cases[] = {
        {"older source", L"versioned_version_a.exe", L"versioned_version_b.exe",
         L"The source is older than the already existing file - don't copy", false},
        {"same version", L"versioned_version_a.exe", L"versioned_version_a.exe",
         L"The file versions are the same so don't copy", false},
        {"newer source", L"versioned_version_b.exe", L"versioned_version_a.exe",
         L"The source version is greater than the one already existing", true},
        {"unversioned source", L"versioned_none.exe", L"versioned_version_a.exe",
         L"Cannot get version info for the source file...file NOT copied!!!", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"tool" + std::to_wstring(++n) + L".exe";
        SourceCopy(name, c.source);
        ASSERT_TRUE(CopyFileW(BinFile(c.target).c_str(), (system + L"\\" + name).c_str(), FALSE));
        // Each existing target is made read-only; the check below expects the attribute to
        // survive, and to be carried over where a file is replaced.
        SetFileAttributesW((system + L"\\" + name).c_str(), FILE_ATTRIBUTE_READONLY);
        Add(name, system + L"\\" + name).RegisterMode = definition::register_mode::Never;
    }
    // All four cases run in a single install, so each one's log line is searched for in one log.
    engine::InstallFiles(setup);
    const auto lines = Lines();
    n = 0;
    for (const auto& c : cases) {
        const std::wstring placed = system + L"\\" + L"tool" + std::to_wstring(++n) + L".exe";
        EXPECT_TRUE(Contains(lines, c.line)) << c.what;
        EXPECT_EQ(ReadFileBytes(placed), ReadFileBytes(BinFile(c.replaced ? c.source : c.target))) << c.what;
        // A replaced system file takes over the attributes of the file it replaced.
        EXPECT_TRUE(GetFileAttributesW(placed.c_str()) & FILE_ATTRIBUTE_READONLY) << c.what;
    }
    EXPECT_TRUE(Contains(lines, L"File is a system file"));
    // System files that are no DLL or OCX are never recorded for the uninstaller.
    EXPECT_TRUE(setup.Run.UninstallFileList.empty());
    // Only the replaced file, case 3, is saved to the first system backup set under the program
    // folder.
    EXPECT_TRUE(PathExists(program + L"\\SystemFileBackups\\1\\tool3.exe"));
}

TEST_F(PlacementTest, SharedDllCountsStartAtOneOrTwo) {
    SourceCopy(L"fresh.dll", L"versioned_version_a.exe");
    SourceCopy(L"known.dll", L"versioned_version_a.exe");
    ASSERT_TRUE(CopyFileW(BinFile(L"versioned_version_a.exe").c_str(), (system + L"\\known.dll").c_str(), FALSE));
    Add(L"fresh.dll", system + L"\\fresh.dll").RegisterMode = definition::register_mode::Never;
    Add(L"known.dll", system + L"\\known.dll").RegisterMode = definition::register_mode::Never;
    engine::InstallFiles(setup);

    EXPECT_EQ(SharedCount(system + L"\\fresh.dll"), 1u);
    // known.dll existed before the install, so its count starts at 2, one more than a new file's.
    EXPECT_EQ(SharedCount(system + L"\\known.dll"), 2u);
    EXPECT_EQ(setup.Run.UninstallFileList, (std::vector<std::wstring>{system + L"\\fresh.dll<32BIT><NOREG>",
                                                                      system + L"\\known.dll<32BIT><NOREG>"}));
    // The undo lowers both counts and removes the file that was new.
    (void)engine::UndoInstall(setup);
    EXPECT_FALSE(SharedCount(system + L"\\fresh.dll").has_value());
    // The undo lowers the old file's count to 1 and keeps the file, while the new file's count and
    // file both go.
    EXPECT_EQ(SharedCount(system + L"\\known.dll"), 1u);
    EXPECT_FALSE(PathExists(system + L"\\fresh.dll"));
    EXPECT_TRUE(PathExists(system + L"\\known.dll"));
}

TEST_F(PlacementTest, DllsInsideTheProgramFolderAreRecordedWithoutACount) {
    SourceCopy(L"plugin.dll", L"versioned_version_a.exe");
    Add(L"plugin.dll", program + L"\\plugin.dll");
    engine::InstallFiles(setup);
    EXPECT_EQ(setup.Run.UninstallFileList, std::vector<std::wstring>{program + L"\\plugin.dll<32BIT><NOREG>"});
    // Inside the program folder no shared count is written at all.
    EXPECT_FALSE(SharedCount(program + L"\\plugin.dll").has_value());
    EXPECT_TRUE(Contains(Lines(), L"Skipping registration of file since Registration Mode is not enabled"));
}

TEST_F(PlacementTest, FontItemsAreAddedWithTheirUndoStatement) {
    Source(L"demo.ttf", "font bytes");
    HKEY fontsKey = nullptr;
    // The fonts key is created in the 32-bit view of the scratch hive before the install; the
    // value is read back from it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, hive.Moved(engine::kFontsKey).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &fontsKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(fontsKey);
    Add(L"demo.ttf", scratch / L"Fonts\\demo.ttf");
    engine::InstallFiles(setup);
    EXPECT_EQ(ReadFileBytes(scratch / L"Fonts\\demo.ttf"), "font bytes");
    const auto lines = Lines();
    EXPECT_TRUE(Contains(lines,
                         L"Fonts folder detected for the target and the font(s) will be installed using the "
                         L"Admin-mode processing."));
    EXPECT_TRUE(Contains(lines, L"Font was seemingly successfully added/registered."));
    auto stored =
        ReadStored(HKEY_CURRENT_USER, hive.Moved(engine::kFontsKey), L"Demo Sans (TrueType)", KEY_WOW64_32KEY);
    EXPECT_TRUE(stored.Found);
    // The value holds only the file name, while the value name is the font description with "
    // (TrueType)" added.
    EXPECT_EQ(stored.Text, L"demo.ttf");
    ASSERT_FALSE(setup.Items.UninstallRegistryStatements.empty());
    // The last undo statement names the same value, so the uninstaller can remove it.
    EXPECT_NE(setup.Items.UninstallRegistryStatements.back().find(L"<VALUE>Demo Sans (TrueType)"), std::wstring::npos);
}

TEST_F(PlacementTest, ItemErrorsFollowTheirErrorMode) {
    Source(L"present.txt", "x");
    Add(L"missing.txt", program + L"\\missing.txt", 0);  // a missing source under error mode 0: a warning
    // The folder token does not resolve. Under error mode 0 this item only logs an error, and the
    // next item is still placed.
    Add(L"present.txt", L"<FOLDERNOTFOUND>\\present.txt", 0);
    Add(L"present.txt", program + L"\\present.txt", 1);
    engine::InstallFiles(setup);
    EXPECT_EQ(ReadFileBytes(program + L"\\present.txt"), "x");
    const auto lines = Lines();
    EXPECT_TRUE(Contains(lines, L"Warning: File was not copied successfully."));
    EXPECT_TRUE(Contains(lines, L"ERROR: The folder could not be located - NOT copied."));

    // The unknown folder under error mode 1 is fatal: exit code 3, the log says why.
    setup.Items.Files = {};
    Add(L"present.txt", L"<FOLDERNOTFOUND>\\present.txt", 1);
    OpenTestLog(setup, scratch / L"second.log");
    EXPECT_EQ(AbortCodeOf([&] { engine::InstallFiles(setup); }), 3u);
    EXPECT_TRUE(Contains(Lines(), L"**INSTALL FAILED!**"));
}

TEST_F(PlacementTest, RecursiveWildcardRebuildsTheTree) {
    MakeFolder(dist + L"\\tree");
    MakeFolder(dist + L"\\tree\\sub");
    WriteFileBytes(dist + L"\\tree\\top.txt", "top");
    WriteFileBytes(dist + L"\\tree\\sub\\deep.txt", "deep");
    WriteFileBytes(dist + L"\\tree\\sub\\skip.bin", "skip");
    // The pattern and its <RECURSIVE> tag sit on the source. The target is a folder under which
    // the source tree is built again.
    Add(L"tree\\*.txt<RECURSIVE>", program + L"\\data");
    engine::InstallFiles(setup);
    EXPECT_EQ(ReadFileBytes(program + L"\\data\\top.txt"), "top");
    EXPECT_EQ(ReadFileBytes(program + L"\\data\\sub\\deep.txt"), "deep");
    EXPECT_FALSE(PathExists(program + L"\\data\\sub\\skip.bin"));
    EXPECT_EQ(ui.Advances, 11);
    // The subfolder made for the tree is recorded for the undo.
    EXPECT_TRUE(Contains(setup.Run.CreatedFolderList, program + L"\\data\\sub"));
}

// A pattern that matches every name takes its files from the listings the search for subfolders made; the
// files placed and the lines logged are those of a listing per pattern.
TEST_F(PlacementTest, WildcardPatternsPlaceTheSameFilesWhetherListingsAreReused) {
    MakeFolder(dist + L"\\tree");
    MakeFolder(dist + L"\\tree\\sub");
    MakeFolder(dist + L"\\tree\\sub\\deeper");
    WriteFileBytes(dist + L"\\tree\\top.txt", "top");
    WriteFileBytes(dist + L"\\tree\\noextension", "plain");
    WriteFileBytes(dist + L"\\tree\\sub\\deep.txt", "deep");
    WriteFileBytes(dist + L"\\tree\\sub\\deeper\\data.bin", "bin");
    struct Case {
        const wchar_t* pattern;
        std::vector<std::wstring> placed;  // relative to the item's target
        std::vector<std::wstring> absent;
    } cases[] = {
        {L"*.*<RECURSIVE>", {L"top.txt", L"noextension", L"sub\\deep.txt", L"sub\\deeper\\data.bin"}, {}},
        {L"*.txt<RECURSIVE>", {L"top.txt", L"sub\\deep.txt"}, {L"noextension", L"sub\\deeper\\data.bin"}},
        {L"*.*", {L"top.txt", L"noextension"}, {L"sub\\deep.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pattern)));
        // Each case gets its own target folder, so nothing placed by an earlier case is found by a
        // later one.
        const std::wstring target = program + L"\\data" + std::to_wstring(n++);
        setup.Items.Files.clear();
        Add(std::wstring(L"tree\\") + c.pattern, target);
        OpenTestLog(setup, scratch / (L"pattern" + std::to_wstring(n) + L".log"));
        engine::InstallFiles(setup);
        std::vector<std::wstring> copied;
        // Collects the copy lines; the count check below then proves that no file was copied
        // twice.
        for (const auto& line : Lines())
            if (line.rfind(L"Copy file: ", 0) == 0) copied.push_back(line);
        EXPECT_EQ(copied.size(), c.placed.size());
        for (const auto& relative : c.placed) {
            EXPECT_TRUE(PathExists(target + L"\\" + relative)) << testing::PrintToString(relative);
            const std::wstring source = dist + L"\\tree\\" + relative;
            EXPECT_TRUE(Contains(copied, L"Copy file: " + source + L"<TO>" + target + L"\\" + relative));
            EXPECT_EQ(ReadFileBytes(target + L"\\" + relative), ReadFileBytes(source));
        }
        for (const auto& relative : c.absent)
            EXPECT_FALSE(PathExists(target + L"\\" + relative)) << testing::PrintToString(relative);
    }
}

TEST(Registration, InProcessRegistrationReportsTheServersOwnResult) {
    TestSetup t;
    // Each call runs the library's own registration; the fixture libraries and programs sit next
    // to the test executable.
    EXPECT_TRUE(engine::RegisterServer32(t.Setup, BinFile(L"regserver_ok.dll")));
    EXPECT_FALSE(engine::RegisterServer32(t.Setup, BinFile(L"regserver_fail.dll")));
    // The slow library is given 300 as its time limit and is expected to report failure.
    EXPECT_FALSE(engine::RegisterServer32(t.Setup, BinFile(L"regserver_slow.dll"), 300));
    // A program without the registration entry point fails, as does a missing file.
    EXPECT_FALSE(engine::RegisterServer32(t.Setup, BinFile(L"versioned_none.exe")));
    EXPECT_FALSE(engine::RegisterServer32(t.Setup, t.Scratch / L"absent.dll"));
    EXPECT_TRUE(engine::UnregisterServer32(t.Setup, BinFile(L"regserver_ok.dll")));
}

// 64-bit registration runs the 64-bit regsvr32. A 32-bit engine on 64-bit Windows starts programs with
// redirection on, which turns the system folder's regsvr32 into the 32-bit one: it takes the "Sysnative" one.
TEST(Registration, SixtyFourBitRegistrationRunsTheSixtyFourBitRegsvr32) {
    TestSetup t;
    folder_fakes::FakeVersion version;
    platform::PlatformSwap<platform::Version> swapVersion(t.Setup.Platform.version, version);
    FakeProcesses processes;
    processes.EndAtOnce = true;
    platform::PlatformSwap<platform::Processes> swapProcesses(t.Setup.Platform.processes, processes);
    t.Setup.Run.Is64BitWindows = true;
    t.Setup.Run.WindowsFolder = t.Scratch / L"Windows";
    t.Setup.Run.SystemFolder = t.Scratch / L"Windows\\System32";
    MakeFolder(t.Setup.Run.WindowsFolder);
    // regsvr32 exists in both folders, so the choice below follows the Wow64 flag, not which file
    // is present.
    for (const auto& folder : {L"System32", L"Sysnative"}) {
        MakeFolder(t.Scratch / (L"Windows\\" + std::wstring(folder)));
        WriteFileBytes(t.Scratch / (L"Windows\\" + std::wstring(folder) + L"\\regsvr32.exe"), "stand-in");
    }
    const std::wstring server = t.Scratch / L"server.dll";
    for (bool wow64 : {false, true}) {
        SCOPED_TRACE(wow64 ? "under WOW64" : "64-bit engine");
        version.Wow64 = wow64;
        processes.Starts.clear();
        // EndAtOnce makes the started process end right away, so only the command line recorded
        // for the start is checked.
        EXPECT_TRUE(engine::RegisterServer64(t.Setup, t.Setup.Run.SystemFolder, server));
        ASSERT_EQ(processes.Starts.size(), 1u);
        const std::wstring program =
            t.Scratch / (wow64 ? L"Windows\\Sysnative\\regsvr32.exe" : L"Windows\\System32\\regsvr32.exe");
        // The command line quotes the program and the server, with /s between them.
        EXPECT_EQ(processes.Starts[0].Line, L"\"" + program + L"\" /s \"" + server + L"\"");
    }
}

}  // namespace

namespace {

TEST_F(PlacementTest, LongPathsAndNamesOutsideTheCodePage) {
    const std::wstring name = L"\u00dcn\u00efc\u00f8d\u00e9 \u540d\u524d \u2713.txt";
    Source(name, "unicode");
    std::wstring deep = program;
    while (deep.size() < 300) deep += L"\\a folder with a fairly long name";
    Add(name, deep + L"\\" + name);
    engine::InstallFiles(setup);
    std::string placed;
    HANDLE file = CreateFileW((L"\\\\?\\" + deep + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[64];
    DWORD read = 0;
    // A 64-byte buffer is enough for the seven bytes written.
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string(buffer, read), "unicode");
    EXPECT_EQ(setup.Run.UninstallFileList, std::vector<std::wstring>{deep + L"\\" + name});
    // Every folder of the deep path was made by the install and is recorded for its undo.
    EXPECT_TRUE(Contains(setup.Run.CreatedFolderList, deep));
    (void)engine::UndoInstall(setup);
    EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + program + L"\\a folder with a fairly long name").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

}  // namespace
