/*
 * Tests the uninstall definition reader against the writer that produces the file, the registry
 * grammar shared with definitions, the parser's handling of damaged text, and the safety check
 * that runs before anything is removed. The fixture builds a run::Setup around a scratch program
 * folder, and WriteAndRead writes a definition from it and parses the file back. The other tests
 * call the parser and the checker directly on hand-built text and records, with no files involved.
 */
#include "uninstall/uninstall_reader.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "definition/item_parser.h"
#include "run/setup.h"
#include "test_support.h"
#include "uninstall/uninstall_definition.h"

using namespace testing_support;

namespace {

// What the engine's writer puts down, the reader must give back: one grammar for both sides.
struct UninstallReaderTest : ::testing::Test {
    // Declared first so it is built before setup and folder, which are both initialised from it.
    TestSetup t;
    run::Setup& setup = t.Setup;
    std::wstring folder = t.Scratch / L"Program";

    UninstallReaderTest() {
        MakeFolder(folder);
        auto& run = setup.Run;
        setup.Settings.Name = L"Tool";
        // The leading space is deliberate: the round trip expects Version "2.5" and Product "Tool
        // 2.5", so the space must not survive.
        setup.Settings.Version = L" 2.5";
        run.DefinedType = run::InstallType::Application;
        run.RunMode = run::InstallType::Application;
        run.ProgramFolder = folder;
        // Recording that setup made the folder is what later shows up as RemoveProgramFolder.
        run.ProgramFolderCreated = true;
        run.LanguageName = L"GERMAN";
        run.UninstallerFileName = L"Uninstall-Tool.exe";
        run.InstalledUninstallerPath = folder + L"\\Uninstall-Tool.exe";
        run.UninstallDefinitionPath = folder + L"\\KWBun.dat";
        run.DefinitionEncoding = 1200;
        run.WindowsMajor = 10;
        setup.Log.KeepLog = false;
    }

    // EXPECT rather than ASSERT lets a failed write or read be reported while the record is still
    // returned to the caller's own checks. The report converts to bool, and its Text is narrowed
    // one element at a time into the failure message.
    uninstall::UninstallRecord WriteAndRead() {
        EXPECT_TRUE(uninstall::WriteUninstallDefinition(setup));
        uninstall::UninstallRecord record;
        uninstall::ReadReport read =
            uninstall::ReadUninstallDefinition(setup.Files, setup.Run.UninstallDefinitionPath, record);
        EXPECT_TRUE(read) << std::string(read.Text.begin(), read.Text.end());
        return record;
    }
};

TEST_F(UninstallReaderTest, WhatTheWriterPutsDownComesBackFieldForField) {
    auto& run = setup.Run;
    // The middle entry carries tags after the path; the reader must strip them into flags on the
    // entry rather than leave them in Path.
    run.UninstallFileList = {folder + L"\\first.txt", folder + L"\\lib.dll<64BIT><NOREG>", folder + L"\\last.txt"};
    run.CreatedFolderList = {folder + L"\\data", folder + L"\\data\\sub"};
    // Folders the wizard created above the program folder come back as ProgramFolders.
    run.WizardCreatedFolders = {t.Scratch.Path()};
    run.OverwriteCount = 1;
    run.OverwriteSetNumber = 3;
    setup.Items.UninstallRemoveLines = {folder + L"\\extra\\*.log"};
    setup.Items.UninstallRegistryStatements = {L"DELETEKEY:[32BIT]HKEY_CURRENT_USER\\Software\\Tool",
                                               L"[64BIT]DELETEVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\X<VALUE>Y"};
    setup.Items.UninstallRunLines = {L"cleanup.exe<ARGS>/quiet"};
    definition::TaskItem task;
    task.Name = L"UninstallRun";
    // The second line holds a password, and the round trip expects it to be dropped.
    task.TaskText = L"TaskName:Tidy\r\nPW:secret";
    setup.Items.Tasks.push_back(task);

    const uninstall::UninstallRecord record = WriteAndRead();
    EXPECT_EQ(record.Name, L"Tool");
    EXPECT_EQ(record.Version, L"2.5");
    EXPECT_EQ(record.Product(), L"Tool 2.5");
    EXPECT_TRUE(record.RemoveProgramFolder);
    EXPECT_EQ(record.InstalledPath, folder);
    EXPECT_EQ(record.LanguageName, L"GERMAN");
    EXPECT_EQ(record.OverwriteSetNumber, 3);
    EXPECT_EQ(record.UninstallerPath, folder + L"\\Uninstall-Tool.exe");
    // Five entries: the three listed files in reverse order, then the installed uninstaller, then
    // the one extra remove line. So Files[2] is first.txt.
    ASSERT_EQ(record.Files.size(), 5u);
    // Newest first, then the uninstaller, then the extra lines.
    EXPECT_EQ(record.Files[0].Path, folder + L"\\last.txt");
    EXPECT_EQ(record.Files[1].Path, folder + L"\\lib.dll");
    EXPECT_TRUE(record.Files[1].Shared);
    EXPECT_TRUE(record.Files[1].Is64Bit);
    EXPECT_FALSE(record.Files[1].Registered);
    EXPECT_FALSE(record.Files[0].Shared);
    EXPECT_EQ(record.Files[3].Path, folder + L"\\Uninstall-Tool.exe");
    EXPECT_EQ(record.Files[4].Path, folder + L"\\extra\\*.log");
    // Created folders also come back reversed, so data\sub is removed before data.
    EXPECT_EQ(record.CreatedFolders, (std::vector<std::wstring>{folder + L"\\data\\sub", folder + L"\\data"}));
    EXPECT_EQ(record.ProgramFolders, std::vector<std::wstring>{t.Scratch.Path()});
    EXPECT_EQ(record.RegistryStatements, setup.Items.UninstallRegistryStatements);
    EXPECT_EQ(record.RunLines, setup.Items.UninstallRunLines);
    ASSERT_EQ(record.Tasks.size(), 1u);
    EXPECT_EQ(record.Tasks[0].Kind, L"UNINSTALLRUN");
    EXPECT_EQ(record.Tasks[0].Lines, std::vector<std::wstring>{L"TaskName:Tidy"});  // no password kept
}

// A nullopt from ParseRegistryStatement means the statement was accepted; each one adds its item
// to setup.Items. CREATEKEY is parsed but has no list checked below.
TEST_F(UninstallReaderTest, RegistryStatementsReadBackThroughTheDefinitionGrammar) {
    const std::wstring key = L"HKEY_CURRENT_USER\\Software\\Tool";
    std::vector<std::wstring> notices;
    for (const std::wstring& statement :
         {L"DELETEKEY:[32BIT]" + key, L"SETKEYVALUE:[64BIT]" + key + L"<VALUE>Count<TO>4<TYPE>DWORD",
          L"DELETEVALUE:" + key + L"<VALUE>(DEFAULT)", L"CREATEKEY:" + key + L"\\Gone"})
        EXPECT_FALSE(definition::ParseRegistryStatement(setup, statement, notices).has_value());
    const auto& items = setup.Items;
    ASSERT_EQ(items.DeleteKeys.size(), 1u);
    // The [32BIT] marker becomes View 32. Statements without a marker, like the roots below, use
    // View 0.
    EXPECT_EQ(items.DeleteKeys[0].View, 32);
    ASSERT_EQ(items.SetValues.size(), 1u);
    EXPECT_EQ(items.SetValues[0].Data, L"4");
    EXPECT_EQ(items.SetValues[0].DataType, L"DWORD");
    EXPECT_EQ(items.SetValues[0].View, 64);
    ASSERT_EQ(items.DeleteValues.size(), 1u);
    // The (DEFAULT) value name reads back as an empty name.
    EXPECT_EQ(items.DeleteValues[0].ValueName, L"");
    // A key under Software is deep enough that nothing here is refused.
    EXPECT_TRUE(uninstall::RegistryRefusals(items).empty());

    // A key at or just below a hive root, and a value at a hive root, are each refused, giving one
    // refusal per item.
    definition::DefinitionItems roots;
    roots.DeleteKeys.push_back({L"HKEY_CURRENT_USER\\Software", 0});
    roots.DeleteKeys.push_back({L"HKEY_LOCAL_MACHINE", 0});
    roots.DeleteValues.push_back({L"HKEY_USERS", L"x", 0});
    EXPECT_EQ(uninstall::RegistryRefusals(roots).size(), 3u);
}

TEST(UninstallReaderText, DamagedFilesAreFaultsNotPartialRecords) {
    // A minimal valid file: a header line of stars, a PROGRAMINFO block with NAME and
    // INSTALLEDPATH, one file block, and the end marker.
    const std::wstring whole =
        L"****************************************************************\r\n\r\n"
        L"<PROGRAMINFO>\r\nNAME:Tool\r\nINSTALLEDPATH:C:\\Tools\\Tool\r\n</PROGRAMINFO>\r\n"
        L"<UNINSTALLFILES>\r\nC:\\Tools\\Tool\\a.txt\r\n</UNINSTALLFILES>\r\n"
        L"*****END OF UNINSTALL DEFINITION FILE FOR Tool*****\r\n";
    struct Case {
        const char* Name;
        std::wstring Text;
        uninstall::ReadFault Fault;
    };
    // Cutting before the closing tag gives Truncated whether or not the end marker follows. The
    // binary case needs an explicit length because the literal holds a NUL. Replacing the 14
    // characters of "INSTALLEDPATH:" with "INSTALLEDPATHX" removes the program folder key, and an
    // unknown line between blocks also makes the text NotADefinition.
    const Case cases[] = {
        {"whole", whole, uninstall::ReadFault::None},
        {"no header", whole.substr(whole.find(L"<PROGRAMINFO>")), uninstall::ReadFault::NotADefinition},
        {"cut short", whole.substr(0, whole.find(L"</UNINSTALLFILES>")), uninstall::ReadFault::Truncated},
        {"block never closed",
         whole.substr(0, whole.find(L"</UNINSTALLFILES>")) + L"*****END OF UNINSTALL DEFINITION FILE FOR Tool*****",
         uninstall::ReadFault::Truncated},
        {"binary", std::wstring(L"*\0*", 3) + whole, uninstall::ReadFault::Unreadable},
        {"no program folder", std::wstring(whole).replace(whole.find(L"INSTALLEDPATH:"), 14, L"INSTALLEDPATHX"),
         uninstall::ReadFault::NotADefinition},
        {"stray line", std::wstring(whole).insert(whole.find(L"<UNINSTALLFILES>"), L"DELETE EVERYTHING\r\n"),
         uninstall::ReadFault::NotADefinition},
    };
    for (const auto& c : cases) {
        uninstall::UninstallRecord record;
        // Only the fault is compared; c.Name labels any failure.
        EXPECT_EQ(uninstall::ParseUninstallDefinition(c.Text, record).Fault, c.Fault) << c.Name;
    }
}

// Refused() rejects the whole record. LeftOut lists entries that are skipped while the rest of the
// uninstall still goes ahead.
TEST(UninstallReaderSafety, PathsMustStayInsideTheRecordedFolders) {
    uninstall::SystemFolders folders;
    folders.WindowsFolder = L"C:\\Windows";
    folders.SystemFolder = L"C:\\Windows\\System32";
    folders.FontsFolder = L"C:\\Windows\\Fonts";
    folders.StandardFolders = {L"C:\\Program Files", L"C:\\ProgramData"};
    folders.LinkFolders = {L"C:\\Users\\u\\Desktop"};
    const std::wstring program = L"C:\\Program Files\\Tool";
    const std::wstring definition = program + L"\\KWBun.dat";
    struct Case {
        const char* Name;
        std::wstring Line;
        bool Refused;
        bool LeftOut;
    };
    // Files inside the program folder, the desktop link folder or the fonts folder pass. A tagged
    // shared DLL may sit in the system folder, but an untagged file there, or in another program's
    // folder or the Windows folder, is only left out. Roots, protected folders, the program folder
    // itself, dot segments, shares, device paths, relative paths, streams and wildcards in a
    // folder part refuse the record.
    const Case cases[] = {
        {"inside", program + L"\\a.txt", false, false},
        {"pattern inside", program + L"\\logs\\*.log", false, false},
        {"link on the desktop", L"C:\\Users\\u\\Desktop\\Tool.lnk", false, false},
        {"font", L"C:\\Windows\\Fonts\\tool.ttf", false, false},
        {"shared DLL in the system folder", L"C:\\Windows\\System32\\t.dll<32BIT><YESREG>", false, false},
        {"plain file in the system folder", L"C:\\Windows\\System32\\t.exe", false, true},
        {"another program's file", L"C:\\Program Files\\Other\\o.exe", false, true},
        {"a file in the Windows folder", L"C:\\Windows\\win.ini", false, true},
        {"drive root", L"C:\\", true, false},
        {"Windows folder", L"C:\\Windows", true, false},
        {"a standard folder", L"C:\\ProgramData", true, false},
        {"the program folder itself", program, true, false},
        {"dot dot", program + L"\\..\\Other\\o.exe", true, false},
        {"dot", program + L"\\.\\a.txt", true, false},
        {"share", L"\\\\server\\share\\a.txt", true, false},
        {"device form", L"\\\\?\\C:\\Windows\\win.ini", true, false},
        {"relative", L"a.txt", true, false},
        {"stream", program + L"\\a.txt:hidden", true, false},
        {"wildcard in a folder part", program + L"\\*\\a.txt", true, false},
    };
    for (const auto& c : cases) {
        uninstall::UninstallRecord record;
        record.Name = L"Tool";
        record.InstalledPath = program;
        // ReadFileEntry parses a single line with its tags, so each case runs through the same
        // entry parsing the reader uses.
        record.Files = {uninstall::ReadFileEntry(c.Line)};
        uninstall::SafetyReport report = uninstall::CheckUninstallRecord(record, definition, folders);
        EXPECT_EQ(report.Refused(), c.Refused) << c.Name;
        EXPECT_EQ(report.LeftOut.size(), c.LeftOut ? 1u : 0u) << c.Name;
    }

    struct FolderCase {
        const char* Name;
        std::wstring Installed;
        std::wstring DefinitionAt;
        std::vector<std::wstring> Created;
        std::vector<std::wstring> Above;
        bool Refused;
    };
    // The definition file must lie in the installed folder, and a numbered name like KWBun1.dat is
    // accepted. A program folder fails if it is a root, Windows, or Program Files, or if it is
    // C:\Users, which holds the desktop link folder. A created folder may lie in a standard folder
    // but may not be one. A wizard folder must be an ancestor of the program folder.
    const FolderCase folderCases[] = {
        {"as installed", program, definition, {program + L"\\data"}, {}, false},
        {"created in a standard folder", program, definition, {L"C:\\ProgramData\\Tool"}, {}, false},
        {"wizard's parent", L"C:\\Apps\\Vendor\\Tool", L"C:\\Apps\\Vendor\\Tool\\KWBun1.dat", {}, {L"C:\\Apps"}, false},
        {"definition elsewhere", program, L"C:\\Temp\\KWBun.dat", {}, {}, true},
        {"program folder at a root", L"C:\\", L"C:\\KWBun.dat", {}, {}, true},
        {"program folder is Windows", L"C:\\Windows", L"C:\\Windows\\KWBun.dat", {}, {}, true},
        {"program folder holds a standard folder", L"C:\\Users", L"C:\\Users\\KWBun.dat", {}, {}, true},
        {"program folder is Program Files", L"C:\\Program Files", L"C:\\Program Files\\KWBun.dat", {}, {}, true},
        {"created folder elsewhere", program, definition, {L"D:\\Data"}, {}, true},
        {"created folder is a standard one", program, definition, {L"C:\\ProgramData"}, {}, true},
        {"parent not above the program folder", program, definition, {}, {L"C:\\Apps"}, true},
    };
    for (const auto& c : folderCases) {
        uninstall::UninstallRecord record;
        record.Name = L"Tool";
        record.InstalledPath = c.Installed;
        record.CreatedFolders = c.Created;
        record.ProgramFolders = c.Above;
        // Only the verdict is compared here, so these records carry no file entries.
        EXPECT_EQ(uninstall::CheckUninstallRecord(record, c.DefinitionAt, folders).Refused(), c.Refused) << c.Name;
    }
}

}  // namespace
