// Permission items: the tool's command lines as the engine builds them, the log line of every tool exit
// code, and what happens when the tool or its backup is not there.
#include "sysconfig/permissions.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "process_fakes.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::wstring>;

// RunningAccount is set because "Current User" becomes that account's name in the command. Users,
// everyone and Guests become their SIDs, and other trustees pass as written. Folder, file/folder
// and File give -ot file, while REG and Registry give -ot reg. Permission words are lower-cased
// with spaces turned to "_" and "Read & Execute" shortened to read_ex. Only the mode's first word
// is kept, and s:y appears for the file and printer rows, s:n for reg.
TEST(PermissionItems, TheCommandNamesTheObjectTypeTrusteePermissionAndMode) {
    testing_support::TestSetup t;
    t.Setup.Run.RunningAccount = L"PC\\admin";
    struct Case {
        const wchar_t *Kind, *Object, *AppliesTo, *Permission, *Mode, *Command;
    } cases[] = {
        {L"Folder", L"C:\\P", L"Users", L"FULL", L"GRANT (ADD TO)",
         L"-on \"C:\\P\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\""},
        {L"file/folder", L"C:\\P\\a.txt", L"everyone", L"Read & Execute", L"Set (Replace With)",
         L"-on \"C:\\P\\a.txt\" -ot file -actn ace -ace \"n:S-1-1-0;p:read_ex;m:set;s:y;w:dacl\""},
        {L"REG", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\P", L"Current User", L"LIST FOLDER", L"DENY",
         L"-on \"HKEY_LOCAL_MACHINE\\SOFTWARE\\P\" -ot reg -actn ace -ace "
         L"\"n:PC\\admin;p:list_folder;m:deny;s:n;w:dacl\""},
        {L"Registry", L"HKCU\\Software\\P", L"DOMAIN\\Group", L"Profile", L"revoke",
         L"-on \"HKCU\\Software\\P\" -ot reg -actn ace -ace \"n:DOMAIN\\Group;p:profile;m:revoke;s:n;w:dacl\""},
        // Words the engine does not know are passed on lower-cased, for the tool to judge.
        {L"Printer", L"P1", L"Guests", L"Print", L"Add",
         L"-on \"P1\" -ot printer -actn ace -ace "
         L"\"n:S-1-5-32-546;p:print;m:add;s:y;w:dacl\""},
        {L"File", L"C:\\P", L"S-1-5-21-1-2-3-1001", L"change", L"grant (add to)",
         L"-on \"C:\\P\" -ot file -actn ace -ace \"n:S-1-5-21-1-2-3-1001;p:change;m:grant;s:y;w:dacl\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysconfig::AclItemCommand(t.Setup, c.Kind, c.Object, c.AppliesTo, c.Permission, c.Mode), c.Command)
            << c.Kind;
}

// Codes 2–7, 11–13, 20, 22, 23 and 99 have their own wording, with 7 and 11 sharing one text. The
// other codes tried (1, 14, 21, 255) get the milder "Possible problem" line with the bare number.
TEST(PermissionItems, EveryToolExitCodeHasItsLogLine) {
    const std::pair<std::uint32_t, const wchar_t*> cases[] = {
        {2, L"2 (General Error)"},
        {3, L"3 (Parameters incorrect)"},
        {4, L"4 (Object could not be set)"},
        {5, L"5 (access is denied / call to GetNamedSecurityInfo failed)"},
        {6, L"6 (The SID for a trustee could not be found)"},
        {7, L"7 (permissions specified are invalid)"},
        {11, L"11 (permissions specified are invalid)"},
        {12, L"12 (privilege could not be enabled)"},
        {13, L"13 (privilege could not be disabled)"},
        {20, L"20 (registry path is incorrect)"},
        {22, L"22 (registry key could not be opened)"},
        {23, L"23 (enumeration of registry keys failed)"},
        {99, L"99 (access is denied)"},
    };
    for (const auto& [code, rest] : cases)
        EXPECT_EQ(sysconfig::AclToolErrorLine(code),
                  std::wstring(L"ERROR: Unable to modify security permissions - return error code: ") + rest);
    for (std::uint32_t code : {1u, 14u, 21u, 255u})
        EXPECT_EQ(
            sysconfig::AclToolErrorLine(code),
            L"ERROR: Possible problem modifying security permissions - return error code: " + std::to_wstring(code));
}

// Passive mode is used so the failure notice is shown to the user. The uninstaller path is set,
// but no file is written there in these tests.
struct PermissionsPhase : ::testing::Test {
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        setup.Run.ProgramFolder = t.Scratch / L"program";
        testing_support::MakeFolder(setup.Run.ProgramFolder);
        setup.Run.UninstallerFileName = L"Uninstall-P.exe";
        setup.Run.InstalledUninstallerPath = setup.Run.ProgramFolder + L"\\Uninstall-P.exe";
        setup.Run.Mode = run::DisplayMode::Passive;
    }
    // Users get full control of the program folder.
    definition::AclItem FolderItem() const {
        definition::AclItem item;
        item.Name = L"Folder";
        item.AppliesTo = L"Users";
        item.Permission = L"FULL";
        item.Mode = L"GRANT (ADD TO)";
        item.Object = setup.Run.ProgramFolder;
        return item;
    }
};

// Even a failed backup creates UninstData, records it as a created folder and lists its backup
// file for removal at uninstall.
TEST_F(PermissionsPhase, ABackupThatCannotBeMadeStopsItsChange) {
    // No tool in the temporary folder: the backup cannot run, so the change must not run either.
    const sysconfig::PermissionsBackup backup =
        sysconfig::BackUpPermissions(setup, L"-on \"C:\\P\" -ot file -actn ace -ace \"n:Users;p:full;w:dacl\"");
    EXPECT_TRUE(backup.Failed);
    EXPECT_TRUE(backup.RestoreCommand.empty());
    const std::wstring data = setup.Run.ProgramFolder + L"\\UninstData";
    EXPECT_TRUE(testing_support::PathExists(data));
    EXPECT_EQ(setup.Run.CreatedFolderList, Lines{data});
    EXPECT_EQ(setup.Items.UninstallRemoveLines, Lines{data + L"\\kwbaclrest1.dat"});

    // Objects that are neither files nor keys have nothing to back up; owner and group are saved when set.
    EXPECT_FALSE(sysconfig::BackUpPermissions(setup, L"-on \"Spooler\" -ot srv -actn ace").Failed);
    (void)sysconfig::BackUpPermissions(setup, L"-on \"C:\\P\" -ot file -actn setowner -rec cont_obj -ownr \"n:x\"");
    // The list command replaces the change's action, and the backup files are numbered 1 then 2.
    // The service object took no number and logged nothing. The setowner change saves DACL, SACL
    // and owner ("w:d,s,o") and keeps its -rec option, but drops -ownr.
    const std::wstring attempt =
        L" - Attempting to back up security permissions using these settings: -on \"C:\\P\" -ot file ";
    const std::wstring notRun = L" - ERROR: Could not find/run KWB-SetACL. No permissions have been changed.";
    EXPECT_EQ(
        testing_support::LoggedLines(setup),
        (Lines{attempt + L"-actn list -lst \"f:sddl;w:d\" -bckp \"" + data + L"\\kwbaclrest1.dat\"", notRun,
               attempt + L"-actn list -lst \"f:sddl;w:d,s,o\" -rec cont_obj -bckp \"" + data + L"\\kwbaclrest2.dat\"",
               notRun}));
}

// Two items produce a single error, and the item list is emptied so nothing is left to be carried
// out or undone. The notice is shown once.
TEST_F(PermissionsPhase, WithoutTheToolNothingIsChangedOrRecorded) {
    const definition::AclItem item = FolderItem();
    setup.Items.AclItems = {item, item};
    sysconfig::ApplyAclItems(setup);
    EXPECT_EQ(testing_support::LoggedLines(setup),
              (Lines{L" - BEGIN ACLITEM (Security Permissions) Processing",
                     L" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the KWB-SetACL.exe "
                     L"program to the temp folder.  Further ACLITEM processing suspended.",
                     L" - END ACLITEM (Security Permissions) Processing", L""}));
    EXPECT_TRUE(setup.Items.AclItems.empty());
    ASSERT_EQ(t.Ui.Shown.size(), 1u);
    EXPECT_EQ(t.Ui.Shown[0].Text.rfind(L"Notice: Be advised that there was a problem setting security permissions", 0),
              0u);

    // Very silent: the same, without the notice; and nothing at all without an uninstaller.
    testing_support::TestSetup quiet;
    // The run state is copied so the uninstaller path is present and only the display mode
    // differs.
    quiet.Setup.Run = setup.Run;
    quiet.Setup.Run.Mode = run::DisplayMode::VerySilent;
    quiet.Setup.Items.AclItems = {item};
    sysconfig::ApplyAclItems(quiet.Setup);
    EXPECT_TRUE(quiet.Ui.Shown.empty());
    // With no uninstaller path at all, ApplyAclItems leaves the item list untouched and logs
    // nothing.
    testing_support::TestSetup none;
    none.Setup.Items.AclItems = {item};
    sysconfig::ApplyAclItems(none.Setup);
    EXPECT_EQ(none.Setup.Items.AclItems.size(), 1u);
}

}  // namespace

// The tool the engine runs elevated must be the one the uninstaller wrote in this run: a file of that name that
// cannot be removed, or an uninstaller that reports failure, leaves the items undone; and the uninstaller is
// closed to users before it is started.
TEST_F(PermissionsPhase, OnlyAToolTheUninstallerWroteInThisRunIsUsed) {
    const std::wstring tool = setup.Run.TempFolder + L"\\KWB-SetACL.exe";
    testing_support::WriteFileBytes(setup.Run.InstalledUninstallerPath, "MZ uninstaller");
    // In the first case a stale copy held open cannot be removed, so the uninstaller is never
    // started. In the second the uninstaller runs and writes the tool but exits with 21, and the
    // items are still dropped.
    struct Case {
        const char* Name;
        bool StaleToolHeld;
        std::uint32_t UninstallerExit;
        bool Started;
    } cases[] = {{"a tool left by another run, held open", true, 0, false},
                 {"the uninstaller reports that it could not write the tool", false, 21, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing_support::FakeProcesses processes;
        processes.EndAtOnce = true;
        processes.ExitCodeOfStarted = c.UninstallerExit;
        // What the uninstaller leaves, whatever it reports.
        processes.OnStart = [&](const testing_support::FakeProcesses::Start&) {
            testing_support::WriteFileBytes(tool, "MZ tool");
        };
        platform::PlatformSwap<platform::Processes> processSwap{setup.Platform.processes, processes};
        testing_support::AppliedSecurity security;
        platform::PlatformSwap<platform::Security> securitySwap{setup.Platform.security, security};
        testing_support::WriteFileBytes(tool, "MZ stale");
        // Shared for reading only, so deleting the stale file fails while this handle is open.
        HANDLE held = c.StaleToolHeld
                          ? CreateFileW(tool.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                          : INVALID_HANDLE_VALUE;
        setup.Items.AclItems = {FolderItem()};
        sysconfig::ApplyAclItems(setup);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(processes.Starts.size(), c.Started ? 1u : 0u);
        EXPECT_TRUE(setup.Items.AclItems.empty()) << "no item is carried out";
        const auto lines = testing_support::LoggedLines(setup);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            L" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the "
                            L"KWB-SetACL.exe program to the temp folder.  Further ACLITEM processing suspended."),
                  lines.end());
        // The first security change applied is to the uninstaller file, made before it is started.
        if (c.Started) {
            ASSERT_FALSE(security.Applied.empty());
            EXPECT_EQ(security.Applied[0].first, setup.Run.InstalledUninstallerPath);
        }
        (void)DeleteFileW(tool.c_str());
        // A fresh log per case keeps the search for the error line limited to that case; the file
        // names differ by case.
        testing_support::OpenTestLog(setup,
                                     t.Scratch / (std::wstring(L"install-") + (c.Started ? L"b" : L"a") + L".log"));
    }
}
