/*
 * Tests the writer of the uninstall definition file and its helpers. The cases cover each section
 * the writer emits, compared byte for byte as UTF-16 LE lines, and the hidden and read-only
 * attributes. They also cover when a task password is written or masked, how the program flags and
 * the file list follow the install kind, and which files are kept out of the uninstall. Finally
 * they check how a free file name is chosen and how a write failure is logged and shown. The
 * fixture builds a minimal per-user install in a scratch folder, with a log read back without its
 * fixed stamp and a recording security object. Each case changes that base, deletes the previous
 * definition where it writes again, and reads the result.
 */
#include "uninstall/uninstall_definition.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "run/setup.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Logged for each entry kept out of the file list. The entry follows exactly as it stood in the
// list, not as the KeepFiles pattern spelled it.
const std::wstring kWarning =
    L"WARNING: The following file was specified by the creator of this installer to NOT be uninstalled and will not "
    L"be added to be uninstalled: ";

// Version strings of the engine's own file as a build of the authoring tool would carry them.
struct CommentsResources : platform::Resources {
    // Holds only the version strings a case puts in.
    std::map<std::wstring, std::wstring> Strings;
    // Ignores which file is asked about. A name not in Strings gives nullopt.
    std::optional<std::wstring> VersionString(const std::wstring&, const std::wstring& name) override {
        auto it = Strings.find(name);
        if (it == Strings.end()) return std::nullopt;
        return it->second;
    }
};

// Writing fails from the line that starts the file list on, as on a disk that fills up.
struct DiskFullAtFiles : platform::Files {
    // Fails only a write whose bytes include the tag "<UNINSTALLFILES>" in UTF-16 and passes every
    // other write to the real file layer. The disk-full case below shows the writer stops at the
    // first failure.
    platform::Status Write(platform::FileHandle file, const void* data, std::uint32_t size) override {
        std::string bytes(static_cast<const char*>(data), size);
        if (bytes.find(Utf16Bytes(L"<UNINSTALLFILES>")) != std::string::npos) return ERROR_DISK_FULL;
        return platform::Files::Write(file, data, size);
    }
};

struct UninstallDefinitionTest : ::testing::Test {
    TestSetup t;
    run::Setup& setup = t.Setup;
    AppliedSecurity security;
    // Every ApplySecurity call during a test goes to the recording object.
    platform::PlatformSwap<platform::Security> securitySwap{setup.Platform.security, security};
    FixedClock clock;
    std::wstring folder = t.Scratch / L"Program";

    UninstallDefinitionTest() {
        MakeFolder(folder);
        // A fixed clock, so each log line starts with kFixedStamp and can be compared once that is
        // cut off.
        setup.Platform.clock = &clock;
        // 1200 is the UTF-16 LE code page.
        setup.Run.DefinitionEncoding = 1200;
        int number = setup.Files.FreeFileNumber();
        EXPECT_TRUE(setup.Files.OpenForOutput(t.Scratch / L"log.txt", number, 1200, true));
        // The log is opened on a free file number, and Log.LogHandle is set to that number.
        setup.Log.LogHandle = number;
        Minimal();
    }

    // A plain install with nothing optional: the base that each case changes.
    void Minimal() {
        auto& run = setup.Run;
        setup.Settings.Name = L"Tool";
        // An empty version, so the title reads "For Tool" and VERSION has no value.
        setup.Settings.Version = L"";
        // Engine version 9.9 appears in the title's "Created with" line. A major number of 0 would
        // send the writer to the version comments instead.
        run.EngineVersion[0] = 9;
        run.EngineVersion[1] = 9;
        run.DefinedType = run::InstallType::Application;
        run.RunMode = run::InstallType::Application;
        run.ProgramFolder = LR"(C:\Tools\Tool)";
        run.InstallScope = run::InstallScope::CurrentUser;
        run.InstallMode = run::InstallMode::NonAdmin;
        run.RunningAccount = LR"(PC\user)";
        run.LoggedOnUser = LR"(PC\user)";
        run.LanguageSeries = 1031;
        run.LanguageName = L"GERMAN";
        // Set directly in the scratch Program folder, so a test can write without choosing a path
        // first.
        run.UninstallDefinitionPath = folder + L"\\KWBun.dat";
        setup.Settings.UseLanguage = L"AUTO";
        setup.Settings.DisplayVersion = 0;
        // With KeepLog off, no install log name is added to the file list.
        setup.Log.KeepLog = false;
    }

    // Flushes first, so lines still buffered reach the file.
    std::vector<std::wstring> LogLines() {
        (void)setup.Files.Flush(setup.Log.LogHandle);
        std::vector<std::wstring> lines = Utf16Lines(ReadFileBytes(t.Scratch / L"log.txt"));
        for (auto& line : lines)
            if (line.rfind(kFixedStamp, 0) == 0) line = line.substr(kFixedStamp.size());
        return lines;
    }
    // Writes the whole definition again and reads it back. The write must succeed.
    std::vector<std::wstring> WrittenLines() {
        EXPECT_TRUE(uninstall::WriteUninstallDefinition(setup));
        return Utf16Lines(ReadFileBytes(setup.Run.UninstallDefinitionPath));
    }
    // The lines strictly between an opening line and its closing line.
    std::vector<std::wstring> Block(const std::wstring& open, const std::wstring& close) {
        std::vector<std::wstring> lines = WrittenLines();
        auto from = std::find(lines.begin(), lines.end(), open);
        auto to = std::find(from, lines.end(), close);
        EXPECT_NE(to, lines.end()) << "no " << std::string(open.begin(), open.end());
        // A missing closing line fails the test and returns everything after the opening line. A
        // missing opening line returns nothing.
        return from == lines.end() ? std::vector<std::wstring>{} : std::vector<std::wstring>(from + 1, to);
    }
};

}  // namespace

TEST_F(UninstallDefinitionTest, FullSampleIsWrittenByteForByteHiddenAndReadOnly) {
    auto& run = setup.Run;
    auto& settings = setup.Settings;
    auto& items = setup.Items;
    settings.Name = L"Sample App";
    // The leading space is dropped in VERSION but acts as the separator in the title and the end
    // line, "Sample App 2.5".
    settings.Version = L" 2.5";
    run.EngineVersion[0] = 3;
    run.EngineVersion[1] = 1;
    run.ProgramFolder = LR"(C:\Program Files\Sample App)";
    run.UninstallerFileName = L"Uninst.exe";
    run.InstalledUninstallerPath = LR"(C:\Program Files\Sample App\Uninst.exe)";
    run.ProgramFolderCreated = true;
    run.InstallScope = run::InstallScope::Machine;
    run.InstallMode = run::InstallMode::Admin;
    // Both accounts are written trimmed.
    run.RunningAccount = LR"(  PC\admin )";
    run.LoggedOnUser = LR"(PC\user )";
    run.Is64BitWindows = true;
    // A 64-bit product on 64-bit Windows, with ProcessRegistryAs64Bit not set here, gives
    // 64BITMODE:2.
    settings.InstallAs64Bit = true;
    run.OfficeFirstRunAdded = L"14.0,16.0,";
    run.LanguageSeries = 1033;
    run.LanguageName = L"ENGLISH";
    // A forced language other than AUTO adds LANGUAGEFORCE, written upper-case.
    settings.UseLanguage = L"english";
    settings.ProcessCloseMode = 2;
    settings.DisplayVersion = 1;
    settings.SetInstalledPatch = L"Fix1,Fix2";
    run.OverwriteCount = 2;
    // Two replaced files in set 3 give OVFOLDERNUM:3.
    run.OverwriteSetNumber = 3;
    // With a set number but no backup count, SFBFOLDERNUM is not written.
    run.SystemSetNumber = 1;  // its only file was put back, so the set is gone
    settings.AutoKeepExtraFiles = 1;
    settings.OpenProgram = LR"(C:\Program Files\Sample App\app.exe)";
    settings.RequiresElevatedAdmin = true;
    settings.UninstallShellRefresh = 1;
    settings.NoVirtualStoreProcess = true;
    settings.OpenUrlUninstall = L"http://example.com/bye";
    // Only the first change becomes a MODIFYRIGHTS line. The one with an empty account is left
    // out.
    items.RightsChanges = {{LR"(PC\svc)", false, L"SeServiceLogonRight", false},
                           {L"", true, L"SeBackupPrivilege", false}};
    // Version 6 lets the uninstall-time task blocks into the file. The next test shows version 5
    // leaving them out.
    run.WindowsMajor = 6;
    // Only the uninstall-time kinds are copied, upper-cased, each after a blank line and between
    // TASKSCHEDULERITEM lines. The CREATE block is not copied, and PW is kept only in
    // UNINSTALLCREATE.
    items.Tasks = {{L"CREATE", L"TASKNAME:Now\r\n"},
                   {L"UNINSTALLCREATE", L"TASKNAME:Cleanup\r\nUSERID:PC\\svc\r\nPW:secret\r\n"},
                   {L"uninstallDelete", L"TASKNAME:Nightly\r\nPW:secret\r\nNOSTOP:True\r\n"}};
    // RESTORE lines come first, the later item before the earlier, then the UNINSTALL lines. An
    // item with an empty When is not written.
    items.AclItems = {{.When = L"RESTORE", .CustomLine = L"restore A"},
                      {.When = L"UNINSTALL", .CustomLine = L"uninstall B"},
                      {.When = L"RESTORE", .CustomLine = L"restore C"},
                      {.When = L"", .CustomLine = L"never run D"}};
    // Written in reverse order. keep.txt is dropped because a KeepFiles pattern matches it.
    run.UninstallFileList = {LR"(C:\Program Files\Sample App\a.txt)",
                             LR"(C:\Program Files\Sample App\lib.dll<64BIT><YESREG>)",
                             LR"(C:\Program Files\Sample App\keep.txt)", LR"(C:\Program Files\Sample App\b.txt)"};
    // Case and surrounding spaces do not matter. The tagged lib.dll pattern does not match the
    // entry with other tags, and Old.lnk drops that remove line.
    items.KeepFiles = {LR"( c:\program files\sample app\KEEP.TXT )", LR"(C:\Program Files\Sample App\lib.dll<32BIT>)",
                       LR"(C:\Users\Public\Desktop\Old.lnk)"};
    // These remove lines follow the uninstaller in the list, and a kept one is left out.
    items.UninstallRemoveLines = {LR"(C:\Users\Public\Desktop\Sample App.lnk)", LR"(C:\Users\Public\Desktop\Old.lnk)"};
    // Adds KWBLastInstallLog.txt in the program folder after the remove lines.
    setup.Log.KeepLog = true;
    // Listed after the marker line, deepest first.
    run.CreatedFolderList = {LR"(C:\Program Files\Sample App\data)", LR"(C:\Program Files\Sample App\data\sub)"};
    // The earlier install's registry statements come before this install's.
    run.OldRegistryStatements = {LR"(DELETEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Sample Old)"};
    items.UninstallRegistryStatements = {
        LR"(DELETEVALUE:HKEY_CURRENT_USER\Software\Sample<VALUE>Mode)",
        LR"(DELETEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Sample App)"};
    items.UninstallRunLines = {LR"(C:\Program Files\Sample App\cleanup.exe /quiet)"};
    // Written as REMOVEPROGRAMFOLDERS, a section that appears only when there is something to
    // list.
    run.WizardCreatedFolders = {LR"(C:\Program Files\Vendor)"};

    ASSERT_TRUE(uninstall::WriteUninstallDefinition(setup));

    std::vector<std::wstring> expected = {
        L"****************************************************************",
        L"*UNINSTALL DEFINITION FILE                                     *",
        L"*For Sample App 2.5                                            *",
        L"*(Created with KWB Setup 3.1 - www.example.com)               *",
        L"****************************************************************",
        L"",
        L"CORRESPONDING_UNINSTALLER_FILENAME:Uninst.exe",
        LR"(CORRESPONDING_UNINSTALLER_FULLPATH:C:\Program Files\Sample App\Uninst.exe)",
        L"",
        L"<PROGRAMINFO>",
        L"NAME:Sample App",
        L"VERSION:2.5",
        L"TYPE:Application",
        L"MANUALUNINSTALLSUPPORT:YES",
        L"REMPROGFOLDER:1",
        L"ADMINREQ:1",
        L"USEDINSTALLMODE:100",
        LR"(INSTALLED_UNDER_USER:PC\admin)",
        LR"(LOGGEDON_USER_ACCOUNT:PC\user)",
        L"64BITMODE:2",
        L"ACCESSOFFICEFIRSTRUNADDED:14.0,16.0,",
        LR"(INSTALLEDPATH:C:\Program Files\Sample App)",
        L"</PROGRAMINFO>",
        L"<MISCELLANEOUS>",
        L"LANGUAGE:1033",
        L"LANGUAGENAME:ENGLISH",
        L"LANGUAGEFORCE:ENGLISH",
        L"PROCESSCLOSEMODE:2",
        L"DISPLAYVERSION:1",
        L"PATCHESINCLUDED:Fix1,Fix2",
        L"OVFOLDERNUM:3",
        L"AUTOKEEPEXTRAFILES:1",
        LR"(MAINPROG:C:\Program Files\Sample App\app.exe)",
        L"REQUIRESELEVATEDADMIN:1",
        L"UNINSTALLSHELLREFRESH:1",
        L"NOVIRTUALSTOREPROCESS:1",
        L"OPENURLUNINSTALL:http://example.com/bye",
        LR"(MODIFYRIGHTS:PC\svc<TYPE>REMOVE<RIGHT>SeServiceLogonRight)",
        L"",
        L"TASKSCHEDULERITEM:UNINSTALLCREATE",
        L"TASKNAME:Cleanup",
        LR"(USERID:PC\svc)",
        L"PW:secret",  // the uninstaller needs it; only administrators and the system can read the file
        L"/TASKSCHEDULERITEM",
        L"",
        L"TASKSCHEDULERITEM:UNINSTALLDELETE",
        L"TASKNAME:Nightly",
        L"NOSTOP:True",
        L"/TASKSCHEDULERITEM",
        L"ACLCUSTOMLINE:restore C",
        L"ACLCUSTOMLINE:restore A",
        L"ACLCUSTOMLINE:uninstall B",
        L"</MISCELLANEOUS>",
        L"<UNINSTALLFILES>",
        LR"(C:\Program Files\Sample App\b.txt)",
        LR"(C:\Program Files\Sample App\lib.dll<64BIT><YESREG>)",
        LR"(C:\Program Files\Sample App\a.txt)",
        LR"(C:\Program Files\Sample App\Uninst.exe)",
        LR"(C:\Users\Public\Desktop\Sample App.lnk)",
        LR"(C:\Program Files\Sample App\KWBLastInstallLog.txt)",
        L"--SETUPCREATEDFOLDERSFLAG--",
        LR"(C:\Program Files\Sample App\data\sub)",
        LR"(C:\Program Files\Sample App\data)",
        L"</UNINSTALLFILES>",
        L"<REGISTRY>",
        LR"(DELETEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Sample Old)",
        LR"(DELETEVALUE:HKEY_CURRENT_USER\Software\Sample<VALUE>Mode)",
        LR"(DELETEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Sample App)",
        L"</REGISTRY>",
        L"<RUNPROGRAMS>",
        LR"(C:\Program Files\Sample App\cleanup.exe /quiet)",
        L"</RUNPROGRAMS>",
        L"<REMOVEPROGRAMFOLDERS>",
        LR"(C:\Program Files\Vendor)",
        L"</REMOVEPROGRAMFOLDERS>",
        L"*****END OF UNINSTALL DEFINITION FILE FOR Sample App 2.5*****",
    };
    std::string bytes = ReadFileBytes(run.UninstallDefinitionPath);
    // Comparing bytes also checks the mark, the CR LF endings and that nothing follows the end
    // line.
    EXPECT_EQ(bytes, Utf16FileBytes(expected));
    EXPECT_EQ(Utf16Lines(bytes), expected);  // the same, line by line, to show where it differs

    DWORD attributes = GetFileAttributesW(run.UninstallDefinitionPath.c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    // The password went in only after the file was closed to all but administrators and the system.
    EXPECT_TRUE(run.UninstallDefinitionHoldsPassword);
    // Exactly one access list, the secret descriptor, applied to the definition itself.
    EXPECT_EQ(security.Applied, (std::vector<std::pair<std::wstring, std::wstring>>{
                                    {run.UninstallDefinitionPath, platform::kSecretDescriptor}}));
    // The warnings come from the file list and the remove lines, in the order they were checked.
    EXPECT_EQ(LogLines(),
              (std::vector<std::wstring>{
                  L"BEGIN Writing Uninstall Info File", kWarning + LR"(C:\Program Files\Sample App\keep.txt)",
                  kWarning + LR"(C:\Users\Public\Desktop\Old.lnk)", L"END Writing Uninstall Info File", L""}));
}

TEST_F(UninstallDefinitionTest, ATaskPasswordIsMaskedWhereTheFileCannotBeClosedToUsers) {
    setup.Run.WindowsMajor = 6;
    setup.Items.Tasks = {{L"UNINSTALLCREATE", L"TASKNAME:Cleanup\r\nPW:secret\r\n"}};
    // A per-user install (its uninstaller runs as that user), then a machine-wide one whose file keeps its
    // access list for want of the system's help.
    for (const bool machine : {false, true}) {
        // Per user, no access list is applied. Machine-wide, the one applied is refused. Either
        // way the password is masked.
        SCOPED_TRACE(machine ? "machine, access list refused" : "per user");
        setup.Run.InstallScope = machine ? run::InstallScope::Machine : run::InstallScope::CurrentUser;
        // 5 is the system's access-denied code.
        security.Answer = machine ? 5 : platform::kOk;
        (void)SetFileAttributesW(setup.Run.UninstallDefinitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        const auto lines = WrittenLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), L"PW:********"), lines.end());
        EXPECT_EQ(std::find(lines.begin(), lines.end(), L"PW:secret"), lines.end());
        EXPECT_FALSE(setup.Run.UninstallDefinitionHoldsPassword);
        // A per-user install never asks for an access list. The machine-wide one asks once and is
        // refused.
        EXPECT_EQ(security.Applied.size(), machine ? 1u : 0u);
    }
}

TEST_F(UninstallDefinitionTest, WithoutUninstallSupportOrOptionsOnlyTheFixedPartsRemain) {
    auto& run = setup.Run;
    run.UninstallFileList = {LR"(C:\Tools\Tool\tool.exe)"};
    // One backup in system set 2 gives SFBFOLDERNUM:2.
    run.SystemBackupCount = 1;  // a replaced system file is still held in set 2
    run.SystemSetNumber = 2;
    // A count of 0 means no OVFOLDERNUM line, whatever the set number.
    run.OverwriteSetNumber = 4;  // opened by an earlier run's numbering, but nothing replaced in this one
    run.WindowsMajor = 5;        // no task scheduler the uninstaller could use
    // Even an uninstall-time kind is left out on version 5.
    setup.Items.Tasks = {{L"UNINSTALLRUN", L"TASKNAME:Nightly\r\n"}};
    // When is matched without regard to case, so "uninstall" is written.
    setup.Items.AclItems = {{.When = L"uninstall", .CustomLine = L"acl line"}};

    ASSERT_TRUE(uninstall::WriteUninstallDefinition(setup));

    // With no uninstaller, both uninstaller lines are missing and two blank lines remain. REGISTRY
    // is always written, while RUNPROGRAMS and REMOVEPROGRAMFOLDERS appear only with entries.
    // USEDINSTALLMODE is 101 here and 100 in the admin sample.
    std::vector<std::wstring> expected = {
        L"****************************************************************",
        L"*UNINSTALL DEFINITION FILE                                     *",
        L"*For Tool                                                      *",
        L"*(Created with KWB Setup 9.9 - www.example.com)               *",
        L"****************************************************************",
        L"",
        L"",
        L"<PROGRAMINFO>",
        L"NAME:Tool",
        L"VERSION:",
        L"TYPE:Application",
        L"MANUALUNINSTALLSUPPORT:NO",
        L"REMPROGFOLDER:0",
        L"ADMINREQ:0",
        L"USEDINSTALLMODE:101",
        LR"(INSTALLED_UNDER_USER:PC\user)",
        LR"(LOGGEDON_USER_ACCOUNT:PC\user)",
        L"64BITMODE:0",
        LR"(INSTALLEDPATH:C:\Tools\Tool)",
        L"</PROGRAMINFO>",
        L"<MISCELLANEOUS>",
        L"LANGUAGE:1031",
        L"LANGUAGENAME:GERMAN",
        L"PROCESSCLOSEMODE:1",
        L"DISPLAYVERSION:0",
        L"SFBFOLDERNUM:2",
        L"REQUIRESELEVATEDADMIN:0",
        L"UNINSTALLSHELLREFRESH:0",
        L"ACLCUSTOMLINE:acl line",
        L"</MISCELLANEOUS>",
        L"<UNINSTALLFILES>",
        LR"(C:\Tools\Tool\tool.exe)",
        L"</UNINSTALLFILES>",
        L"<REGISTRY>",
        L"</REGISTRY>",
        L"*****END OF UNINSTALL DEFINITION FILE FOR Tool*****",
    };
    EXPECT_EQ(ReadFileBytes(run.UninstallDefinitionPath), Utf16FileBytes(expected));
}

// A recursive wildcard item can replace more files than a 16-bit count holds: the sets are still named, so
// that the uninstaller puts their files back.
TEST_F(UninstallDefinitionTest, SetsOfMoreThan32767ReplacedFilesAreStillNamed) {
    auto& run = setup.Run;
    run.OverwriteSetNumber = 1;
    run.SystemSetNumber = 2;
    // 40000 is above 32767, the largest signed 16-bit value. The counts are raised one at a time,
    // as placement does it.
    for (int i = 0; i < 40000; ++i) {  // one by one, as placement counts them
        ++run.OverwriteCount;
        ++run.SystemBackupCount;
    }
    const auto lines = WrittenLines();
    for (const wchar_t* line : {L"OVFOLDERNUM:1", L"SFBFOLDERNUM:2"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end()) << std::wstring(line);
}

// "*For " plus name and version is padded with spaces to 63 characters and closed with "*". A line
// already 64 or longer gets " *". So 62 characters gets one space and "*", 63 gets "*" alone, and
// 64 or 70 gets " *".
TEST_F(UninstallDefinitionTest, TitleLineIsPaddedToSixtyFourOrKeepsOneBlankWhenLonger) {
    struct Case {
        const wchar_t* Name;
        const wchar_t* Version;
        const wchar_t* Line;
    };
    const Case cases[] = {
        // "*For " + name + version is 62, 63, 64 and 70 characters long.
        {L"Fifty-five characters of product name, no more or less!", L" 1",
         L"*For Fifty-five characters of product name, no more or less! 1 *"},
        {L"Fifty-four characters of product name, no more or less", L" 1.0",
         L"*For Fifty-four characters of product name, no more or less 1.0*"},
        {L"Fifty-five characters of product name, no more or less!", L" 1.0",
         L"*For Fifty-five characters of product name, no more or less! 1.0 *"},
        {L"Sixty-one characters of product name, and still no more or le", L" 2.0",
         L"*For Sixty-one characters of product name, and still no more or le 2.0 *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        setup.Settings.Name = c.Name;
        setup.Settings.Version = c.Version;
        // Resets the attributes and deletes the file, so each case writes a new one.
        SetFileAttributesW(setup.Run.UninstallDefinitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(setup.Run.UninstallDefinitionPath.c_str());
        std::vector<std::wstring> lines = WrittenLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.Line);
    }
}

// Comments2 wins when it carries a version, and Comments is used otherwise. Case does not matter.
// The number stops at the first character that is not part of it: "v8.2 (build 7)" and "V8.2 beta"
// both give 8.2. With no version anywhere, the number is empty and two spaces remain.
TEST_F(UninstallDefinitionTest, EngineVersionComesFromTheVersionCommentsWhenTheMajorNumberIsZero) {
    struct Case {
        const wchar_t* Comments;
        const wchar_t* Comments2;
        const wchar_t* Line;
    };
    const Case cases[] = {
        {L"Made with KWB Setup v8.2 (build 7)", nullptr,
         L"*(Created with KWB Setup 8.2 - www.example.com)               *"},
        {L"Made with kwb setup V8.2 beta", L"Rebuilt by KWB SETUP V8.3",
         L"*(Created with KWB Setup 8.3 - www.example.com)               *"},
        {L"Made with KWB Setup v8.2", L"no version here",
         L"*(Created with KWB Setup 8.2 - www.example.com)               *"},
        {L"no version here", nullptr, L"*(Created with KWB Setup  - www.example.com)               *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Comments);
        CommentsResources resources;
        resources.Strings[L"Comments"] = c.Comments;
        if (c.Comments2) resources.Strings[L"Comments2"] = c.Comments2;
        // The version strings are swapped in for this pass only.
        platform::PlatformSwap<platform::Resources> swap(setup.Platform.resources, resources);
        // Only this one field changes; the fixture's minor number 9 stays as it was.
        setup.Run.EngineVersion[0] = 0;  // a major number of 0 sends the reader to the comments
        SetFileAttributesW(setup.Run.UninstallDefinitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(setup.Run.UninstallDefinitionPath.c_str());
        std::vector<std::wstring> lines = WrittenLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], c.Line);
    }
}

TEST_F(UninstallDefinitionTest, ProgramInformationFlagsFollowFolderScopeAndBitness) {
    struct Case {
        const char* What;
        bool Created;
        run::InstallType RunMode;
        run::InstallType DefinedType;
        const wchar_t* OldFolder;
        run::InstallScope Scope;
        bool AdminAsNonAdmin;
        const wchar_t* NonAdminBase;
        bool Windows64, As64, Registry64;
        std::vector<std::wstring> Lines;
    };
    // REMPROGFOLDER is 1 for a created folder, or for an upgrade whose old folder is the program
    // folder. That comparison ignores case and a trailing backslash, and it adds
    // OLDREMOVEDSAMEFOLDER:1. ADMINREQ is 1 for machine scope, or for an admin treated as
    // non-admin whose base folder is Program Files. 64BITMODE is 0 unless both Windows and the
    // product are 64-bit, then 1 with the 64-bit registry and 2 without.
    const Case cases[] = {
        {"plain per-user",
         false,
         run::InstallType::Application,
         run::InstallType::Application,
         L"",
         run::InstallScope::CurrentUser,
         false,
         L"",
         false,
         false,
         false,
         {L"REMPROGFOLDER:0", L"ADMINREQ:0", L"64BITMODE:0"}},
        {"upgrade into its own folder",
         false,
         run::InstallType::Patch,
         run::InstallType::ApplicationWithUpgradeSupport,
         LR"(c:\tools\TOOL\)",
         run::InstallScope::CurrentUser,
         false,
         L"",
         false,
         false,
         false,
         {L"REMPROGFOLDER:1", L"OLDREMOVEDSAMEFOLDER:1", L"ADMINREQ:0", L"64BITMODE:0"}},
        {"upgrade into another folder",
         false,
         run::InstallType::Patch,
         run::InstallType::UpgradeOnly,
         LR"(C:\Tools\Old)",
         run::InstallScope::CurrentUser,
         false,
         L"",
         false,
         false,
         false,
         {L"REMPROGFOLDER:0", L"ADMINREQ:0", L"64BITMODE:0"}},
        {"patch in the same folder",
         false,
         run::InstallType::Patch,
         run::InstallType::Patch,
         LR"(C:\Tools\Tool)",
         run::InstallScope::CurrentUser,
         false,
         L"",
         false,
         false,
         false,
         {L"REMPROGFOLDER:0", L"ADMINREQ:0", L"64BITMODE:0"}},
        {"admin as non-admin into Program Files",
         true,
         run::InstallType::Application,
         run::InstallType::Application,
         L"",
         run::InstallScope::CurrentUser,
         true,
         LR"(C:\Program Files)",
         true,
         true,
         true,
         {L"REMPROGFOLDER:1", L"ADMINREQ:1", L"64BITMODE:1"}},
        {"admin as non-admin into the profile",
         false,
         run::InstallType::Application,
         run::InstallType::Application,
         L"",
         run::InstallScope::CurrentUser,
         true,
         LR"(C:\Users\u\AppData\Local)",
         true,
         true,
         false,
         {L"REMPROGFOLDER:0", L"ADMINREQ:0", L"64BITMODE:2"}},
        {"64-bit product on 32-bit Windows",
         false,
         run::InstallType::Application,
         run::InstallType::Application,
         L"",
         run::InstallScope::Machine,
         false,
         L"",
         false,
         true,
         true,
         {L"REMPROGFOLDER:0", L"ADMINREQ:1", L"64BITMODE:0"}},
        {"32-bit product on 64-bit Windows",
         false,
         run::InstallType::Application,
         run::InstallType::Application,
         L"",
         run::InstallScope::Machine,
         false,
         L"",
         true,
         false,
         true,
         {L"REMPROGFOLDER:0", L"ADMINREQ:1", L"64BITMODE:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto& run = setup.Run;
        run.ProgramFolderCreated = c.Created;
        run.RunMode = c.RunMode;
        run.DefinedType = c.DefinedType;
        run.OldInstallFolder = c.OldFolder;
        run.InstallScope = c.Scope;
        run.TreatingAdminAsNonAdmin = c.AdminAsNonAdmin;
        run.NonAdminBaseFolder = c.NonAdminBase;
        // Fixed for every case, so the base folder is compared against the same Program Files
        // path.
        run.ProgramFilesFolder = LR"(C:\Program Files)";
        run.Is64BitWindows = c.Windows64;
        setup.Settings.InstallAs64Bit = c.As64;
        setup.Settings.ProcessRegistryAs64Bit = c.Registry64;
        SetFileAttributesW(run.UninstallDefinitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(run.UninstallDefinitionPath.c_str());
        std::vector<std::wstring> flags;
        // Keeps only the four flag lines, in file order.
        for (const auto& line : Block(L"<PROGRAMINFO>", L"</PROGRAMINFO>"))
            for (const wchar_t* key : {L"REMPROGFOLDER:", L"OLDREMOVEDSAMEFOLDER:", L"ADMINREQ:", L"64BITMODE:"})
                if (line.rfind(key, 0) == 0) flags.push_back(line);
        EXPECT_EQ(flags, c.Lines);
    }
}

TEST_F(UninstallDefinitionTest, FileListNamesUninstallerAndKeptLogByInstallKind) {
    struct Case {
        const char* What;
        run::InstallType RunMode;
        run::InstallType DefinedType;
        const wchar_t* Uninstaller;
        bool KeepLog;
        const wchar_t* Switches;
        std::vector<std::wstring> Lines;
    };
    // A patch leaves the uninstaller out and names its log with "-Patch". The /SHOWLOG switch adds
    // the log even with KeepLog off. An upgrade lists the uninstaller but has no log here.
    const Case cases[] = {
        {"application, log kept",
         run::InstallType::Application,
         run::InstallType::Application,
         L"Uninst.exe",
         true,
         L"",
         {LR"(C:\Tools\Tool\tool.exe)", LR"(C:\Tools\Tool\Uninst.exe)", LR"(C:\Tools\Tool\KWBLastInstallLog.txt)"}},
        {"patch keeps the old uninstaller out",
         run::InstallType::Patch,
         run::InstallType::Patch,
         L"Uninst.exe",
         true,
         L"",
         {LR"(C:\Tools\Tool\tool.exe)", LR"(C:\Tools\Tool\KWBLastInstallLog-Patch.txt)"}},
        {"log shown on request",
         run::InstallType::Patch,
         run::InstallType::Patch,
         L"",
         false,
         L"/SHOWLOG",
         {LR"(C:\Tools\Tool\tool.exe)", LR"(C:\Tools\Tool\KWBLastInstallLog-Patch.txt)"}},
        {"upgrade, no log",
         run::InstallType::Patch,
         run::InstallType::UpgradeOnly,
         L"Uninst.exe",
         false,
         L"",
         {LR"(C:\Tools\Tool\tool.exe)", LR"(C:\Tools\Tool\Uninst.exe)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto& run = setup.Run;
        run.RunMode = c.RunMode;
        run.DefinedType = c.DefinedType;
        run.UninstallerFileName = c.Uninstaller;
        // An empty name leaves the installed path empty too.
        run.InstalledUninstallerPath = *c.Uninstaller ? run.ProgramFolder + L"\\" + c.Uninstaller : L"";
        setup.Log.KeepLog = c.KeepLog;
        run.SwitchText = c.Switches;
        run.UninstallFileList = {LR"(C:\Tools\Tool\tool.exe)"};
        SetFileAttributesW(run.UninstallDefinitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(run.UninstallDefinitionPath.c_str());
        EXPECT_EQ(Block(L"<UNINSTALLFILES>", L"</UNINSTALLFILES>"), c.Lines);
    }
}

TEST_F(UninstallDefinitionTest, NoUninstallMatchesWholeEntriesOrTheirPathsWithoutTags) {
    // Patterns with spaces around them, one without tags and one with tags.
    setup.Items.KeepFiles = {LR"(  C:\App\Data.MDB )", LR"(C:\App\x.dll)", LR"(C:\App\y.ocx<32BIT><NOREG>)"};
    struct Case {
        const wchar_t* Entry;
        bool Kept;
    };
    const Case cases[] = {
        {LR"(c:\app\data.mdb)", true},
        {LR"(  C:\APP\DATA.MDB  )", true},
        {LR"(C:\App\x.dll<64BIT><YESREG>)", true},  // a name without tags keeps every tagged entry of the file
        {LR"( C:\app\X.DLL <32BIT>)", true},
        {LR"(C:\App\y.ocx<32BIT><NOREG>)", true},
        {LR"(C:\App\y.ocx<64BIT><YESREG>)", false},  // a name with tags keeps only that entry
        {LR"(C:\App\Data.mdb.bak)", false},
        {LR"(C:\App)", false},
    };
    std::vector<std::wstring> expectedLog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry);
        // Each entry that is kept logs a warning with the entry exactly as given.
        EXPECT_EQ(uninstall::IsNoUninstall(setup, c.Entry), c.Kept);
        if (c.Kept) expectedLog.push_back(kWarning + c.Entry);
    }
    EXPECT_EQ(LogLines(), expectedLog);
}

TEST_F(UninstallDefinitionTest, PathIsFirstNameNotTakenAndALockedDefinitionCountsAsTaken) {
    auto& run = setup.Run;
    run.ProgramFolder = folder;
    ASSERT_TRUE(uninstall::ChooseUninstallDefinitionPath(setup));
    EXPECT_EQ(run.UninstallDefinitionPath, folder + L"\\KWBun.dat");
    // The first free name is KWBun.dat, numbered "0".
    EXPECT_EQ(run.UninstallDefinitionNumber, L"0");
    // The written file is left hidden and read-only, so the next choice in this folder must pass
    // over it.
    ASSERT_TRUE(uninstall::WriteUninstallDefinition(setup));

    // A second product in the same folder: the first file exists, hidden and read-only.
    ASSERT_TRUE(uninstall::ChooseUninstallDefinitionPath(setup));
    EXPECT_EQ(run.UninstallDefinitionPath, folder + L"\\KWBun1.dat");
    EXPECT_EQ(run.UninstallDefinitionNumber, L"1");

    // Another product's definition held open with no sharing cannot even be read, yet it is not free.
    std::wstring other = t.Scratch / L"Other";
    MakeFolder(other);
    WriteFileBytes(other + L"\\KWBun.dat", "another product");
    // Share mode 0 locks the file against any other open. Choose cannot read it, yet still counts
    // the name as taken.
    HANDLE locked = CreateFileW((other + L"\\KWBun.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    run.ProgramFolder = other;
    bool chosen = uninstall::ChooseUninstallDefinitionPath(setup);
    CloseHandle(locked);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(run.UninstallDefinitionPath, other + L"\\KWBun1.dat");
    EXPECT_EQ(run.UninstallDefinitionNumber, L"1");
    // The locked file is left unchanged.
    EXPECT_EQ(ReadFileBytes(other + L"\\KWBun.dat"), "another product");

    std::vector<std::wstring> choose = {L"BEGIN Getting the Uninstall File Path",
                                        L"END Getting the Uninstall File Path", L""};
    std::vector<std::wstring> lines = LogLines();
    // Three choose calls and one write, with three log lines each.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + 3), choose);
    EXPECT_EQ(std::vector<std::wstring>(lines.end() - 3, lines.end()), choose);
}

TEST_F(UninstallDefinitionTest, WhenEveryNameIsTakenNothingIsOverwritten) {
    auto& run = setup.Run;
    run.ProgramFolder = folder;
    // Fills KWBun.dat and KWBun1.dat to KWBun999.dat, the whole range tried.
    for (int n = 0; n <= 999; ++n)
        WriteFileBytes(folder + (n == 0 ? std::wstring(L"\\KWBun.dat") : L"\\KWBun" + std::to_wstring(n) + L".dat"),
                       "taken");

    EXPECT_FALSE(uninstall::ChooseUninstallDefinitionPath(setup));
    EXPECT_EQ(run.UninstallDefinitionPath, L"");
    EXPECT_EQ(run.UninstallDefinitionNumber, L"");
    // The write refuses too, since no path was chosen. Across both calls, only one message is
    // shown.
    EXPECT_FALSE(uninstall::WriteUninstallDefinition(setup));

    EXPECT_EQ(ReadFileBytes(folder + L"\\KWBun999.dat"), "taken");
    EXPECT_EQ(ReadFileBytes(folder + L"\\KWBun.dat"), "taken");
    EXPECT_EQ(LogLines(),
              (std::vector<std::wstring>{
                  L"BEGIN Getting the Uninstall File Path",
                  L"ERROR: Every uninstall information file name from KWBun.dat to KWBun999.dat is already used in " +
                      folder + L" - none of them will be replaced",
                  L"END Getting the Uninstall File Path", L"", L"BEGIN Writing Uninstall Info File",
                  L"ERROR: No free name was found for the uninstall information file, so it was not written",
                  L"END Writing Uninstall Info File", L""}));
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text, uninstall::kDefinitionErrorText);
}

TEST_F(UninstallDefinitionTest, WriteFailureIsReportedAndShownOnlyOutsideVerySilentRuns) {
    struct Case {
        const char* What;
        bool DiskFull;
        run::DisplayMode Mode;
        const wchar_t* ErrorLine;  // after the path
    };
    const Case cases[] = {
        {"missing folder", false, run::DisplayMode::Wizard, L" failed: OpenForOutput error 3"},
        {"missing folder, very silent", false, run::DisplayMode::VerySilent, L" failed: OpenForOutput error 3"},
        {"disk full halfway", true, run::DisplayMode::Passive, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A separate Setup per case, with the fixture's run and settings copied in, so each case
        // has its own log, its own user and its own file layer.
        TestSetup fresh;
        run::Setup& run = fresh.Setup;
        run.Platform.clock = &clock;
        run.Run = setup.Run;
        run.Settings = setup.Settings;
        run.Log.KeepLog = false;
        run.Run.Mode = c.Mode;
        run.Run.UninstallFileList = {LR"(C:\Tools\Tool\tool.exe)"};
        // The folder named here does not exist, so opening fails with error 3, the system's
        // path-not-found code.
        run.Run.UninstallDefinitionPath =
            c.DiskFull ? fresh.Scratch / L"KWBun.dat" : fresh.Scratch / L"Missing\\KWBun.dat";
        DiskFullAtFiles diskFull;
        // Only the disk-full case writes through DiskFullAtFiles.
        run.Files.UseFiles(c.DiskFull ? static_cast<platform::Files&>(diskFull) : *run.Platform.files);
        int number = run.Files.FreeFileNumber();
        ASSERT_TRUE(run.Files.OpenForOutput(fresh.Scratch / L"log.txt", number, 1200, true));
        run.Log.LogHandle = number;

        EXPECT_FALSE(uninstall::WriteUninstallDefinition(run));

        EXPECT_EQ(run.Run.MessageText, uninstall::kDefinitionErrorText);
        // The files are closed and the real file layer restored before the log is read back.
        run.Files.CloseFile(-1);
        run.Files.UseFiles(*run.Platform.files);
        std::vector<std::wstring> log = Utf16Lines(ReadFileBytes(fresh.Scratch / L"log.txt"));
        for (auto& line : log)
            if (line.rfind(kFixedStamp, 0) == 0) line = line.substr(kFixedStamp.size());
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log.front(), L"BEGIN Writing Uninstall Info File");
        std::wstring error = L"ERROR: Writing the uninstall information file " + run.Run.UninstallDefinitionPath;
        // Only the start of the error line is fixed for every case. The disk-full tail is not
        // checked.
        EXPECT_EQ(log[1].rfind(error, 0), 0u) << std::string(log[1].begin(), log[1].end());
        if (c.ErrorLine) {
            EXPECT_EQ(log[1], error + c.ErrorLine);
        }
        EXPECT_EQ(std::vector<std::wstring>(log.end() - 2, log.end()),
                  (std::vector<std::wstring>{L"END Writing Uninstall Info File", L""}));
        // A very silent run shows no message, and the error text becomes the log's third line
        // instead.
        if (c.Mode == run::DisplayMode::VerySilent) {
            EXPECT_TRUE(fresh.Ui.Shown.empty());
            EXPECT_EQ(log[2], uninstall::kDefinitionErrorText);
        } else {
            ASSERT_EQ(fresh.Ui.Shown.size(), 1u);
            EXPECT_EQ(fresh.Ui.Shown[0].Text, uninstall::kDefinitionErrorText);
            EXPECT_EQ(fresh.Ui.Shown[0].Choice, ui::Buttons::Ok);
        }
        if (c.DiskFull) {
            // What was written before the failure stays, ending with the settings block.
            std::vector<std::wstring> written = Utf16Lines(ReadFileBytes(run.Run.UninstallDefinitionPath));
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.front(), L"****************************************************************");
            // The file keeps what was written before the failing write, up to the line before the
            // file list.
            EXPECT_EQ(written.back(), L"</MISCELLANEOUS>");
        }
    }
}
