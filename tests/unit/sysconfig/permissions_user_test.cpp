// Permission items on the logged-on user's own keys while an administrator installs for him: the real
// permissions tool (written out by the real uninstaller) runs from the user's temporary folder with his token,
// its backup moves to the program folder, and the restore is marked to be made in his name again. Wine has
// one user, so the user's token is a stand-in and a start with it is an ordinary start of the same line.
#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "dacl_reading.h"
#include "privilege_fakes.h"
#include "sysconfig/permissions.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::wstring>;
using testing_support::PathExists;

std::wstring BinFile(const std::wstring& name) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring path = module;
    return path.substr(0, path.find_last_of(L'\\')) + L"\\" + name;
}

// The key's DACL, and the mask of the first allowing entry for the SID in it (0 when there is none).
std::wstring DaclText(const std::wstring& name) { return testing_support::DaclText(name, SE_REGISTRY_KEY); }
DWORD AllowedMask(const std::wstring& name, const wchar_t* sidText) {
    return testing_support::FirstAllowedAce(name, SE_REGISTRY_KEY, sidText).Mask;
}

// A start with the user's token is recorded and made as an ordinary start of the same line.
class TokenStarts : public platform::Processes {
public:
    struct Start {
        void* Token;
        std::wstring Line;
        std::wstring Folder;
        bool Hide;
    };
    std::vector<Start> Starts;
    // Called once the started program has ended, with its line: what the user could do to its files then.
    std::function<void(const std::wstring&)> AfterEnd;
    platform::Status CreateWithToken(void* token, const std::wstring& commandLine, const std::wstring& folder,
                                     bool hide, platform::ProcessHandle& process) override {
        Starts.push_back({token, commandLine, folder, hide});
        const platform::Status started =
            CreateFromCommandLine(commandLine, folder, hide ? SW_HIDE : SW_SHOWNORMAL, process);
        if (started == 0 && AfterEnd) {
            WaitForSingleObject(process, 60000);
            AfterEnd(commandLine);
        }
        return started;
    }
};

// The uninstaller writes the tool into its temporary folder: the test's own, for as long as the test runs.
class TemporaryFolderOfChildren {
public:
    explicit TemporaryFolderOfChildren(const std::wstring& folder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[MAX_PATH * 2] = {};
            const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
            saved_.push_back({name, n ? std::optional<std::wstring>(value) : std::nullopt});
            SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~TemporaryFolderOfChildren() {
        for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }

private:
    std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

definition::AclItem Item(const std::wstring& kind, const std::wstring& object, const std::wstring& when = L"") {
    definition::AclItem item;
    item.Name = kind;
    item.When = when;
    item.AppliesTo = L"Users";
    item.Permission = L"FULL";
    item.Mode = L"GRANT (ADD TO)";
    item.Object = object;
    return item;
}

struct PermissionsAsUser : ::testing::Test {
    testing_support::FakeSecurity security;  // hands out the user's token; outlives the setup that holds it
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    TokenStarts processes;
    platform::PlatformSwap<platform::Processes> swap{setup.Platform.processes, processes};
    testing_support::ScratchRegistryKey key;
    std::wstring object = L"HKEY_CURRENT_USER\\" + key.Path();
    std::wstring apiName = L"CURRENT_USER\\" + key.Path();
    std::wstring userTemp = t.Scratch / L"bob temp";
    std::wstring data = t.Scratch / L"program\\UninstData";
    TemporaryFolderOfChildren childTemp{setup.Run.TempFolder};

    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        auto& run = setup.Run;
        run.ProgramFolder = t.Scratch / L"program";
        testing_support::MakeFolder(run.ProgramFolder);
        testing_support::MakeFolder(userTemp);
        run.UninstallerFileName = L"Uninstall-P.exe";
        run.InstalledUninstallerPath = run.ProgramFolder + L"\\Uninstall-P.exe";
        ASSERT_TRUE(CopyFileW(BinFile(L"KWBUninstaller.exe").c_str(), run.InstalledUninstallerPath.c_str(), FALSE));
        run.Mode = run::DisplayMode::VerySilent;
        security.AddAccount({L"PC\\bob", L"S-1-5-21-7-7-7-1001", t.Scratch / L"bob", {}});
        setup.Privilege.UserToken = security.TokenFor(L"PC\\bob");
        run.ImpersonationMode = true;
        run.LoggedOnUser = L"PC\\bob";
        run.UserTempFolder = userTemp + L"\\";
    }
    std::wstring Grant(const std::wstring& on, const wchar_t* type) const {
        return L"-on \"" + on + L"\" -ot " + type + L" -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\"";
    }
};

TEST_F(PermissionsAsUser, TheUsersKeyIsChangedInHisNameAndItsRestoreIsMarkedForHim) {
    const std::wstring before = DaclText(apiName);
    ASSERT_FALSE(before.empty());
    ASSERT_NE(AllowedMask(apiName, L"S-1-5-32-545"), static_cast<DWORD>(KEY_ALL_ACCESS));
    setup.Items.AclItems = {Item(L"Registry", object), Item(L"Folder", setup.Run.ProgramFolder),
                            Item(L"Reg", object, L"UNINSTALL")};
    sysconfig::ApplyAclItems(setup);

    const std::wstring change = Grant(object, L"reg");
    const std::wstring userBackup = userTemp + L"\\kwbaclrest1.dat";
    const std::wstring backup = data + L"\\kwbaclrest1.dat";
    const std::wstring attempt = L" - Attempting to back up security permissions using these settings: -on \"";
    EXPECT_EQ(testing_support::LoggedLines(setup),
              (Lines{L" - BEGIN ACLITEM (Security Permissions) Processing", L" - Performing as non-admin",
                     attempt + object + L"\" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp \"" + userBackup + L"\"",
                     L" - Success backing up security permissions",
                     L" - Attempting to modify security permissions with these settings: " + change,
                     L" - Performing as non-admin", L" - Success modifying security permissions",
                     attempt + setup.Run.ProgramFolder + L"\" -ot file -actn list -lst \"f:sddl;w:d\" -bckp \"" + data +
                         L"\\kwbaclrest2.dat\"",
                     L" - Success backing up security permissions",
                     L" - Attempting to modify security permissions with these settings: " +
                         Grant(setup.Run.ProgramFolder, L"file"),
                     L" - Success modifying security permissions", L" - END ACLITEM (Security Permissions) Processing",
                     L""}));

    // Only the key of the user's went through his token, from his folder, with its log there.
    const std::wstring tool = L"\"" + userTemp + L"\\KWB-SetACL.exe\" ";
    const std::wstring userLog = L" -log \"" + userTemp + L"\\KWB-SetACLoutput1.dat\"";
    ASSERT_EQ(processes.Starts.size(), 2u);
    EXPECT_EQ(processes.Starts[0].Line, tool + L"-on \"" + object +
                                            L"\" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp \"" + userBackup + L"\"" +
                                            userLog);
    EXPECT_EQ(processes.Starts[1].Line, tool + change + userLog);
    for (const auto& start : processes.Starts) {
        EXPECT_EQ(start.Folder, userTemp);
        EXPECT_TRUE(start.Hide);
        EXPECT_EQ(start.Token, setup.Privilege.UserToken.Get());
    }

    EXPECT_EQ(AllowedMask(apiName, L"S-1-5-32-545"), static_cast<DWORD>(KEY_ALL_ACCESS)) << DaclText(apiName);
    EXPECT_EQ(testing_support::Utf16Lines(testing_support::ReadFileBytes(backup)),
              Lines{L"\"" + object + L"\",reg,\"" + before + L"\""});
    // The copy stays in the user's folder until the run ends; the backup and the logs do not.
    EXPECT_TRUE(PathExists(userTemp + L"\\KWB-SetACL.exe"));
    for (const std::wstring& gone :
         {userBackup, userTemp + L"\\KWB-SetACLoutput1.dat", setup.Run.TempFolder + L"\\KWB-SetACLoutput1.dat",
          setup.Run.TempFolder + L"\\KWB-SetACLoutput2.dat"})
        EXPECT_FALSE(PathExists(gone)) << testing::PrintToString(gone);

    const auto& items = setup.Items.AclItems;
    EXPECT_EQ(items[0].When, L"RESTORE");
    EXPECT_EQ(items[0].CustomLine, L"<IMP>-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\"");
    EXPECT_EQ(items[1].CustomLine,
              L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + data + L"\\kwbaclrest2.dat\"");
    EXPECT_EQ(items[2].CustomLine, L"<IMP>" + change);

    // The uninstaller's turn: the marked restore runs in the user's name and puts the former DACL back.
    const sysconfig::RecordedPermissionLine restore = sysconfig::ReadRecordedPermissionLine(setup, items[0].CustomLine);
    ASSERT_TRUE(restore.AsUser);
    const sysconfig::PermissionsToolRun undone =
        sysconfig::RunPermissionsTool(setup, restore.Command, L"KWB-SetACLoutputU1.dat", true);
    EXPECT_TRUE(undone.Ran);
    EXPECT_EQ(undone.ExitCode, 0u);
    ASSERT_EQ(processes.Starts.size(), 3u);
    EXPECT_EQ(processes.Starts[2].Line,
              tool + restore.Command + L" -log \"" + userTemp + L"\\KWB-SetACLoutputU1.dat\"");
    EXPECT_EQ(DaclText(apiName), before);
}

// The tool cannot be put where the user can start it: the item is skipped, nothing is changed or recorded,
// with or without a backup first.
TEST_F(PermissionsAsUser, WithoutTheToolInTheUsersFolderTheItemIsSkipped) {
    setup.Run.UserTempFolder = t.Scratch / L"no such folder";
    const std::wstring before = DaclText(apiName);
    const std::wstring change = Grant(object, L"reg");
    const Lines skipped = {L" - Unable to work with non-admin folders/files for impersonation. Skipping item."};
    struct Case {
        bool NoAutoRestore;
        Lines Middle;
    } cases[] = {
        {false,
         {skipped[0], L" - Attempting to modify security permissions with these settings: " + change,
          L" - ERROR: The security permissions were not changed because their former permissions could not be "
          L"backed up."}},
        {true, {L" - Attempting to modify security permissions with these settings: " + change, skipped[0]}},
    };
    for (const Case& c : cases) {
        testing_support::OpenTestLog(setup, t.Scratch / (L"install" + std::to_wstring(c.NoAutoRestore) + L".log"));
        setup.Settings.AclNoAutoRestore = c.NoAutoRestore;
        setup.Items.AclItems = {Item(L"Registry", object)};
        sysconfig::ApplyAclItems(setup);
        Lines expected = {L" - BEGIN ACLITEM (Security Permissions) Processing"};
        expected.insert(expected.end(), c.Middle.begin(), c.Middle.end());
        expected.insert(expected.end(), {L" - END ACLITEM (Security Permissions) Processing", L""});
        EXPECT_EQ(testing_support::LoggedLines(setup), expected) << c.NoAutoRestore;
        EXPECT_TRUE(setup.Items.AclItems[0].When.empty()) << c.NoAutoRestore;
        EXPECT_TRUE(processes.Starts.empty());
        EXPECT_EQ(DaclText(apiName), before);
    }
}

// The user can change what his run wrote before the engine takes it: a backup that names any other object is
// not kept, and the item is not changed.
TEST_F(PermissionsAsUser, ABackupThatNamesAnotherObjectIsNotKeptAndTheItemNotChanged) {
    const std::wstring before = DaclText(apiName);
    processes.AfterEnd = [&](const std::wstring& line) {
        if (line.find(L"-actn list") == std::wstring::npos) return;
        const std::wstring written = userTemp + L"\\kwbaclrest1.dat";
        auto lines = testing_support::Utf16Lines(testing_support::ReadFileBytes(written));
        lines.push_back(L"\"HKEY_LOCAL_MACHINE\\Software\\Anything\",reg,\"D:(A;;KA;;;WD)\"");
        testing_support::WriteFileBytes(written, testing_support::Utf16FileBytes(lines));
    };
    setup.Items.AclItems = {Item(L"Registry", object)};
    sysconfig::ApplyAclItems(setup);
    const Lines log = testing_support::LoggedLines(setup);
    const Lines expected = {
        L" - ERROR: The backup of the security permissions names other objects than " + object,
        L" - Attempting to modify security permissions with these settings: " + Grant(object, L"reg"),
        L" - ERROR: The security permissions were not changed because their former permissions could not be "
        L"backed up.",
        L" - END ACLITEM (Security Permissions) Processing"};
    EXPECT_EQ(std::search(log.begin(), log.end(), expected.begin(), expected.end()) - log.begin(), 3)
        << testing::PrintToString(log);
    EXPECT_EQ(std::find(log.begin(), log.end(), L" - Success backing up security permissions"), log.end());
    EXPECT_EQ(processes.Starts.size(), 1u);
    EXPECT_EQ(DaclText(apiName), before);
    EXPECT_FALSE(PathExists(data + L"\\kwbaclrest1.dat"));
    EXPECT_TRUE(setup.Items.AclItems[0].When.empty());
}

// A restore recorded in the user's name that the uninstaller must make as itself may only put back the user's
// own keys.
TEST(PermissionsUserContext, AMarkedRestoreRunAsAnotherAccountMayOnlyPutBackTheUsersKeys) {
    testing_support::TestSetup t;
    struct Case {
        const char* Name;
        std::vector<std::wstring> Lines;  // the backup file
        bool Allowed;
    } cases[] = {
        {"user's keys", {L"\"HKEY_CURRENT_USER\\Software\\P\",reg,\"D:\"", L"\"hkcu\\Software\\Q\",reg,\"D:\""}, true},
        {"a machine key among them",
         {L"\"HKCU\\Software\\P\",reg,\"D:\"", L"\"HKEY_LOCAL_MACHINE\\Software\\P\",reg,\"D:\""},
         false},
        {"a file", {L"\"C:\\Windows\\System32\",file,\"D:\""}, false},
        {"a name that only begins like the hive", {L"\"HKEY_CURRENT_USERS\\P\",reg,\"D:\""}, false},
        {"the hive itself", {L"\"HKEY_CURRENT_USER\",reg,\"D:\""}, false},
        {"a line without its object", {L"HKCU\\Software\\P,reg,D:"}, false},
        {"an empty file", {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring backup = t.Scratch / (L"b" + std::to_wstring(++n) + L".dat");
        testing_support::WriteFileBytes(backup, testing_support::Utf16FileBytes(c.Lines));
        EXPECT_EQ(sysconfig::RestoreStaysInUsersHive(
                      t.Setup, L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\""),
                  c.Allowed)
            << c.Name;
    }
    EXPECT_FALSE(sysconfig::RestoreStaysInUsersHive(
        t.Setup, L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + (t.Scratch / L"none.dat") + L"\""));
    // A change left for uninstall time is the definition's own command, not a file the user wrote.
    EXPECT_TRUE(sysconfig::RestoreStaysInUsersHive(
        t.Setup, L"-on \"HKCU\\Software\\P\" -ot reg -actn ace -ace \"n:S-1-5-32-545;p:read;m:grant;s:y;w:dacl\""));
}

TEST(PermissionsUserContext, OnlyTheUsersOwnKeysWhileImpersonatingRunInHisName) {
    testing_support::FakeSecurity security;
    testing_support::TestSetup t;
    auto& run = t.Setup.Run;
    struct Case {
        const wchar_t* Command;
        bool Impersonating;
        const wchar_t* User;
        const wchar_t* UserTemp;
        bool AsUser;
    } cases[] = {
        {L"-on \"HKEY_CURRENT_USER\\Software\\P\" -ot reg", true, L"PC\\bob", L"C:\\T", true},
        {L"-on \"hkcu\\Software\\P\" -ot reg", true, L"PC\\bob", L"C:\\T", true},
        {L"-on \"HKEY_LOCAL_MACHINE\\Software\\P\" -ot reg", true, L"PC\\bob", L"C:\\T", false},
        {L"-on \"C:\\P\" -ot file", true, L"PC\\bob", L"C:\\T", false},
        {L"-on \"HKCU\\Software\\P\" -ot reg", false, L"PC\\bob", L"C:\\T", false},
        {L"-on \"HKCU\\Software\\P\" -ot reg", true, L"  ", L"C:\\T", false},
        {L"-on \"HKCU\\Software\\P\" -ot reg", true, L"PC\\bob", L" ", false},
    };
    for (const Case& c : cases) {
        run.ImpersonationMode = c.Impersonating;
        run.LoggedOnUser = c.User;
        run.UserTempFolder = c.UserTemp;
        EXPECT_EQ(sysconfig::RunsInUserContext(t.Setup, c.Command), c.AsUser) << testing::PrintToString(c.Command);
    }

    // A recorded line runs in the user's name only when it is marked and his token and folder are at hand.
    struct Recorded {
        const wchar_t* Text;
        bool WithToken;
        const wchar_t* UserTemp;
        const wchar_t* Command;
        bool Marked, AsUser;
    } recorded[] = {
        {L"<IMP>-on \"dummy entry\" -ot file", true, L"C:\\T", L"-on \"dummy entry\" -ot file", true, true},
        {L"  <imp> -on x", true, L"C:\\T", L"-on x", true, true},
        {L"<IMP>-on x", false, L"C:\\T", L"-on x", true, false},
        {L"<IMP>-on x", true, L"", L"-on x", true, false},
        {L"-on x <IMP>", true, L"C:\\T", L"-on x <IMP>", false, false},
    };
    for (const Recorded& r : recorded) {
        t.Setup.Privilege.UserToken = r.WithToken ? security.TokenFor(L"PC\\bob") : platform::OwnedToken();
        run.UserTempFolder = r.UserTemp;
        const sysconfig::RecordedPermissionLine line = sysconfig::ReadRecordedPermissionLine(t.Setup, r.Text);
        EXPECT_EQ(line.Command, r.Command) << testing::PrintToString(r.Text);
        EXPECT_EQ(line.Marked, r.Marked) << testing::PrintToString(r.Text);
        EXPECT_EQ(line.AsUser, r.AsUser) << testing::PrintToString(r.Text);
    }
    t.Setup.Privilege.UserToken = platform::OwnedToken();
}

}  // namespace
