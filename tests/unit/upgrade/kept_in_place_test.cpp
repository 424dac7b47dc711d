// Files kept in place across an upgrade: the rules that edit the old uninstall definitions line by line, the
// reading of their headers and chains, the patch names carried over, the virtual store, and the edit, swap and
// put-back of a real definition in a scratch folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "folder_fakes.h"
#include "platform/security.h"
#include "run/setup.h"
#include "test_support.h"
#include "upgrade/old_definition_edits.h"
#include "upgrade/recorded_patches.h"
#include "upgrade/upgrade_store.h"

using namespace testing_support;

namespace {

using definition::UpgradeFileItem;

// The old-version folder that the line-rule and removal cases are built on. The rules compare
// paths under it without regard to case, as the "exact, other case" row shows.
const std::wstring kData = L"C:\\App\\data";

// Each row runs ApplyLineRules on one old definition line against a single upgrade item. It then
// checks whether the line is dropped, which KEEP: lines are added, and what Handling the item ends
// with. Per the comments below, 1 means kept in place and 2 means bound for the store. Rows whose
// line concerns another file expect 3, and the moving item expects 0.
TEST(UpgradeLineRules, EachRuleDropsTheLineAddsAKeepLineOrSendsTheItemToTheStore) {
    struct Case {
        const char* Name;
        std::wstring Old;
        std::wstring New;  // empty: the same as Old without its marker
        std::wstring Line;
        // Major and Minor form the old uninstaller's version. Some paired rows differ only here:
        // "line pattern" at 8.2 gets a KEEP: line, while at 8.1 it sends the item to the store.
        int Major;
        int Minor;
        std::vector<std::wstring> InBackups;  // exact paths, or folders for the folder checks
        std::vector<std::wstring> Listed;     // what the item's pattern finds
        // In these rows Drop is true where the line covers nothing beyond the item and no backup
        // holds the file. That means the exact path (tags allowed), a file the item's pattern
        // lists, or a pattern no wider than the item's.
        bool Drop;
        // In these rows KEEP: lines appear when the line is a wider pattern than the item, the
        // version is 8.2 or later, and no backup holds the file. Each one names the item's own
        // path or pattern.
        std::vector<std::wstring> Keep;
        // Read back from the item after the call, because ApplyLineRules records the item's fate
        // on the item itself.
        int Handling;
    } cases[] = {
        {"exact", kData + L"\\u.dat", L"", kData + L"\\u.dat", 1, 0, {}, {}, true, {}, 1},
        {"exact, other case", kData + L"\\u.dat", L"", L"c:\\app\\DATA\\U.DAT", 1, 0, {}, {}, true, {}, 1},
        {"exact with tags", kData + L"\\u.dll", L"", kData + L"\\u.dll<YESREG><64BIT>", 1, 0, {}, {}, true, {}, 1},
        {"exact, also in the backups",
         kData + L"\\u.dat",
         L"",
         kData + L"\\u.dat",
         9,
         0,
         {kData + L"\\u.dat"},
         {},
         false,
         {},
         2},
        {"the item moves", kData + L"\\u.dat", L"C:\\New\\u.dat", kData + L"\\u.dat", 9, 0, {}, {}, false, {}, 0},
        {"a line elsewhere", kData + L"\\u.dat", L"", L"C:\\App\\readme.txt", 9, 0, {}, {}, false, {}, 3},
        {"line pattern, 8.2",
         kData + L"\\notes.txt",
         L"",
         kData + L"\\*.txt",
         8,
         2,
         {},
         {},
         false,
         {L"KEEP:" + kData + L"\\notes.txt"},
         1},
        {"line pattern, 8.1", kData + L"\\notes.txt", L"", kData + L"\\*.txt", 8, 1, {}, {}, false, {}, 2},
        {"line pattern of any extension",
         kData + L"\\notes.txt",
         L"",
         kData + L"\\*.*",
         10,
         0,
         {},
         {},
         false,
         {L"KEEP:" + kData + L"\\notes.txt"},
         1},
        {"line pattern, kept file in the backups",
         kData + L"\\notes.txt",
         L"",
         kData + L"\\*.txt",
         9,
         0,
         {kData + L"\\notes.txt"},
         {},
         false,
         {},
         2},
        {"line pattern of another extension",
         kData + L"\\notes.txt",
         L"",
         kData + L"\\*.log",
         9,
         0,
         {},
         {},
         false,
         {},
         3},
        {"line pattern of another prefix",
         kData + L"\\notes.txt",
         L"",
         kData + L"\\log*.txt",
         9,
         0,
         {},
         {},
         false,
         {},
         3},
        {"item pattern, listed line",
         kData + L"\\*.txt",
         L"",
         kData + L"\\a.txt",
         1,
         0,
         {},
         {kData + L"\\a.txt"},
         true,
         {},
         1},
        {"item pattern, unlisted line",
         kData + L"\\*.txt",
         L"",
         kData + L"\\b.txt",
         1,
         0,
         {},
         {kData + L"\\a.txt"},
         false,
         {},
         3},
        {"both patterns alike", kData + L"\\*.txt", L"", kData + L"\\*.txt", 1, 0, {}, {}, true, {}, 1},
        {"both patterns, folder in the backups",
         kData + L"\\*.txt",
         L"",
         kData + L"\\*.txt",
         1,
         0,
         {kData},
         {},
         false,
         {},
         2},
        {"item of one extension, line of all",
         kData + L"\\*.txt",
         L"",
         kData + L"\\*.*",
         8,
         2,
         {},
         {},
         false,
         {L"KEEP:" + kData + L"\\*.txt"},
         1},
        {"item of all, line of one", kData + L"\\*.*", L"", kData + L"\\*.txt", 1, 0, {}, {}, true, {}, 1},
        {"item with a prefix",
         kData + L"\\n*.txt",
         L"",
         kData + L"\\*.txt",
         9,
         0,
         {},
         {},
         false,
         {L"KEEP:" + kData + L"\\n*.txt"},
         1},
        {"item with a prefix, old uninstaller",
         kData + L"\\n*.txt",
         L"",
         kData + L"\\*.txt",
         7,
         9,
         {},
         {},
         false,
         {},
         2},
        {"subfolder line, plain pattern",
         kData + L"\\*.txt",
         L"",
         kData + L"\\sub\\a.txt",
         1,
         0,
         {},
         {kData + L"\\sub\\a.txt"},
         false,
         {},
         3},
        {"subfolder line, recursive pattern",
         kData + L"\\*.txt<RECURSIVE>",
         kData + L"\\*.txt",
         kData + L"\\sub\\a.txt",
         1,
         0,
         {},
         {kData + L"\\a.txt", kData + L"\\sub\\a.txt"},
         true,
         {},
         1},
    };
    // SCOPED_TRACE labels any failure with the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One item per row. When New is empty the new path equals Old, so the item stays where it
        // is. In "subfolder line, recursive pattern", New is Old without its <RECURSIVE> tag.
        std::vector<UpgradeFileItem> items{{c.Old, c.New.empty() ? c.Old : c.New, 0}};
        upgrade::LineRuleContext context;
        context.Version = {c.Major, c.Minor};
        // The backup check ignores its two flags. It reports a path as backed up when it matches
        // an InBackups entry without regard to case; for the folder rows that entry is kData
        // itself.
        context.InOverwriteBackups = [&](const std::wstring& path, bool, bool) {
            return std::any_of(c.InBackups.begin(), c.InBackups.end(),
                               [&](const std::wstring& b) { return foundation::EqualsNoCase(b, path); });
        };
        // The listing ignores folder, pattern and recursion flag and returns the row's Listed
        // files. So "item pattern, unlisted line" sees only a.txt and leaves b.txt's line alone.
        context.ListFiles = [&](const std::wstring&, const std::wstring&, bool) { return c.Listed; };
        const upgrade::LineOutcome outcome = upgrade::ApplyLineRules(c.Line, items, context);
        EXPECT_EQ(outcome.Drop, c.Drop);
        EXPECT_EQ(outcome.KeepLines, c.Keep);
        EXPECT_EQ(items[0].Handling, c.Handling);
        // What is kept in place is what the new version's uninstaller takes over.
        EXPECT_EQ(outcome.KeptPaths.empty(), c.Handling != 1);
    }
    // An item already bound for the store is left alone.
    std::vector<UpgradeFileItem> stored{{kData + L"\\u.dat", kData + L"\\u.dat", 2}};
    // A default LineRuleContext is used here. With Handling already 2, the call is expected
    // neither to drop the line nor to change the item.
    EXPECT_FALSE(upgrade::ApplyLineRules(kData + L"\\u.dat", stored, {}).Drop);
    EXPECT_EQ(stored[0].Handling, 2);
}

// RemovedByLines tells whether a set of definition lines would remove a path, and reports the line
// that covers it. A KEEP: line spares the file only when KeepUnderstood is true; otherwise the
// pattern after it still removes the file.
TEST(UpgradeLineRules, ALineRemovesAFileByItsPathOrAPatternUnlessAKeepLineSparesIt) {
    struct Case {
        std::vector<std::wstring> Lines;
        std::wstring Path;
        bool KeepUnderstood;
        bool Removed;
        // The line that removes the path, tags included, or empty when none does. For example,
        // u*.* removes u.dat, v*.* does not, and a pattern in the parent folder does not reach
        // into data.
        std::wstring Covering;
    } cases[] = {
        {{kData + L"\\u.dat"}, kData + L"\\U.DAT", false, true, kData + L"\\u.dat"},
        {{kData + L"\\u.dll<NOREG><32BIT>"}, kData + L"\\u.dll", false, true, kData + L"\\u.dll<NOREG><32BIT>"},
        {{kData + L"\\*.dat"}, kData + L"\\u.dat", false, true, kData + L"\\*.dat"},
        {{kData + L"\\u*.*"}, kData + L"\\u.dat", false, true, kData + L"\\u*.*"},
        {{kData + L"\\v*.*"}, kData + L"\\u.dat", false, false, L""},
        {{L"C:\\App\\*.dat"}, kData + L"\\u.dat", false, false, L""},  // a pattern of another folder
        {{L"KEEP:" + kData + L"\\u.dat", kData + L"\\*.*"}, kData + L"\\u.dat", true, false, L""},
        {{L"KEEP:" + kData + L"\\u.dat", kData + L"\\*.*"}, kData + L"\\u.dat", false, true, kData + L"\\*.*"},
        {{L"KEEP:" + kData + L"\\*.dat", kData + L"\\*.*"}, kData + L"\\u.dat", true, false, L""},
    };
    for (const Case& c : cases) {
        std::wstring covering;
        // Failures are labelled with the last line of the row, the one that does or does not
        // remove the file.
        EXPECT_EQ(upgrade::RemovedByLines(c.Lines, c.Path, c.KeepUnderstood, &covering), c.Removed) << c.Lines.back();
        EXPECT_EQ(covering, c.Covering) << c.Lines.back();
    }
    // FileBlockLines keeps only the trimmed file lines of the UNINSTALLFILES block. The other
    // sections, the empty line, the folder flag and the folder after it are left out, leaving only
    // C:\A\x.txt.
    EXPECT_EQ(
        upgrade::FileBlockLines({L"<PROGRAMINFO>", L"NAME:A", L"</PROGRAMINFO>", L"<UNINSTALLFILES>", L" C:\\A\\x.txt ",
                                 L"", L"--SETUPCREATEDFOLDERSFLAG--", L"C:\\A", L"</UNINSTALLFILES>"}),
        std::vector<std::wstring>{L"C:\\A\\x.txt"});
}

// HeaderVersion reads the version from a definition's first line. EffectiveVersion weighs that
// against the uninstaller program's own version, and ChainedDefinitionOf picks a chained
// definition out of a run line.
TEST(UpgradeDefinitionHeader, TheUninstallerVersionAndTheChainedDefinitionsAreRead) {
    struct VersionCase {
        std::wstring Header;
        int Major, Minor;
    } headers[] = {
        {L"*(Created with KWB Setup 8.2 - www.example.com)               *", 8, 2},
        {L"*(Created with KWB Setup 10.1 - www.example.com)", 0, 1},  // one digit each side of the dot
        {L"*(Created with KWB Setup 1.0 - x)", 1, 0},
        {L"*(Created with KWB Setup ", 0, 0},
    };
    // Worked example: "10.1" yields one digit on each side of the dot, so 0 and 1. A header cut
    // off before any number gives 0.0.
    for (const auto& c : headers) {
        const upgrade::UninstallerVersion v = upgrade::HeaderVersion(c.Header);
        EXPECT_EQ(v.Major, c.Major) << c.Header;
        EXPECT_EQ(v.Minor, c.Minor) << c.Header;
    }
    // Header is the version read from the first line. FileMajor, FileMinor and Read are the
    // program's version resource and whether it could be read. Keep is what UnderstandsKeepLines
    // says of the result.
    struct EffectiveCase {
        upgrade::UninstallerVersion Header;
        int FileMajor, FileMinor;
        bool Read;
        int Major, Minor;
        bool Keep;
    } effective[] = {
        {{8, 2}, 9, 5, false, 8, 2, true},  // no version resource: the header
        {{1, 0}, 9, 3, true, 9, 3, true},   // the header gave a 0: the program's version
        {{8, 5}, 8, 1, true, 8, 1, false},  // the program is older: it decides
        {{8, 2}, 9, 4, true, 8, 2, true},   // a newer program does not
        {{7, 9}, 7, 9, true, 7, 9, false},
    };
    // An unread program leaves the header's version as it is. Header 1.0 yields to the program's
    // 9.3, and an older program at 8.1 overrides header 8.5, while a newer 9.4 does not override
    // 8.2. UnderstandsKeepLines is true for 8.2 and 9.3 and false for 8.1 and 7.9.
    for (const auto& c : effective) {
        const upgrade::UninstallerVersion v = upgrade::EffectiveVersion(c.Header, c.FileMajor, c.FileMinor, c.Read);
        EXPECT_EQ(v.Major, c.Major);
        EXPECT_EQ(v.Minor, c.Minor);
        EXPECT_EQ(upgrade::UnderstandsKeepLines(v), c.Keep);
    }
    // In these rows a chained definition is found only after a program path ending in .exe. It is
    // a file whose name starts with KWBun and has .DAT close behind, matched without regard to
    // case, and it is returned as written.
    const std::pair<std::wstring, std::wstring> chains[] = {
        {L"C:\\P\\Uninstall-A.exe C:\\P\\KWBun2.dat /AUTO", L"C:\\P\\KWBun2.dat"},
        {L"c:\\p\\uninstall-a.EXE   c:\\p\\kwbun12.DAT", L"c:\\p\\kwbun12.DAT"},
        {L"C:\\P\\Uninstall-A.exe C:\\P\\KWBunTooLongName.dat", L""},  // ".DAT" too far after "KWBUN"
        {L"C:\\P\\tool.exe /quiet", L""},
        {L"C:\\P\\KWBun3.dat", L""},  // no program
    };
    for (const auto& [line, chained] : chains) EXPECT_EQ(upgrade::ChainedDefinitionOf(line), chained) << line;
}

// The patch names recorded by the old version are read from its kwbpatch.dat. Those asked for in
// SetInstalledPatchIfExist are then appended to SetInstalledPatch.
TEST(UpgradePatchCarryOver, NamesTheOldVersionRecordedJoinTheInstalledPatches) {
    const std::vector<std::wstring> record = {L"Fix A/*\\1.1", L"garbage line", L"", L" Fix B /*\\1.2", L"/*\\3"};
    EXPECT_EQ(upgrade::RecordedPatchNames(record), (std::vector<std::wstring>{L"Fix A", L"Fix B"}));
    struct Case {
        std::wstring SetInstalled;
        std::wstring IfExist;
        // Expected result: SetInstalled, followed by each IfExist name that is among the recorded
        // ones, trimmed, in IfExist's order and spelling, comma-joined without spaces. For
        // example, " fix b " matches Fix B without regard to case and is kept as "fix b".
        std::wstring Result;
    } cases[] = {
        {L"", L"Fix A, Fix C", L"Fix A"},
        {L"Fix 0", L" fix b ,Fix A", L"Fix 0,fix b,Fix A"},
        {L"Fix 0", L"Fix C", L"Fix 0"},
        {L"", L",,", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upgrade::CarriedOverPatchNames(c.SetInstalled, c.IfExist, upgrade::RecordedPatchNames(record)),
                  c.Result)
            << c.IfExist;

    // Read from the old version's folder; without a record nothing changes.
    TestSetup t;
    // The old folder starts empty, so the first CarryOverInstalledPatches call finds no record and
    // leaves "Fix 0" unchanged.
    t.Setup.Run.OldInstallFolder = t.Scratch / L"old";
    MakeFolder(t.Setup.Run.OldInstallFolder);
    t.Setup.Settings.SetInstalledPatch = L"Fix 0";
    t.Setup.Settings.SetInstalledPatchIfExist = L"Fix B,Fix C";
    upgrade::CarryOverInstalledPatches(t.Setup);
    EXPECT_EQ(t.Setup.Settings.SetInstalledPatch, L"Fix 0");
    // The record is written as UTF-16 lines. Fix B is now carried over, and Fix C, which is not
    // recorded, is not.
    WriteFileBytes(t.Setup.Run.OldInstallFolder + L"\\kwbpatch.dat", Utf16FileBytes(record));
    upgrade::CarryOverInstalledPatches(t.Setup);
    EXPECT_EQ(t.Setup.Settings.SetInstalledPatch, L"Fix 0,Fix B");
}

// CompleteUpgradePaths turns the items' relative paths into full old and new paths. When the
// platform and settings allow it, the old path is taken from the user's virtual store mirror.
TEST(UpgradeVirtualStore, AnOldFileWindowsKeptInTheUsersVirtualStoreIsTakenFromThere) {
    struct Case {
        const char* Name;
        std::uint32_t WindowsMajor;
        bool NoVirtualStore;
        // Mirrored says whether the row expects items with a mirror copy to be read from there.
        // Windows major 5 and a set NoVirtualStoreProcess each turn it off.
        bool Mirrored;
    } cases[] = {
        {"Vista and later", 6, false, true}, {"before Vista", 5, false, false}, {"switched off", 10, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSetup t;
        folder_fakes::FakeShell shell;
        // The fake shell stands in for the setup's shell for this row, so LocalAppData resolves to
        // the scratch folder.
        platform::PlatformSwap swap(t.Setup.Platform.shell, static_cast<platform::Shell&>(shell));
        const std::wstring local = t.Scratch / L"local";
        shell.Folders[platform::csidl::LocalAppData] = local;
        // The old folder is pf\Co\App. Its mirror lies under LocalAppData\VirtualStore\Program
        // Files, keeping the part below ProgramFilesFolder. The levels are made one by one below.
        const std::wstring mirror = local + L"\\VirtualStore\\Program Files\\Co\\App";
        MakeFolder(local + L"\\VirtualStore");
        MakeFolder(local + L"\\VirtualStore\\Program Files");
        MakeFolder(local + L"\\VirtualStore\\Program Files\\Co");
        MakeFolder(mirror);
        MakeFolder(mirror + L"\\data");
        MakeFolder(mirror + L"\\logs");
        // Only u.dat has a copy in the mirror. The logs folder exists there but holds no file.
        WriteFileBytes(mirror + L"\\data\\u.dat", "virtual");
        auto& run = t.Setup.Run;
        run.WindowsMajor = c.WindowsMajor;
        run.ProgramFilesFolder = t.Scratch / L"pf";
        run.OldInstallFolder = run.ProgramFilesFolder + L"\\Co\\App";
        run.ProgramFolder = t.Scratch / L"new";
        t.Setup.Settings.NoVirtualStoreProcess = c.NoVirtualStore;
        // The items are relative to the old folder. The second one also moves, and the third is a
        // recursive pattern whose new path lacks the tag.
        t.Setup.Items.UpgradeFiles = {{L"data\\u.dat", L"data\\u.dat", 0},
                                      {L"data\\other.dat", L"other.dat", 0},
                                      {L"logs\\*.log<RECURSIVE>", L"logs\\*.log", 0}};
        upgrade::CompleteUpgradePaths(t.Setup);
        const auto& items = t.Setup.Items.UpgradeFiles;
        // u.dat comes from the mirror when Mirrored is set and from the old folder otherwise. Its
        // new path is under ProgramFolder in every row.
        EXPECT_EQ(items[0].OldPath, c.Mirrored ? mirror + L"\\data\\u.dat" : run.OldInstallFolder + L"\\data\\u.dat");
        EXPECT_EQ(items[0].NewPath, run.ProgramFolder + L"\\data\\u.dat");
        EXPECT_EQ(items[1].OldPath, run.OldInstallFolder + L"\\data\\other.dat");  // not in the store
        // When Mirrored, the pattern item is also taken from the mirror with its tag kept, even
        // though only its folder exists there.
        EXPECT_EQ(items[2].OldPath, c.Mirrored ? mirror + L"\\logs\\*.log<RECURSIVE>"
                                               : run.OldInstallFolder + L"\\logs\\*.log<RECURSIVE>");
    }
}

// An old version's folder in the scratch folder with its uninstall definition, as an earlier install leaves it.
struct OldFolder : TestSetup {
    // Old is the old version's folder and Definition its uninstall definition. Original keeps the
    // bytes last written, for the byte-for-byte checks after the swap and the put-back.
    std::wstring Old = Scratch / L"old";
    std::wstring Definition = Old + L"\\KWBun.dat";
    std::string Original;

    OldFolder() {
        MakeFolder(Old);
        MakeFolder(Old + L"\\data");
        WriteFileBytes(Old + L"\\data\\u.dat", "the user's data");
        WriteFileBytes(Old + L"\\moved.txt", "moved on");
        auto& run = Setup.Run;
        run.OldInstallFolder = Old;
        run.OldDefinitionPath = Definition;
        run.ProgramFolder = Old;  // the new version goes where the old one is
        Setup.Settings.Name = L"Example";
        Setup.Settings.Version = L" 2.0";
    }
    // Writes a definition whose header claims version 1.0, with OVFOLDERNUM:3, three file lines
    // and two created folders. When runLines are given they go in a RUNPROGRAMS block, which is
    // where chained definitions are named.
    void WriteDefinition(const std::vector<std::wstring>& runLines) {
        std::vector<std::wstring> lines{L"*(Created with KWB Setup 1.0 - x)               *",
                                        L"<PROGRAMINFO>",
                                        L"NAME:Example",
                                        L"</PROGRAMINFO>",
                                        L"<MISCELLANEOUS>",
                                        L"OVFOLDERNUM:3",
                                        L"</MISCELLANEOUS>",
                                        L"<UNINSTALLFILES>",
                                        Old + L"\\data\\u.dat",
                                        Old + L"\\moved.txt",
                                        Old + L"\\readme.txt",
                                        L"--SETUPCREATEDFOLDERSFLAG--",
                                        Old + L"\\data",
                                        Old + L"\\gone",
                                        L"</UNINSTALLFILES>"};
        if (!runLines.empty()) {
            lines.push_back(L"<RUNPROGRAMS>");
            lines.insert(lines.end(), runLines.begin(), runLines.end());
            lines.push_back(L"</RUNPROGRAMS>");
        }
        Original = Utf16FileBytes(lines);
        WriteFileBytes(Definition, Original);
        // The definition is marked hidden and read-only. The swap test checks that these marks are
        // still set on the replaced definition.
        SetFileAttributesW(Definition.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    }
    // Sets two upgrade items and completes their paths. The second item's new path is then moved
    // to docs, so the rules must treat it as moving rather than kept in place.
    void Items() {
        Setup.Items.UpgradeFiles = {{L"data\\u.dat", L"data\\u.dat", 0}, {L"moved.txt", L"moved.txt", 0}};
        // moved.txt goes elsewhere in the new version.
        upgrade::CompleteUpgradePaths(Setup);
        Setup.Items.UpgradeFiles[1].NewPath = Old + L"\\docs\\moved.txt";
    }
    // The old definition chains to another with these lines (its uninstaller runs it), the items are set, and
    // the definitions the upgrade would edit are listed.
    upgrade::AffectedDefinitionList ChainTo(const std::wstring& chained, const std::vector<std::wstring>& lines) {
        // The chained file is written first, so the listing can read it once the run line names
        // it.
        WriteFileBytes(chained, Utf16FileBytes(lines));
        WriteDefinition({Old + L"\\Uninstall-Example.exe " + chained});
        Items();
        return upgrade::ListAffectedDefinitions(Setup);
    }
    // The upgrade's work files, such as kwbun-aff-1.dat, live in Scratch\temp.
    std::wstring Temp(const std::wstring& name) { return Scratch / (L"temp\\" + name); }
};

// The definition's owner and protected list as the engine set them at install; every other file has none of
// its own. Records what is applied where.
struct ProtectedDefinitionSecurity : platform::Security {
    // The protected list the fake reports for the definition. The test expects it back on the work
    // file, after "O:" and the owner.
    static constexpr const wchar_t* kList = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
    explicit ProtectedDefinitionSecurity(std::wstring definition) : Definition(std::move(definition)) {}
    // Only the definition reports an owner and a protected list. Any other path reports no owner
    // and an inherited list.
    platform::Status ReadSecurity(const std::wstring& path, platform::PathSecurity& security) override {
        security = {};
        if (foundation::EqualsNoCase(path, Definition))
            security = {platform::sid::Administrators, true, kList};
        else
            security.DaclText = L"D:AI(A;ID;FA;;;WD)";
        return platform::kOk;
    }
    // Applies nothing; it records each path and descriptor in call order so the test can compare
    // them.
    platform::Status ApplySecurity(const std::wstring& path, const std::wstring& descriptor) override {
        Applied.emplace_back(path, descriptor);
        return platform::kOk;
    }
    std::wstring Definition;
    std::vector<std::pair<std::wstring, std::wstring>> Applied;
};

// Walks the whole in-place flow on one definition. It lists the definition, edits it, swaps the
// edit in and puts the original back, then runs again and collects the old created folders.
TEST(UpgradeInPlace, TheOldDefinitionIsEditedSwappedInOneStepAndPutBack) {
    OldFolder t;
    // The run line names readme.txt but no KWBun file, so nothing is chained and only the
    // definition itself is affected.
    t.WriteDefinition({L"C:\\Tools\\notepad.exe readme.txt"});
    t.Items();
    const upgrade::AffectedDefinitionList affected = upgrade::ListAffectedDefinitions(t.Setup);
    EXPECT_EQ(affected.Paths, std::vector<std::wstring>{t.Definition});
    // Holds the OVFOLDERNUM value "3" from the definition's MISCELLANEOUS block.
    EXPECT_EQ(affected.OverwriteSets, std::vector<std::wstring>{L"3"});
    EXPECT_FALSE(affected.Refused);

    // Writes its edits into work files; the installed definition keeps its original bytes until
    // the swap.
    ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, affected));
    const auto& items = t.Setup.Items.UpgradeFiles;
    EXPECT_EQ(items[0].Handling, 1);  // its line dropped
    EXPECT_EQ(items[1].Handling, 0);  // it moves: through the store
    // kwbun-aff-1.dat is the edited copy of the first affected definition. u.dat's line is gone
    // and moved.txt's remains, one line fewer than the original.
    const auto edited = Utf16Lines(ReadFileBytes(t.Temp(L"kwbun-aff-1.dat")));
    EXPECT_EQ(std::count(edited.begin(), edited.end(), t.Old + L"\\data\\u.dat"), 0);
    EXPECT_EQ(std::count(edited.begin(), edited.end(), t.Old + L"\\moved.txt"), 1);
    EXPECT_EQ(edited.size() + 1, Utf16Lines(t.Original).size());
    std::wstring keptList;
    // kwbun-if.dat lists the paths kept in place, each line ending in CRLF.
    ASSERT_TRUE(t.Setup.Files.GetContents(t.Temp(L"kwbun-if.dat"), keptList));
    EXPECT_EQ(keptList, t.Old + L"\\data\\u.dat\r\n");

    // The installed definition was protected by the engine (Wine keeps no file access lists: the fake does). The
    // work file renamed over it takes its owner and list first, or the rename would bring the folder's.
    ProtectedDefinitionSecurity security(t.Definition);
    // The fake stays in place for the rest of the test, so both the swap and the put-back go
    // through it.
    platform::PlatformSwap<platform::Security> swapSecurity{t.Setup.Platform.security, security};
    // One apply is expected: on the .upgnew work file beside the definition, with the definition's
    // owner and list.
    const std::vector<std::pair<std::wstring, std::wstring>> expectedApplied{
        {t.Definition + L".upgnew",
         std::wstring(L"O:") + platform::sid::Administrators + ProtectedDefinitionSecurity::kList}};

    // The swap: the definition is the edited text now, with its marks; the backup is the original.
    ASSERT_TRUE(upgrade::UpgradeOverwriteKWBUNS(t.Setup, affected));
    // Cleared so that the put-back's applies can be checked on their own.
    EXPECT_EQ(security.Applied, expectedApplied);
    security.Applied.clear();
    // Compared as bytes with the work file, so the header and encoding are checked as well as the
    // lines.
    EXPECT_EQ(ReadFileBytes(t.Definition), ReadFileBytes(t.Temp(L"kwbun-aff-1.dat")));
    EXPECT_EQ(ReadFileBytes(t.Temp(L"kwbun-aff-1.bak")), t.Original);
    EXPECT_EQ(GetFileAttributesW(t.Definition.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    // The .upgnew file was renamed over the definition, so none is left behind.
    EXPECT_FALSE(PathExists(t.Definition + L".upgnew"));

    // A removal that failed: the unedited definition is back, byte for byte.
    upgrade::PutBackOldDefinitions(t.Setup, affected);
    EXPECT_EQ(ReadFileBytes(t.Definition), t.Original);
    // The put-back applies the same owner and list to the same .upgnew path.
    EXPECT_EQ(security.Applied, expectedApplied);
    EXPECT_FALSE(PathExists(t.Temp(L"kwbun-aff-1.bak")));
    // Both work files from the first run are removed once the original is back.
    EXPECT_FALSE(PathExists(t.Temp(L"kwbun-if.dat")));

    // After a removal: the old version's folders that remain are collected, the work files go.
    ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, affected));
    // Writes kwbun-cf.dat with the created folders that still exist. data is listed; gone, which
    // was never created, is not.
    upgrade::CollectOldCreatedFolders(t.Setup, affected);
    std::wstring folders;
    ASSERT_TRUE(t.Setup.Files.GetContents(t.Temp(L"kwbun-cf.dat"), folders));
    EXPECT_EQ(folders, t.Old + L"\\data\r\n");
    EXPECT_FALSE(PathExists(t.Temp(L"kwbun-aff-1.dat")));
    EXPECT_FALSE(PathExists(t.Temp(L"kwbun-aff-1.bak")));
    // A folder outside the old folder adds nothing to CreatedFolderList.
    upgrade::AddOldCreatedFolders(t.Setup, t.Scratch / L"other");
    EXPECT_TRUE(t.Setup.Run.CreatedFolderList.empty());
    upgrade::AddOldCreatedFolders(t.Setup, t.Old + L"\\data\\deeper");
    upgrade::AddOldCreatedFolders(t.Setup, t.Old + L"\\data");
    // After adding data\deeper and then data, the list holds data alone.
    EXPECT_EQ(t.Setup.Run.CreatedFolderList, std::vector<std::wstring>{t.Old + L"\\data"});
}

// Two cases. A chained definition inside the old folder is listed and edited too, while one
// outside it causes the list to be refused and keeps nothing in place.
TEST(UpgradeInPlace, ChainedDefinitionsAreEditedTooAndOneOutsideTheOldFolderKeepsNothingInPlace) {
    {
        OldFolder t;
        const std::wstring chained = t.Old + L"\\KWBun2.dat";
        // The chained definition also names u.dat and has its own OVFOLDERNUM, 4.
        const upgrade::AffectedDefinitionList affected =
            t.ChainTo(chained, {L"<UNINSTALLFILES>", t.Old + L"\\data\\u.dat", L"</UNINSTALLFILES>", L"<MISCELLANEOUS>",
                                L"OVFOLDERNUM:4", L"</MISCELLANEOUS>"});
        EXPECT_EQ(affected.Paths, (std::vector<std::wstring>{t.Definition, chained}));
        EXPECT_EQ(affected.OverwriteSets, (std::vector<std::wstring>{L"3", L"4"}));
        ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, affected));
        EXPECT_EQ(t.Setup.Items.UpgradeFiles[0].Handling, 1);
        // kwbun-aff-2.dat is the edit of the second affected definition: its only file line is
        // dropped and its other blocks stay.
        EXPECT_EQ(Utf16Lines(ReadFileBytes(t.Temp(L"kwbun-aff-2.dat"))),
                  (std::vector<std::wstring>{L"<UNINSTALLFILES>", L"</UNINSTALLFILES>", L"<MISCELLANEOUS>",
                                             L"OVFOLDERNUM:4", L"</MISCELLANEOUS>"}));
    }
    {
        OldFolder t;
        const upgrade::AffectedDefinitionList affected =
            t.ChainTo(t.Scratch / L"KWBun.dat", {L"<UNINSTALLFILES>", L"</UNINSTALLFILES>"});
        EXPECT_TRUE(affected.Refused);
        // Paths holds only the main definition, and u.dat goes through the store instead of being
        // kept in place.
        EXPECT_EQ(affected.Paths, std::vector<std::wstring>{t.Definition});
        ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, affected));
        EXPECT_EQ(t.Setup.Items.UpgradeFiles[0].Handling, 2);
        EXPECT_EQ(ReadFileBytes(t.Temp(L"kwbun-aff-1.dat")), t.Original);  // nothing edited
    }
}

// An install item aimed at a kept file, or at another file in that file's folder, changes how the
// kept file and the item are handled.
TEST(UpgradeInPlace, AnInstallItemInTheSameFolderSendsTheItemThroughTheStoreAndANoUpgradeItemIsNotPlaced) {
    OldFolder t;
    t.WriteDefinition({});
    t.Items();
    definition::FileItem sameFolder;
    sameFolder.SourcePath = L"D:\\dist\\defaults.dat";
    sameFolder.TargetPath = t.Setup.Run.ProgramFolder + L"\\data\\defaults.dat";
    definition::FileItem supplied;
    supplied.SourcePath = L"D:\\dist\\u.dat";
    supplied.TargetPath = t.Setup.Run.ProgramFolder + L"\\data\\u.dat";
    // Marked 1 here and expected to be 2 after the run, while u.dat stays kept in place.
    supplied.UpgradeMark = 1;
    t.Setup.Items.Files = {supplied};
    // The upgrade item supplies data\u.dat: the item marked "no upgrade" for that folder is not placed, and
    // the kept file stays in place.
    ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, upgrade::ListAffectedDefinitions(t.Setup)));
    EXPECT_EQ(t.Setup.Items.Files[0].UpgradeMark, 2);
    EXPECT_EQ(t.Setup.Items.UpgradeFiles[0].Handling, 1);

    // The only install item is now defaults.dat in the data folder, with mark 0. Items() resets
    // the upgrade items' Handling to 0 before the second run.
    t.Setup.Items.Files = {sameFolder};
    t.Items();
    ASSERT_TRUE(upgrade::UpgradeTheFilesNoRemove(t.Setup, upgrade::ListAffectedDefinitions(t.Setup)));
    // Mark 0 stays as it is. u.dat goes to the store with Handling 2, and the work copy of the
    // definition is the original, unedited.
    EXPECT_EQ(t.Setup.Items.Files[0].UpgradeMark, 0);
    EXPECT_EQ(t.Setup.Items.UpgradeFiles[0].Handling, 2);
    EXPECT_EQ(ReadFileBytes(t.Temp(L"kwbun-aff-1.dat")), t.Original);
}

}  // namespace
