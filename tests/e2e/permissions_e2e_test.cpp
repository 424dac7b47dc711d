// Permission items end to end: the real Setup.exe has its uninstaller write the permissions tool, backs up the
// permissions of an object, changes them through the tool, and records the restore; the product's uninstaller
// puts the former permissions back. Checked through the security API, before, between and after.
#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dacl_reading.h"
#include "harness.h"

using namespace e2e;

namespace {

// Registry path under HKEY_LOCAL_MACHINE for uninstall entries. Each product's entry is this path
// plus its name and " 1.0". AclProduct reads and deletes it through the 32-bit view
// (KEY_WOW64_32KEY), so both must use the same view.
const std::wstring kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Keeps ASCII characters as they are and turns every other character into '?', so L"Café" becomes
// "Caf?". It is used for failure messages and for the product definition, so names in the tests
// stay ASCII.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

std::string ResourceBytes(const std::wstring& module, WORD type, WORD id) {
    // Loading the module as a data file and image resource gives access to its resources without
    // running its code. A load failure returns an empty string, which the later Exists and Machine
    // checks then catch.
    HMODULE loaded = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!loaded) return {};
    std::string bytes;
    if (HRSRC found = FindResourceW(loaded, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type))) {
        HGLOBAL data = LoadResource(loaded, found);
        const char* start = data ? static_cast<const char*>(LockResource(data)) : nullptr;
        // The bytes are copied before FreeLibrary because the locked resource pointer is only
        // valid while the module stays loaded.
        if (start) bytes.assign(start, SizeofResource(loaded, found));
    }
    FreeLibrary(loaded);
    return bytes;
}

// Reads the machine field of a PE image: the DWORD at 0x3C gives the offset of the "PE\0\0"
// signature, and the WORD right after it is the COFF machine type. Anything too short or without
// the "MZ" and "PE" marks gives 0.
WORD Machine(const std::string& image) {
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return 0;
    DWORD header = *reinterpret_cast<const DWORD*>(image.data() + 0x3C);
    // The size check needs header + 6 bytes so that the four signature bytes and the two-byte
    // machine field both lie inside the image.
    if (image.size() < header + 6 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return *reinterpret_cast<const WORD*>(image.data() + header + 4);
}

using testing_support::DaclText;

// The mask of the first allowing entry for the SID in the object's DACL; 0 when there is none.
DWORD AllowedMask(const std::wstring& name, SE_OBJECT_TYPE type, const wchar_t* sidText) {
    // FirstAllowedAce comes from dacl_reading.h; this wrapper only takes its Mask field.
    return testing_support::FirstAllowedAce(name, type, sidText).Mask;
}

// Matches whole lines exactly, so a log line with extra text around it does not count.
bool Holds(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Builds a readable dump of a log or definition, one line each, to attach to a failed expectation.
std::string Joined(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const auto& line : lines) text += Narrow(line) + "\n";
    return text;
}

// The uninstaller's helper holds the named mutex "KWBUNINSTALL" while it works. Opening it with
// SYNCHRONIZE only checks that it exists, and the handle is closed at once so the test never keeps
// the mutex alive itself.
bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// A product whose definition holds the given sections, with one file.
struct AclProduct : Distribution {
    std::wstring Name;
    AclProduct(const std::wstring& name, const std::vector<std::wstring>& sections) : Name(name) {
        std::wstring text = L"<PROGRAMINFO>\r\nNAME:" + name +
                            L"\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n"
                            L"files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt\r\n</INSTALL>\r\n";
        for (const auto& line : sections) text += line + L"\r\n";
        // Narrow is applied to the whole text, so any non-ASCII character in a name or section is
        // written as '?'.
        WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF" + Narrow(text));
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
    }
    // Deletes the uninstall entry even when the uninstall failed, so a later run of the same test
    // does not find a stale entry under the same name.
    ~AclProduct() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + Name + L" 1.0").c_str(), KEY_WOW64_32KEY, 0); }
    // The install log lies in the program folder, while the uninstall log is read from the
    // temporary folder that Uninstall passes in through the environment.
    std::vector<std::wstring> InstallLog() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    std::vector<std::wstring> UninstallLog() const { return ReadLogLines(TempPath(L"KWBUninstallLog.txt")); }
    // Runs the uninstaller as the system's program list does, unattended, and waits for its helper.
    RunResult Uninstall() const {
        // Reads UninstallString from the product's uninstall entry. If the entry or value is
        // missing, command stays empty and so does the program path.
        std::wstring command;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + Name + L" 1.0").c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                          &key) == ERROR_SUCCESS) {
            wchar_t value[2048];
            DWORD size = sizeof value;
            if (RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS)
                command = value;
            RegCloseKey(key);
        }
        const size_t exe = command.find(L".exe");
        const std::wstring program = command.substr(0, exe == std::wstring::npos ? 0 : exe + 4);
        // The uninstaller runs with the distribution's temporary folder as its TEMP, which is
        // where UninstallLog and the permissions tool are looked for.
        const std::wstring environment = EnvironmentWithTemp(TempFolder());
        RunResult run =
            RunProgram(program, command + L" /AUTO", {}, 60000, environment.c_str(), Folder().c_str(), true);
        // RunProgram's return does not end the work: this polls every 100 ms, up to 300 times
        // (about 30 seconds), until the helper's mutex is gone. Only then are the log and the
        // folders checked.
        for (int waited = 0; UninstallMutexExists() && waited < 300; ++waited) Sleep(100);
        return run;
    }
};

// A key of the current user's that the test makes before the install and removes at the end.
struct OwnKey {
    // The process id in the key name keeps tests running at the same time from sharing one key.
    std::wstring Path = L"Software\\KWB E2E Permissions " + std::to_wstring(GetCurrentProcessId());
    OwnKey() {
        HKEY key = nullptr;
        // Created before the product is installed, so the test can capture the key's DACL as it
        // was before any change.
        RegCreateKeyExW(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (key) RegCloseKey(key);
    }
    // RegDeleteTreeW also removes subkeys, so the key goes away however the test ended.
    ~OwnKey() { RegDeleteTreeW(HKEY_CURRENT_USER, Path.c_str()); }
    // Object is the name written into the product definition (HKEY_CURRENT_USER\...). ApiName is
    // the CURRENT_USER\... form that the SE_REGISTRY_KEY security calls take.
    std::wstring Object() const { return L"HKEY_CURRENT_USER\\" + Path; }
    std::wstring ApiName() const { return L"CURRENT_USER\\" + Path; }
};

}  // namespace

// Extracts the uninstaller from Setup.exe's resource 5 of type 10 and runs it with /GETSETACL. The
// tool must appear in the temporary folder with the same machine type as Setup.exe.
TEST(PermissionsTool, TheUninstallerWritesItIntoTheTemporaryFolderOnRequest) {
    Distribution dist;
    const std::wstring uninstaller = dist.Path(L"Uninstall-Copy.exe");
    WriteFileBytes(uninstaller, ResourceBytes(dist.Path(L"Setup.exe"), 10, 5));
    const std::wstring environment = EnvironmentWithTemp(dist.TempFolder());
    RunResult run = RunProgram(uninstaller, L"\"" + uninstaller + L"\" /GETSETACL", {}, 30000, environment.c_str());
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    // Boxes must be empty: the request has to finish without showing any message box.
    EXPECT_TRUE(run.Boxes.empty());
    const std::wstring tool = dist.TempPath(L"KWB-SetACL.exe");
    ASSERT_TRUE(Exists(tool));
    // Comparing the machine fields rejects a tool built for a different architecture than the
    // setup program.
    EXPECT_EQ(Machine(ReadBytes(tool)), Machine(ReadBytes(dist.Path(L"Setup.exe"))));

    // The tool itself: a command it cannot read ends with 3 and says why in its log.
    const std::wstring log = dist.TempPath(L"out.dat");
    // An unknown -ot value must give exit code 3, and the UTF-16 log must hold the reason followed
    // by the final code line.
    RunResult refused = RunProgram(tool, L"\"" + tool + L"\" -on x -ot nothing -log \"" + log + L"\"", {}, 30000);
    EXPECT_EQ(refused.ExitCode, 3u);
    EXPECT_EQ(ReadUtf16Lines(log),
              (std::vector<std::wstring>{L"ERROR: unknown object type: nothing", L"Finished with error code 3"}));
}

// Walks one registry item through its whole life: back up, change, record, and restore at
// uninstall. At each stage the DACL is read directly through the security API.
TEST(UninstallerPermissions, ARegistryItemIsBackedUpChangedAndPutBackByTheUninstaller) {
    OwnKey key;
    const std::wstring before = DaclText(key.ApiName(), SE_REGISTRY_KEY);
    ASSERT_FALSE(before.empty());
    // Precondition: the Users group (S-1-5-32-545) must not already have full access. Otherwise
    // the check after install would pass even if no change was made.
    ASSERT_NE(AllowedMask(key.ApiName(), SE_REGISTRY_KEY, L"S-1-5-32-545"), static_cast<DWORD>(KEY_ALL_ACCESS));
    AclProduct dist(L"E2E Permissions",
                    {L"<MISCELLANEOUS>", L"ACLITEM:Registry", L"ACLAPPLIESTO:Users", L"ACLMODE:GRANT (ADD TO)",
                     L"ACLPERMISSION:FULL", L"ACLOBJECT:" + key.Object(), L"/ACLITEM", L"</MISCELLANEOUS>"});
    ASSERT_EQ(dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"").ExitCode, 0u);

    const std::wstring backup = dist.ProgramPath(L"UninstData\\kwbaclrest1.dat");
    // The expected tool command for GRANT and FULL on the Users group. The backup step before it
    // lists the DACL as SDDL into kwbaclrest1.dat.
    const std::wstring change =
        L"-on \"" + key.Object() + L"\" -ot reg -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\"";
    // The restore command names a placeholder object; the object to restore is taken from the
    // backup file given with -bckp.
    const std::wstring restore = L"-on \"dummy entry\" -ot file -actn restore -bckp \"" + backup + L"\"";
    const auto log = dist.InstallLog();
    const std::vector<std::wstring> phase = {
        L" - BEGIN ACLITEM (Security Permissions) Processing",
        L" - Attempting to back up security permissions using these settings: -on \"" + key.Object() +
            L"\" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp \"" + backup + L"\"",
        L" - Success backing up security permissions",
        L" - Attempting to modify security permissions with these settings: " + change,
        L" - Success modifying security permissions",
        L" - END ACLITEM (Security Permissions) Processing",
    };
    // std::search requires the six phase lines to appear consecutively and in this order, not just
    // somewhere in the log.
    auto at = std::search(log.begin(), log.end(), phase.begin(), phase.end());
    EXPECT_NE(at, log.end()) << Joined(log);

    // The entry is there, read through the security API; the backup holds the former DACL.
    EXPECT_EQ(AllowedMask(key.ApiName(), SE_REGISTRY_KEY, L"S-1-5-32-545"), static_cast<DWORD>(KEY_ALL_ACCESS));
    // The backup holds exactly one line: the quoted object, its type reg, and the quoted DACL text
    // from before the install.
    EXPECT_EQ(ReadUtf16Lines(backup), std::vector<std::wstring>{L"\"" + key.Object() + L"\",reg,\"" + before + L"\""});
    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    // KWBun.dat must hold the restore command, the backup file and the UninstData folder, so the
    // uninstaller can restore and then remove both.
    EXPECT_TRUE(Holds(definition, L"ACLCUSTOMLINE:" + restore)) << Joined(definition);
    EXPECT_TRUE(Holds(definition, backup)) << Joined(definition);
    EXPECT_TRUE(Holds(definition, dist.ProgramPath(L"UninstData"))) << Joined(definition);
    // The tool's output file in the temporary folder must not be left behind after install.
    EXPECT_FALSE(Exists(dist.TempPath(L"KWB-SetACLoutput1.dat")));

    RunResult run = dist.Uninstall();
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u) << Joined(dist.UninstallLog());
    const auto removal = dist.UninstallLog();
    EXPECT_TRUE(Holds(removal, L" - PERMISSIONS: " + restore)) << Joined(removal);
    EXPECT_TRUE(Holds(removal, L" - PERMISSIONS SUCCESSFUL")) << Joined(removal);
    // Restoring must give back exactly the DACL text captured before the install, not just remove
    // the Users entry.
    EXPECT_EQ(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
    // The uninstaller must also remove the permissions tool it wrote into the temporary folder.
    EXPECT_FALSE(Exists(dist.TempPath(L"KWB-SetACL.exe")));
}

// The Folder item runs at install. The Reg item with ACLWHEN:UNINSTALL is only recorded and runs
// when the product is uninstalled. Guests appears in its command as S-1-5-32-546.
TEST(UninstallerPermissions, AFolderItemAndAnUninstallTimeItemRunTheirCommands) {
    OwnKey key;
    const std::wstring before = DaclText(key.ApiName(), SE_REGISTRY_KEY);
    AclProduct dist(L"E2E Permissions Folder",
                    {L"<MISCELLANEOUS>", L"ACLITEM:Folder", L"ACLAPPLIESTO:Users", L"ACLMODE:GRANT (ADD TO)",
                     L"ACLPERMISSION:FULL", L"ACLOBJECT:<PROGRAMFOLDER>", L"/ACLITEM", L"ACLITEM:Reg",
                     L"ACLWHEN:UNINSTALL", L"ACLAPPLIESTO:Guests", L"ACLMODE:GRANT (ADD TO)", L"ACLPERMISSION:READ",
                     L"ACLOBJECT:" + key.Object(), L"/ACLITEM", L"</MISCELLANEOUS>"});
    ASSERT_EQ(dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"").ExitCode, 0u);
    const std::wstring folderChange =
        L"-on \"" + dist.ProgramFolder() + L"\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\"";
    const std::wstring uninstallChange =
        L"-on \"" + key.Object() + L"\" -ot reg -actn ace -ace \"n:S-1-5-32-546;p:read;m:grant;s:y;w:dacl\"";
    const auto log = dist.InstallLog();
    EXPECT_TRUE(Holds(log, L" - Attempting to modify security permissions with these settings: " + folderChange))
        << Joined(log);
    EXPECT_TRUE(Holds(log, L" - Success modifying security permissions")) << Joined(log);
    // The uninstall-time item runs nothing now.
    EXPECT_EQ(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    // kwbaclrest1.dat belongs to the folder item, which is the only item backed up at install.
    const std::wstring restoreLine = L"ACLCUSTOMLINE:-on \"dummy entry\" -ot file -actn restore -bckp \"" +
                                     dist.ProgramPath(L"UninstData\\kwbaclrest1.dat") + L"\"";
    auto restoreAt = std::find(definition.begin(), definition.end(), restoreLine);
    auto uninstallAt = std::find(definition.begin(), definition.end(), L"ACLCUSTOMLINE:" + uninstallChange);
    ASSERT_NE(restoreAt, definition.end()) << Joined(definition);
    ASSERT_NE(uninstallAt, definition.end()) << Joined(definition);
    // The iterators come from the same vector, so this requires the folder's restore line to come
    // before the uninstall-time change in KWBun.dat.
    EXPECT_LT(restoreAt, uninstallAt);

    RunResult run = dist.Uninstall();
    EXPECT_EQ(run.ExitCode, 0u) << Joined(dist.UninstallLog());
    const auto removal = dist.UninstallLog();
    EXPECT_TRUE(Holds(removal, L" - PERMISSIONS: " + uninstallChange)) << Joined(removal);
    // After uninstall Guests has KEY_READ on the key. The uninstall-time change has no backup of
    // its own, so the DACL stays different from before.
    EXPECT_EQ(AllowedMask(key.ApiName(), SE_REGISTRY_KEY, L"S-1-5-32-546"), static_cast<DWORD>(KEY_READ))
        << DaclText(key.ApiName(), SE_REGISTRY_KEY);
    EXPECT_NE(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

// Wine's Local Security Authority accepts changes without keeping them, and its policy refresh exists only as a
// stub that ends a process calling it through an import: the install and the uninstall go through both.
TEST(UninstallerRights, AGrantedRightIsRecordedReversedAndTakenBackByTheUninstaller) {
    // The first item's right is written in lower case and the log shows it as SeServiceLogonRight.
    // The second item is marked <NOUNINSTALL>.
    AclProduct dist(L"E2E Rights",
                    {L"<MISCELLANEOUS>", L"MODIFYRIGHTS:Users<TYPE>ADD<RIGHT>seservicelogonright",
                     L"MODIFYRIGHTS:Everyone<TYPE>ADD<RIGHT>SeBatchLogonRight<NOUNINSTALL>", L"</MISCELLANEOUS>"});
    ASSERT_EQ(dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"").ExitCode, 0u);
    const auto log = dist.InstallLog();
    const std::vector<std::wstring> phase = {
        L" - BEGIN ModifyRights (Privileges) Processing",
        L" - ModifyRights: Add right SeServiceLogonRight for Users",
        L" - Success adding right",
        L" - ModifyRights: Add right SeBatchLogonRight for Everyone",
        L" - Success adding right",
        L" - At least one success, so refreshing policy for both the computer and the user",
        L" - END ModifyRights (Privileges) Processing",
    };
    // The refresh line needs at least one success; both adds succeed here.
    EXPECT_NE(std::search(log.begin(), log.end(), phase.begin(), phase.end()), log.end()) << Joined(log);
    std::vector<std::wstring> rights;
    for (const auto& line : ReadTextLines(dist.ProgramPath(L"KWBun.dat")))
        if (line.rfind(L"MODIFYRIGHTS:", 0) == 0) rights.push_back(line);
    // Only the Users right is recorded, as a REMOVE with the group written as S-1-5-32-545. The
    // <NOUNINSTALL> item leaves no line.
    EXPECT_EQ(rights, std::vector<std::wstring>{L"MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeServiceLogonRight"});

    RunResult run = dist.Uninstall();
    EXPECT_EQ(run.ExitCode, 0u) << Joined(dist.UninstallLog());
    const auto removal = dist.UninstallLog();
    // The uninstaller reverses the recorded right using the SID text, not the group name.
    EXPECT_TRUE(Holds(removal, L" - Remove right SeServiceLogonRight for S-1-5-32-545: done")) << Joined(removal);
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

// Items that cannot be carried out: a missing path and an unknown registry root cannot be backed up, so their
// change is not tried; an unknown permission word is refused by the tool. Nothing of them is recorded, and
// the install still ends well.
TEST(UninstallerPermissions, ItemsThatCannotBeCarriedOutAreLoggedAndLeaveNothingToRestore) {
    // Three items: a file that does not exist, a permission word EVERYTHING, and an unknown root
    // with an unknown group. The install must still exit with 0 and show no message box.
    AclProduct dist(L"E2E Permissions Refused", {L"<MISCELLANEOUS>",
                                                 L"ACLITEM:File",
                                                 L"ACLAPPLIESTO:Users",
                                                 L"ACLMODE:GRANT (ADD TO)",
                                                 L"ACLPERMISSION:FULL",
                                                 L"ACLOBJECT:<PROGRAMFOLDER>\\missing.txt",
                                                 L"/ACLITEM",
                                                 L"ACLITEM:Folder",
                                                 L"ACLAPPLIESTO:Users",
                                                 L"ACLMODE:GRANT (ADD TO)",
                                                 L"ACLPERMISSION:EVERYTHING",
                                                 L"ACLOBJECT:<PROGRAMFOLDER>",
                                                 L"/ACLITEM",
                                                 L"ACLITEM:Registry",
                                                 L"ACLAPPLIESTO:NoSuchGroupHere",
                                                 L"ACLMODE:GRANT (ADD TO)",
                                                 L"ACLPERMISSION:READ",
                                                 L"ACLOBJECT:HKEY_NOWHERE\\Software",
                                                 L"/ACLITEM",
                                                 L"</MISCELLANEOUS>"});
    RunResult run = dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"");
    ASSERT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    const auto log = dist.InstallLog();
    const std::wstring data = dist.ProgramPath(L"UninstData");
    // Backup files are numbered in item order, 1 to 3, even when a backup fails. The expected
    // error codes 5, 7 and 20 are the ones this log shows for these three cases.
    const std::vector<std::wstring> phase = {
        L" - BEGIN ACLITEM (Security Permissions) Processing",
        L" - Attempting to back up security permissions using these settings: -on \"" +
            dist.ProgramPath(L"missing.txt") + L"\" -ot file -actn list -lst \"f:sddl;w:d\" -bckp \"" + data +
            L"\\kwbaclrest1.dat\"",
        L" - Failure or possible failure backing up security permissions - return error code: 5",
        L" - Attempting to modify security permissions with these settings: -on \"" + dist.ProgramPath(L"missing.txt") +
            L"\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:full;m:grant;s:y;w:dacl\"",
        L" - ERROR: The security permissions were not changed because their former permissions could not be backed "
        L"up.",
        L" - Attempting to back up security permissions using these settings: -on \"" + dist.ProgramFolder() +
            L"\" -ot file -actn list -lst \"f:sddl;w:d\" -bckp \"" + data + L"\\kwbaclrest2.dat\"",
        L" - Success backing up security permissions",
        L" - Attempting to modify security permissions with these settings: -on \"" + dist.ProgramFolder() +
            L"\" -ot file -actn ace -ace \"n:S-1-5-32-545;p:everything;m:grant;s:y;w:dacl\"",
        L" - ERROR: Unable to modify security permissions - return error code: 7 (permissions specified are invalid)",
        L" - Attempting to back up security permissions using these settings: -on \"HKEY_NOWHERE\\Software\" -ot reg "
        L"-actn list -lst \"f:sddl;w:d\" -bckp \"" +
            data + L"\\kwbaclrest3.dat\"",
        L" - Failure or possible failure backing up security permissions - return error code: 20",
        L" - Attempting to modify security permissions with these settings: -on \"HKEY_NOWHERE\\Software\" -ot reg "
        L"-actn ace -ace \"n:NoSuchGroupHere;p:read;m:grant;s:n;w:dacl\"",
        L" - ERROR: The security permissions were not changed because their former permissions could not be backed "
        L"up.",
        L" - END ACLITEM (Security Permissions) Processing",
    };
    EXPECT_NE(std::search(log.begin(), log.end(), phase.begin(), phase.end()), log.end()) << Joined(log);
    // No item was carried out, so KWBun.dat must contain no line starting with ACLCUSTOMLINE:.
    for (const auto& line : ReadTextLines(dist.ProgramPath(L"KWBun.dat")))
        EXPECT_NE(line.rfind(L"ACLCUSTOMLINE:", 0), 0u) << Narrow(line);
    // A failed backup leaves no file under its number.
    EXPECT_FALSE(Exists(data + L"\\kwbaclrest1.dat"));

    EXPECT_EQ(dist.Uninstall().ExitCode, 0u) << Joined(dist.UninstallLog());
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

// A restore recorded in the logged-on user's name (an administrator's install for him) is marked; when the
// uninstaller runs as that user himself, as Wine's one user does, it makes the restore in its own name.
TEST(UninstallerPermissions, ARestoreMarkedForTheLoggedOnUserIsMadeByTheUninstallerRunningAsHim) {
    // Rewrites the recorded restore line with an <IMP> mark, then checks that the uninstaller
    // still runs it and restores the original DACL.
    OwnKey key;
    const std::wstring before = DaclText(key.ApiName(), SE_REGISTRY_KEY);
    ASSERT_FALSE(before.empty());
    AclProduct dist(L"E2E Permissions Marked",
                    {L"<MISCELLANEOUS>", L"ACLITEM:Registry", L"ACLAPPLIESTO:Users", L"ACLMODE:GRANT (ADD TO)",
                     L"ACLPERMISSION:FULL", L"ACLOBJECT:" + key.Object(), L"/ACLITEM", L"</MISCELLANEOUS>"});
    ASSERT_EQ(dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"").ExitCode, 0u);
    ASSERT_EQ(AllowedMask(key.ApiName(), SE_REGISTRY_KEY, L"S-1-5-32-545"), static_cast<DWORD>(KEY_ALL_ACCESS));

    // The record as an install in the user's name leaves it, in the file's own encoding.
    const std::wstring definitionPath = dist.ProgramPath(L"KWBun.dat");
    const std::wstring restore = L"-on \"dummy entry\" -ot file -actn restore -bckp \"" +
                                 dist.ProgramPath(L"UninstData\\kwbaclrest1.dat") + L"\"";
    const std::vector<std::wstring> recorded = ReadTextLines(definitionPath);
    ASSERT_TRUE(Holds(recorded, L"ACLCUSTOMLINE:" + restore)) << Joined(recorded);
    std::string bytes = ReadBytes(definitionPath);
    // Replaces only the first match of word and reports whether it found one. It edits the bytes
    // variable captured by reference.
    auto mark = [&](const std::string& word, const std::string& marked) {
        const size_t at = bytes.find(word);
        if (at == std::string::npos) return false;
        bytes.replace(at, word.size(), marked);
        return true;
    };
    // Puts a zero byte after each character, giving the little-endian UTF-16 form of ASCII text.
    // The definition file can then be matched whether it is stored in single-byte or UTF-16 text.
    auto wide = [](const std::string& text) {
        std::string out;
        for (char c : text) out += std::string{c, '\0'};
        return out;
    };
    const std::string word = "ACLCUSTOMLINE:-on";
    const std::string marked = "ACLCUSTOMLINE:<IMP>-on";
    // Tries the single-byte form first; the UTF-16 form is only tried if that finds nothing. The
    // assertion stops the test if neither form is present.
    ASSERT_TRUE(mark(word, marked) || mark(wide(word), wide(marked)));
    // The file's attributes are saved and set to normal so the write cannot be blocked by them,
    // then put back so the uninstaller sees the file as it was.
    const DWORD attributes = GetFileAttributesW(definitionPath.c_str());
    SetFileAttributesW(definitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteFileBytes(definitionPath, bytes);
    SetFileAttributesW(definitionPath.c_str(), attributes);
    // Reading the file back through ReadTextLines checks that the edit kept its encoding readable.
    ASSERT_TRUE(Holds(ReadTextLines(definitionPath), L"ACLCUSTOMLINE:<IMP>" + restore));

    RunResult run = dist.Uninstall();
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u) << Joined(dist.UninstallLog());
    const auto removal = dist.UninstallLog();
    const std::vector<std::wstring> restored = {L" - PERMISSIONS: " + restore, L" - PERMISSIONS SUCCESSFUL"};
    EXPECT_NE(std::search(removal.begin(), removal.end(), restored.begin(), restored.end()), removal.end())
        << Joined(removal);
    EXPECT_EQ(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

// Items on a key that exists but cannot be carried out: an account that does not resolve, a SID text that does
// not parse, an unknown mode word, a whole hive as the object and an unknown object type. Each is logged with
// its code; none changes the key or leaves a restore behind, and the backups made go with the uninstall.
TEST(UninstallerPermissions, TrusteesModesRootsAndTypesThatCannotBeUsedChangeNothingAndRecordNothing) {
    // Five items, each of which fails at the change step or the backup step, checked against one
    // key whose DACL must never move.
    OwnKey key;
    const std::wstring before = DaclText(key.ApiName(), SE_REGISTRY_KEY);
    ASSERT_FALSE(before.empty());
    // Builds the six lines of one item with READ as the permission. Only the kind, trustee, mode
    // and object vary between items.
    auto item = [](const std::wstring& kind, const std::wstring& trustee, const std::wstring& mode,
                   const std::wstring& object) {
        return std::vector<std::wstring>{L"ACLITEM:" + kind,    L"ACLAPPLIESTO:" + trustee, L"ACLMODE:" + mode,
                                         L"ACLPERMISSION:READ", L"ACLOBJECT:" + object,     L"/ACLITEM"};
    };
    std::vector<std::wstring> sections = {L"<MISCELLANEOUS>"};
    for (const auto& lines : {item(L"Registry", L"NoSuchGroupHere", L"GRANT (ADD TO)", key.Object()),
                              item(L"Registry", L"S-1-5-xyz", L"GRANT (ADD TO)", key.Object()),
                              item(L"Registry", L"Users", L"BORROW", key.Object()),
                              item(L"Registry", L"Users", L"GRANT (ADD TO)", L"HKEY_CURRENT_USER"),
                              item(L"Printer", L"Users", L"GRANT (ADD TO)", L"<PROGRAMFOLDER>")})
        sections.insert(sections.end(), lines.begin(), lines.end());
    sections.push_back(L"</MISCELLANEOUS>");
    AclProduct dist(L"E2E Permissions Unusable", sections);
    RunResult run = dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"");
    ASSERT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());

    const std::wstring data = dist.ProgramPath(L"UninstData");
    // Expected backup line for a registry object; n is the item's number in the backup file names.
    auto backup = [&](const std::wstring& object, int n) {
        return L" - Attempting to back up security permissions using these settings: -on \"" + object +
               L"\" -ot reg -actn list -lst \"f:sddl;w:d\" -bckp \"" + data + L"\\kwbaclrest" + std::to_wstring(n) +
               L".dat\"";
    };
    // Expected change line. The ace text comes without ";w:dacl", which is appended here.
    auto change = [](const std::wstring& object, const wchar_t* type, const std::wstring& ace) {
        return L" - Attempting to modify security permissions with these settings: -on \"" + object + L"\" -ot " +
               type + L" -actn ace -ace \"" + ace + L";w:dacl\"";
    };
    const std::wstring backedUp = L" - Success backing up security permissions";
    const std::wstring unusable = L" - ERROR: Unable to modify security permissions - return error code: ";
    // The first three items are backed up and then fail the change with codes 6, 6 and 3. The
    // whole hive fails its backup with 20, so its change is not made. The Printer item has no
    // backup line, and its change fails with code 3.
    const std::vector<std::wstring> phase = {
        L" - BEGIN ACLITEM (Security Permissions) Processing",
        backup(key.Object(), 1),
        backedUp,
        change(key.Object(), L"reg", L"n:NoSuchGroupHere;p:read;m:grant;s:n"),
        unusable + L"6 (The SID for a trustee could not be found)",
        backup(key.Object(), 2),
        backedUp,
        change(key.Object(), L"reg", L"n:S-1-5-xyz;p:read;m:grant;s:y"),
        unusable + L"6 (The SID for a trustee could not be found)",
        backup(key.Object(), 3),
        backedUp,
        change(key.Object(), L"reg", L"n:S-1-5-32-545;p:read;m:borrow;s:y"),
        unusable + L"3 (Parameters incorrect)",
        backup(L"HKEY_CURRENT_USER", 4),
        L" - Failure or possible failure backing up security permissions - return error code: 20",
        change(L"HKEY_CURRENT_USER", L"reg", L"n:S-1-5-32-545;p:read;m:grant;s:y"),
        L" - ERROR: The security permissions were not changed because their former permissions could not be backed "
        L"up.",
        change(dist.ProgramFolder(), L"printer", L"n:S-1-5-32-545;p:read;m:grant;s:y"),
        unusable + L"3 (Parameters incorrect)",
        L" - END ACLITEM (Security Permissions) Processing",
    };
    const auto log = dist.InstallLog();
    EXPECT_NE(std::search(log.begin(), log.end(), phase.begin(), phase.end()), log.end()) << Joined(log);
    EXPECT_EQ(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
    const auto definition = ReadTextLines(dist.ProgramPath(L"KWBun.dat"));
    for (const auto& line : definition) EXPECT_NE(line.rfind(L"ACLCUSTOMLINE:", 0), 0u) << Narrow(line);
    // The three successful backups remain as files and are listed in KWBun.dat, so the uninstaller
    // can remove them with the program folder.
    for (int n = 1; n <= 3; ++n) {
        const std::wstring made = data + L"\\kwbaclrest" + std::to_wstring(n) + L".dat";
        EXPECT_TRUE(Exists(made)) << Narrow(made);
        EXPECT_TRUE(Holds(definition, made)) << Joined(definition);
    }

    EXPECT_EQ(dist.Uninstall().ExitCode, 0u) << Joined(dist.UninstallLog());
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
    // Uninstalling must not touch the key either, since nothing was recorded to restore.
    EXPECT_EQ(DaclText(key.ApiName(), SE_REGISTRY_KEY), before);
}

// Rights items that cannot be carried out: an account that does not resolve, SID texts that do not parse or
// name no account, a right that does not exist. What Wine's Local Security Authority answers decides the line;
// a change it refuses is never recorded, and a change it accepts is recorded reversed.
TEST(UninstallerRights, AccountsAndRightsThatCannotBeUsedAreLoggedAndOnlyAcceptedChangesRecorded) {
    // Four rights items that cannot be carried out as given. The expected lines reflect what
    // Wine's Local Security Authority answers for each one.
    AclProduct dist(L"E2E Rights Unusable",
                    {L"<MISCELLANEOUS>", L"MODIFYRIGHTS:NoSuchAccountHere<TYPE>ADD<RIGHT>SeServiceLogonRight",
                     L"MODIFYRIGHTS:S-1-5-xyz<TYPE>ADD<RIGHT>SeServiceLogonRight",
                     L"MODIFYRIGHTS:S-1-5-21-9-9-9-500<TYPE>REMOVE<RIGHT>SeDebugPrivilege",
                     L"MODIFYRIGHTS:Users<TYPE>ADD<RIGHT>SeNoSuchRight", L"</MISCELLANEOUS>"});
    RunResult run = dist.Run(L"/VERYSILENT /D=\"" + dist.ProgramFolder() + L"\"");
    ASSERT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());
    // Logged when the tool cannot find out which accounts already hold a right; the change is then
    // skipped. The expected log shows this for the SID text that does not parse and for the SID
    // that names no account.
    const std::wstring unchecked =
        L" - ERROR: An error occurred checking to see what users/groups have this right, therefore for the "
        L"protection of the user/group, the modification will not be made.";
    const std::vector<std::wstring> phase = {
        L" - BEGIN ModifyRights (Privileges) Processing",
        L" - ModifyRights: Add right SeServiceLogonRight for NoSuchAccountHere",
        L" - ERROR: Failure adding right",
        L" - ModifyRights: Add right SeServiceLogonRight for S-1-5-xyz",
        unchecked,
        L" - ModifyRights: Remove right SeDebugPrivilege for S-1-5-21-9-9-9-500",
        unchecked,
        L" - ModifyRights: Add right SeNoSuchRight for Users",
        L" - Success adding right",
        L" - At least one success, so refreshing policy for both the computer and the user",
        L" - END ModifyRights (Privileges) Processing",
    };
    const auto log = dist.InstallLog();
    EXPECT_NE(std::search(log.begin(), log.end(), phase.begin(), phase.end()), log.end()) << Joined(log);
    std::vector<std::wstring> rights;
    for (const auto& line : ReadTextLines(dist.ProgramPath(L"KWBun.dat")))
        if (line.rfind(L"MODIFYRIGHTS:", 0) == 0) rights.push_back(line);
    // Only the accepted change is recorded, reversed into a REMOVE with Users written as
    // S-1-5-32-545. This happens even though SeNoSuchRight is not a real right.
    EXPECT_EQ(rights, std::vector<std::wstring>{L"MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeNoSuchRight"});

    EXPECT_EQ(dist.Uninstall().ExitCode, 0u) << Joined(dist.UninstallLog());
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}
