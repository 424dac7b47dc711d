// Upgrades with the real Setup.exe: version 1.0 of a product installed by the engine, then 2.0 run over it. The
// old version goes through its own uninstaller (the real one, or a double that fails or deletes what it should
// keep); the user's data file must survive every outcome byte for byte.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/wizard_form.h"
#include "harness.h"

using namespace e2e;

namespace {

// Prefix for uninstall entries. Product names are appended directly, so it must keep its trailing
// backslash. Registry key names ignore case, so the uppercase spelling still matches the entries
// the engine writes.
const std::wstring kUninstallKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
// Text the tests write over an installed data file. It differs from the "default data\r\n" shipped
// in files\data.txt, so a byte-for-byte match afterwards proves the user's copy survived and was
// not replaced by the shipped one.
const std::string kChangedData = "changed by the user after the install\r\n";

// Opens the key read-only in the given registry view and closes it at once. Any failure to open,
// including a denied access, counts as absent.
bool KeyExists(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// Creates or opens the key in the 32-bit view only and writes a REG_SZ value. The size counts the
// terminating null, e.g. "2.0" gives (3 + 1) * 2 = 8 bytes. A failed ASSERT_EQ returns from this
// helper only, so the calling test goes on after the failure is recorded.
void SetText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Builds the bytes of a UTF-16LE text file: the FF FE byte-order mark, then each line plus CRLF,
// every wchar_t written low byte first. For example, {L"A"} gives FF FE 41 00 0D 00 0A 00. An
// empty vector yields just the two mark bytes.
std::string Utf16File(const std::vector<std::wstring>& lines) {
    std::string bytes = "\xFF\xFE";
    for (const auto& line : lines)
        for (wchar_t c : line + L"\r\n") {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    return bytes;
}

// Takes the engine's path up to its last backslash and appends the double's file name, so the
// double must sit beside the engine under test.
std::wstring DoubleProgram() {
    const std::wstring engine = EngineUnderTest();
    return engine.substr(0, engine.rfind(L'\\')) + L"\\old_uninstaller_double.exe";
}

// One machine: the product's distribution, first with version 1.0, then with 2.0, installing into one folder.
struct UpgradeMachine : Distribution {
    // Every uninstall entry name the tests can create. The destructor deletes each one, so entries
    // made by the engine or by SetText do not carry over into the next test.
    std::vector<std::wstring> Keys{L"Qx Upgrade 0.9", L"Qx Upgrade 1.0", L"Qx Upgrade 2.0", L"Qx Upgrade Tools"};

    UpgradeMachine() {
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\readme.txt", "Read me first.\r\n");
        WriteBytes(L"files\\readme2.txt", "Read me, version 2.\r\n");
        WriteBytes(L"files\\data.txt", "default data\r\n");
    }
    // Tries all 16 deletions (4 names, 2 hives, 2 views) without checking results, because most of
    // those keys are normally absent and a failed delete is harmless here.
    ~UpgradeMachine() {
        for (const auto& name : Keys)
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + name).c_str(), view, 0);
                RegDeleteKeyExW(HKEY_CURRENT_USER, (kUninstallKey + name).c_str(), view, 0);
            }
    }
    // Writes KWBset.dat as UTF-8 with a byte-order mark. It holds a PROGRAMINFO block with the
    // fixed NAME, the given VERSION and any extra info lines, then the section lines, each ending
    // in CRLF. The tests look for entries named from both, e.g. "Qx Upgrade 1.0".
    void Definition(const std::string& version, const std::vector<std::string>& programInfo,
                    const std::vector<std::string>& sections) {
        std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Qx Upgrade\r\nVERSION:" + version + "\r\n";
        for (const auto& line : programInfo) text += line + "\r\n";
        text += "</PROGRAMINFO>\r\n";
        for (const auto& line : sections) text += line + "\r\n";
        WriteBytes(L"KWBset.dat", text);
    }
    // Version 1.0 copies readme.txt and data.txt straight into the program folder.
    void Version1() {
        Definition("1.0", {},
                   {"<INSTALL>", "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
                    "files\\data.txt<TO><PROGRAMFOLDER>\\data.txt", "</INSTALL>"});
    }
    // Version 2.0 declares itself an upgrade of "Qx Upgrade 1.0" and ships readme2.txt in place of
    // readme.txt. It installs data.txt but also lists it under UPGRADEFILES, so the user's
    // installed copy must win over the shipped one. Extra lines such as UPGRADELEAVEOLD or
    // UPGRADEFOLDERMODE follow the two fixed info lines.
    void Version2(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> info{"TYPE:APPWITHUPGRADE", "UPGRADETHIS:Qx Upgrade 1.0"};
        info.insert(info.end(), extra.begin(), extra.end());
        Definition("2.0", info,
                   {"<INSTALL>", "files\\readme2.txt<TO><PROGRAMFOLDER>\\readme2.txt",
                    "files\\data.txt<TO><PROGRAMFOLDER>\\data.txt", "</INSTALL>", "<UPGRADEFILES>",
                    "data.txt<TO>data.txt", "</UPGRADEFILES>"});
    }
    // Version 1.0 installed by the engine, and its data file changed by the user since.
    void InstallVersion1() {
        Version1();
        // The install must finish with exit 0 and leave KWBun.dat, the uninstall definition later
        // checks read and pass to the uninstaller. Only after that is data.txt overwritten, so it
        // differs from what either version would copy.
        RunResult run = Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        ASSERT_EQ(run.ExitCode, 0u);
        ASSERT_TRUE(Exists(ProgramPath(L"KWBun.dat")));
        WriteFileBytes(ProgramPath(L"data.txt"), kChangedData);
    }
    // Version 1.0 with its data file in a folder of its own, where no file of 2.0 goes: 2.0 keeps it in place.
    void Version1WithDataFolder() {
        // Puts data.txt under userdata\, a folder none of 2.0's install entries touch.
        Definition("1.0", {},
                   {"<INSTALL>", "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt",
                    "files\\data.txt<TO><PROGRAMFOLDER>\\userdata\\data.txt", "</INSTALL>"});
        RunResult run = Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        ASSERT_EQ(run.ExitCode, 0u);
        WriteFileBytes(ProgramPath(L"userdata\\data.txt"), kChangedData);
    }
    // Version 2.0 without any install entry for the data file. Its UPGRADEFILES entry maps
    // userdata\data.txt onto itself, which the tests expect the engine to handle in place rather
    // than move.
    void Version2KeepingDataFolder() {
        Definition("2.0", {"TYPE:APPWITHUPGRADE", "UPGRADETHIS:Qx Upgrade 1.0"},
                   {"<INSTALL>", "files\\readme2.txt<TO><PROGRAMFOLDER>\\readme2.txt", "</INSTALL>", "<UPGRADEFILES>",
                    "userdata\\data.txt<TO>userdata\\data.txt", "</UPGRADEFILES>"});
    }
    // The installed uninstaller replaced by the double, acting as mode says.
    void BreakUninstaller(const std::string& mode) {
        // Clears attributes such as read-only so CopyFileW, with FALSE for overwrite, can replace
        // the installed uninstaller. The mode file beside it tells the double whether to "fail" or
        // "delete". The tests then look for oldun-args.txt to know that the double ran.
        SetFileAttributesW(ProgramPath(L"Uninstall-QxUpgrade.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(CopyFileW(DoubleProgram().c_str(), ProgramPath(L"Uninstall-QxUpgrade.exe").c_str(), FALSE));
        WriteFileBytes(ProgramPath(L"oldun-mode.txt"), mode);
    }
    // Return-error file from the temp folder. The tests read index 0 as the short reason and index
    // 3, when present, as the full message.
    std::vector<std::wstring> ReturnError() const { return ReadUtf16Lines(TempPath(L"kwbreturnerror.dat")); }
    std::vector<std::wstring> Log() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    // Counts an entry as installed when it exists under HKLM in either view. Current-user entries
    // are not consulted.
    bool Installed(const std::wstring& name) const {
        return KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey + name, KEY_WOW64_32KEY) ||
               KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey + name, KEY_WOW64_64KEY);
    }
};

// Prefix test: rfind(start, 0) can only match at position 0. It is false on an empty vector. Line
// order is never checked, so the log assertions prove presence only, not sequence.
bool HasLine(const std::vector<std::wstring>& lines, const std::wstring& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(start, 0) == 0; });
}

// Reports whether a mutex named KWBUNINSTALL can currently be opened. The removal test polls this
// until it is gone.
bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// The work files an upgrade keeps in the temporary folder while it runs.
const wchar_t* const kWorkFiles[] = {L"kwbun-aff-1.dat", L"kwbun-aff-1.bak", L"kwbun-if.dat",
                                     L"kwbun-cf.dat",    L"KWBUpgradeTemp",  L"KWBUpgradeKept"};

}  // namespace

// Full upgrade path: install 1.0, plant another product's leftover store, upgrade to 2.0 silently,
// then check the files, the entries, the store rename, the reason text, the log and the new
// definition.
TEST(UpgradeE2E, TheNewVersionReplacesTheOldAndTheUsersDataFileIsKept) {
    UpgradeMachine machine;
    machine.InstallVersion1();
    // Another product's upgrade failed earlier and left its files in the store: they must not be lost.
    const std::wstring store = machine.TempPath(L"KWBUpgradeTemp");
    CreateDirectoryW(store.c_str(), nullptr);
    WriteFileBytes(store + L"\\1.dat", "their data");
    // The list's first line names the store's owner, here a different product. Each later line is
    // a stored copy<TO>target<ORIGSOURCE>original, so this store is not this upgrade's to restore
    // or delete.
    WriteFileBytes(store + L"\\upgfilelist.dat",
                   Utf16File({L"Other Product 3.1", store + L"\\1.dat<TO>C:\\Other\\x.txt<ORIGSOURCE>C:\\Old\\x.txt"}));

    machine.Version2();
    RunResult run = machine.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    // Exit 0 even though a reason file is written: here it reports where the earlier store went,
    // not a failure.
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(machine.ProgramPath(L"data.txt")), kChangedData);
    EXPECT_FALSE(Exists(machine.ProgramPath(L"readme.txt")));
    EXPECT_EQ(ReadBytes(machine.ProgramPath(L"readme2.txt")), "Read me, version 2.\r\n");
    EXPECT_FALSE(machine.Installed(L"Qx Upgrade 1.0"));
    EXPECT_TRUE(machine.Installed(L"Qx Upgrade 2.0"));
    // The foreign store is renamed with a "-1" suffix, its contents intact, which frees the
    // KWBUpgradeTemp name for this upgrade.
    EXPECT_FALSE(Exists(store));
    EXPECT_EQ(ReadBytes(store + L"-1\\1.dat"), "their data");
    EXPECT_TRUE(Exists(store + L"-1\\upgfilelist.dat"));
    // The caller learns where the earlier data went.
    const auto reason = machine.ReturnError();
    ASSERT_FALSE(reason.empty());
    // The reason must start with this sentence and the original store path, and somewhere name the
    // new "-1" path.
    EXPECT_EQ(reason[0].rfind(L"An earlier upgrade left data in an intermediate state in " + store, 0), 0u)
        << reason[0];
    EXPECT_NE(reason[0].find(store + L"-1"), std::wstring::npos);

    const auto lines = machine.Log();
    const std::wstring data = machine.ProgramPath(L"data.txt");
    EXPECT_TRUE(HasLine(lines, L"Upgrade Version FOUND: 1.0"));
    EXPECT_TRUE(HasLine(lines, L" - BEGIN Preinstall Upgrade Processing"));
    // The user's data file was moved out with UpgradeMove before the old version was removed.
    // Later the freshly installed default copy is deleted so the kept file can take its place.
    EXPECT_TRUE(HasLine(lines, L" - UpgradeMove: " + data + L"<TO>"));
    EXPECT_TRUE(HasLine(lines, L" - The OLD version was removed"));
    EXPECT_TRUE(HasLine(lines, L" - BEGIN Postcopy Upgrade Processing"));
    EXPECT_TRUE(HasLine(lines, L" - Target file already exists - deleting current file: " + data));
    EXPECT_TRUE(HasLine(lines, L" - Successfully removed Temporary upgrade folder: "));
    // The new uninstall definition records the kept file, so the new version's uninstaller removes it.
    const auto definition = ReadTextLines(machine.ProgramPath(L"KWBun.dat"));
    // std::find compares whole lines, so the definition must hold exactly this NAME line and the
    // data file's full path as a line of its own.
    EXPECT_NE(std::find(definition.begin(), definition.end(), L"NAME:Qx Upgrade"), definition.end());
    EXPECT_NE(std::find(definition.begin(), definition.end(), data), definition.end());
}

TEST(UpgradeE2E, AFailedOrMisbehavingOldUninstallerPutsTheDataFileBack) {
    // Each case gives the double's mode, the expected exit code and the exact first line of the
    // reason.
    struct Case {
        std::string Mode;
        std::uint32_t Exit;
        std::wstring Reason;
    } cases[] = {
        {"fail", 9,
         L"Upgrade failed due to apparent uninstaller crash, but attempted upgrade reversal completed successfully."},
        // Deletes the file it was to keep and leaves its uninstall definition: a removal that did not finish.
        {"delete", 10,
         L"Upgrade failed due to apparent uninstaller crash (timeout), but attempted upgrade reversal completed "
         L"successfully."},
    };
    // A fresh machine per case. Its destructor clears the registry entries at the end of each
    // iteration, and SCOPED_TRACE labels any failure with the mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        UpgradeMachine machine;
        machine.InstallVersion1();
        machine.BreakUninstaller(c.Mode);
        const std::wstring data = machine.ProgramPath(L"data.txt");
        // Tells the double to delete the data file. The path is narrowed by copying each wchar_t
        // into a char, which keeps it intact only when every character is ASCII.
        WriteFileBytes(machine.ProgramPath(L"oldun-delete.txt"), std::string(data.begin(), data.end()) + "\r\n");
        machine.Version2();
        RunResult run = machine.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, c.Exit);
        // Whatever the double did, the data file is back byte for byte, 1.0 stays registered, 2.0
        // is not, and the upgrade store has been removed.
        EXPECT_EQ(ReadBytes(data), kChangedData);
        EXPECT_TRUE(Exists(machine.ProgramPath(L"oldun-args.txt")));
        EXPECT_TRUE(machine.Installed(L"Qx Upgrade 1.0"));
        EXPECT_FALSE(machine.Installed(L"Qx Upgrade 2.0"));
        EXPECT_FALSE(Exists(machine.TempPath(L"KWBUpgradeTemp")));
        const auto reason = machine.ReturnError();
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0], c.Reason);
    }
}

// Reinstalling the same version interactively: the box handler answers Yes only to the "already
// installed" prompt and OK to any other box, and the run must still end with exit 0.
TEST(UpgradeE2E, TheSameVersionIsUninstalledWhenTheUserSaysYesAndTheInstallGoesOn) {
    UpgradeMachine machine;
    machine.InstallVersion1();
    // Its uninstaller (a stand-in) removes the product's files and its uninstall definition, as the real one
    // would.
    machine.BreakUninstaller("delete");
    // The delete list for the double: every plain file in the program folder except its own oldun-
    // control files and its executable, one full path per line, so the product looks removed once
    // it runs.
    std::string list;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(machine.ProgramPath(L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.rfind(L"oldun-", 0) == 0 ||
            name == L"Uninstall-QxUpgrade.exe")
            continue;
        const std::wstring path = machine.ProgramPath(name);
        list += std::string(path.begin(), path.end()) + "\r\n";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    WriteFileBytes(machine.ProgramPath(L"oldun-delete.txt"), list);
    bool asked = false;
    RunResult run = machine.Run(L"/PASSIVE", [&](const SeenBox& box) {
        if (box.Text.rfind(L"This program appears to already be installed", 0) != 0) return IDOK;
        asked = true;
        return IDYES;
    });
    ASSERT_FALSE(run.TimedOut);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(Exists(machine.ProgramPath(L"oldun-args.txt"))) << "the installed version's uninstaller ran";
    // No message box may report that the uninstaller could not be started. The failure message
    // shows the box text, narrowed to a string.
    for (const SeenBox& box : run.Boxes)
        EXPECT_EQ(box.Text.find(L"could not be started"), std::wstring::npos)
            << std::string(box.Text.begin(), box.Text.end());
    EXPECT_EQ(run.ExitCode, 0u);
}

// One machine carries its state through four steps, each building on what the step before left
// installed or registered.
TEST(UpgradeE2E, InstalledVersionsThatBlockOrAreAlreadyThere) {
    UpgradeMachine machine;
    machine.InstallVersion1();
    // The same version again: exit 12.
    RunResult same = machine.Run(L"/VERYSILENT");
    ASSERT_FALSE(same.TimedOut);
    EXPECT_EQ(same.ExitCode, 12u);
    auto reason = machine.ReturnError();
    // At least four lines are required so that index 3 exists before it is read.
    ASSERT_GE(reason.size(), 4u);
    EXPECT_EQ(reason[0], L"This appears to already have been installed on your computer.");
    EXPECT_EQ(reason[3],
              L"This program appears to already be installed on your computer. You must first uninstall "
              L"the program before you can re-install it.");

    // An upgrade that keeps the old version may not go into its folder: exit 27, and nothing changes.
    machine.Version2({"UPGRADELEAVEOLD:1"});
    // Removes the previous run's reason file, so the checks below cannot pass on stale text.
    DeleteFileW(machine.TempPath(L"kwbreturnerror.dat").c_str());
    RunResult sameFolder = machine.Run(L"/VERYSILENT");
    EXPECT_EQ(sameFolder.ExitCode, 27u);
    reason = machine.ReturnError();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0],
              L"A version already resides in this folder location. Folder location is: " + machine.ProgramFolder());
    // With exit 27 nothing may change: the data file, the 1.0 entry and the absence of readme2.txt
    // all show the program folder was left alone.
    EXPECT_EQ(ReadBytes(machine.ProgramPath(L"data.txt")), kChangedData);
    EXPECT_TRUE(machine.Installed(L"Qx Upgrade 1.0"));
    EXPECT_FALSE(Exists(machine.ProgramPath(L"readme2.txt")));

    // A newer version is installed: string 98 names it.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + L"Qx Upgrade 1.0").c_str(), view, 0);
    // With 1.0's entry gone, a 2.0 entry is written in the 32-bit view only. Its uninstall string
    // points at the installed uninstaller and definition, so installing 0.9 then meets a newer
    // version.
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade 2.0", L"DisplayName", L"Qx Upgrade 2.0");
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade 2.0", L"DisplayVersion", L"2.0");
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade 2.0", L"UninstallString",
            machine.ProgramPath(L"Uninstall-QxUpgrade.exe") + L" " + machine.ProgramPath(L"KWBun.dat"));
    machine.Definition("0.9", {}, {"<INSTALL>", "files\\readme.txt<TO><PROGRAMFOLDER>\\readme.txt", "</INSTALL>"});
    DeleteFileW(machine.TempPath(L"kwbreturnerror.dat").c_str());
    RunResult newer = machine.Run(L"/VERYSILENT");
    EXPECT_EQ(newer.ExitCode, 36u);
    reason = machine.ReturnError();
    ASSERT_GE(reason.size(), 4u);
    EXPECT_EQ(reason[0], L"Another version of the software is already installed.");
    EXPECT_EQ(reason[3].find(L"This installer has detected that a seemingly newer version of this software is already "
                             L"installed. The installed software that was detected is: Qx Upgrade 2.0."),
              0u)
        << reason[3];

    // Another installer's entry whose name begins with the product's: string 99, unless told to go on.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kUninstallKey + L"Qx Upgrade 2.0").c_str(), KEY_WOW64_32KEY, 0);
    // A second product's entry whose display name begins with "Qx Upgrade". Its uninstall string
    // and install location point into a temp tools folder in which no remove.exe is ever created.
    const std::wstring tools = machine.TempPath(L"tools");
    CreateDirectoryW(tools.c_str(), nullptr);
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade Tools", L"DisplayName", L"Qx Upgrade Tools");
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade Tools", L"UninstallString",
            L"\"" + tools + L"\\remove.exe\" /S");
    SetText(HKEY_LOCAL_MACHINE, kUninstallKey + L"Qx Upgrade Tools", L"InstallLocation", tools);
    DeleteFileW(machine.TempPath(L"kwbreturnerror.dat").c_str());
    RunResult foreign = machine.Run(L"/VERYSILENT");
    EXPECT_EQ(foreign.ExitCode, 36u);
    reason = machine.ReturnError();
    ASSERT_GE(reason.size(), 4u);
    EXPECT_EQ(reason[3].find(L"This installer has detected that there appears to be another version of this software "
                             L"already installed but that it cannot be upgraded. The currently installed software "
                             L"that was detected is: Qx Upgrade Tools."),
              0u)
        << reason[3];
    // /NOVERSBLOCK lets the install proceed past the block, with /D= sending it into a separate
    // temp folder, and the 0.9 entry must then exist.
    RunResult overridden = machine.Run(L"/VERYSILENT /NOVERSBLOCK /D=" + machine.TempPath(L"v09"));
    EXPECT_EQ(overridden.ExitCode, 0u);
    EXPECT_TRUE(machine.Installed(L"Qx Upgrade 0.9"));
}

// No version is installed, but a store owned by "Qx Upgrade 1.0" remains. Running 1.0's install
// must copy 1.dat back to its ORIGSOURCE path and remove the store. The <TO> target is never
// checked.
TEST(UpgradeE2E, AStaleStoreOfThisProductIsMovedBackAtStartUp) {
    UpgradeMachine machine;
    machine.Version1();
    const std::wstring store = machine.TempPath(L"KWBUpgradeTemp");
    const std::wstring former = machine.TempPath(L"old\\data.txt");
    CreateDirectoryW(store.c_str(), nullptr);
    WriteFileBytes(store + L"\\1.dat", kChangedData);
    WriteFileBytes(
        store + L"\\upgfilelist.dat",
        Utf16File({L"Qx Upgrade 1.0", store + L"\\1.dat<TO>C:\\New\\data.txt<ORIGSOURCE>" + former + L"<ORIGREM>"}));
    RunResult run = machine.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(former), kChangedData);
    EXPECT_FALSE(Exists(store));
}

// A current-user entry whose install folder has a definition naming the product, while its
// uninstall string runs a copy of the double from a different folder.
TEST(UpgradeE2E, APerUserEntryNamingAProgramOutsideItsFolderIsNeverRun) {
    UpgradeMachine machine;
    // A current-user entry that looks like an engine install, but its uninstall string names a program elsewhere.
    const std::wstring folder = machine.TempPath(L"planted");
    const std::wstring elsewhere = machine.TempPath(L"elsewhere");
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(DoubleProgram().c_str(), (elsewhere + L"\\Uninstall-QxUpgrade.exe").c_str(), FALSE));
    WriteFileBytes(folder + L"\\KWBun.dat", Utf16File({L"<PROGRAMINFO>", L"NAME:Qx Upgrade", L"</PROGRAMINFO>"}));
    WriteFileBytes(folder + L"\\data.txt", kChangedData);
    const std::wstring key = kUninstallKey + L"Qx Upgrade 1.0";
    SetText(HKEY_CURRENT_USER, key, L"DisplayName", L"Qx Upgrade 1.0");
    SetText(HKEY_CURRENT_USER, key, L"DisplayVersion", L"1.0");
    SetText(HKEY_CURRENT_USER, key, L"UninstallString",
            elsewhere + L"\\Uninstall-QxUpgrade.exe " + folder + L"\\KWBun.dat");
    SetText(HKEY_CURRENT_USER, key, L"InstallLocation", folder);

    machine.Version2();
    // /D= points the upgrade at the planted folder. Exit 9, no oldun-args.txt beside the copy and
    // the data file unchanged together show that the program elsewhere never ran.
    RunResult run = machine.Run(L"/VERYSILENT /D=" + folder);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 9u);
    EXPECT_FALSE(Exists(elsewhere + L"\\oldun-args.txt"));
    EXPECT_EQ(ReadBytes(folder + L"\\data.txt"), kChangedData);
    EXPECT_FALSE(Exists(machine.TempPath(L"KWBUpgradeTemp")));
}

// Upgrade where the data file stays where it lies: no move, no work files left, the log shows the
// kept item handled through the definition, and the new version's own uninstaller later removes
// the file and its folder.
TEST(UpgradeE2E, ADataFileKeptInPlaceBecomesTheNewVersionsFile) {
    UpgradeMachine machine;
    machine.Version1WithDataFolder();
    const std::wstring data = machine.ProgramPath(L"userdata\\data.txt");
    const std::wstring folder = machine.ProgramPath(L"userdata");
    machine.Version2KeepingDataFolder();
    RunResult run = machine.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(data), kChangedData);
    EXPECT_FALSE(Exists(machine.ProgramPath(L"readme.txt")));
    EXPECT_TRUE(Exists(machine.ProgramPath(L"readme2.txt")));
    EXPECT_FALSE(machine.Installed(L"Qx Upgrade 1.0"));
    EXPECT_TRUE(machine.Installed(L"Qx Upgrade 2.0"));
    // None of the temp work files an upgrade uses may remain afterwards.
    for (const wchar_t* name : kWorkFiles) EXPECT_FALSE(Exists(machine.TempPath(name))) << name;

    const auto lines = machine.Log();
    EXPECT_TRUE(HasLine(lines, L" - Removed line (exact match): " + data));
    EXPECT_TRUE(HasLine(lines, L" - KWBUN Handled Upgrade: " + data + L"<TO>" + data));
    EXPECT_TRUE(
        HasLine(lines, L" - All upgrade file items handled via kwbun processing. No upgrade copying will occur."));
    // No UpgradeMove line: the file was never moved out, because every upgrade item was handled in
    // place.
    EXPECT_FALSE(HasLine(lines, L" - UpgradeMove: "));
    // The real old uninstaller left it alone: no safety copy was needed.
    EXPECT_FALSE(HasLine(lines, L" - The old version's uninstaller removed a file it was told to keep"));
    EXPECT_TRUE(HasLine(lines, L" - The OLD version was removed"));
    EXPECT_TRUE(HasLine(lines,
                        L" - Adding a folder to created folder list because it was a created folder of the old "
                        L"version: " +
                            folder));
    // The new version's uninstall definition holds the kept file and its folder: its own uninstaller takes them.
    const auto definition = ReadTextLines(machine.ProgramPath(L"KWBun.dat"));
    EXPECT_NE(std::find(definition.begin(), definition.end(), data), definition.end());
    EXPECT_NE(std::find(definition.begin(), definition.end(), folder), definition.end());

    // Runs the new version's uninstaller directly, with its definition and /AUTO on the command
    // line, an environment built with the machine's temp folder, and a 60000 ms limit.
    const std::wstring uninstaller = machine.ProgramPath(L"Uninstall-QxUpgrade.exe");
    const std::wstring environment = EnvironmentWithTemp(machine.TempFolder());
    RunResult removal = RunProgram(uninstaller, uninstaller + L" " + machine.ProgramPath(L"KWBun.dat") + L" /AUTO", {},
                                   60000, environment.c_str(), machine.Folder().c_str(), true);
    // Waits up to 300 polls of 100 ms, about 30 seconds, for the mutex to disappear before
    // checking what the uninstaller removed.
    for (int waited = 0; UninstallMutexExists() && waited < 300; ++waited) Sleep(100);
    EXPECT_EQ(removal.ExitCode, 0u);
    EXPECT_FALSE(Exists(data));
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(machine.Installed(L"Qx Upgrade 2.0"));
}

// Like the earlier failure test, but with the file kept in place. The old definition must also
// come through byte for byte, and every temp work file must be gone.
TEST(UpgradeE2E, ADataFileKeptInPlaceSurvivesAFailedOrMisbehavingOldUninstaller) {
    struct Case {
        std::string Mode;
        std::uint32_t Exit;
        std::wstring Reason;
    } cases[] = {
        {"fail", 9, L"The OLD version of the program WAS FOUND, but could NOT be removed."},
        // Deletes the very file it was told to keep, and leaves its uninstall definition.
        {"delete", 10,
         L"The OLD version of the program WAS FOUND, but could NOT be removed due to an apparrent uninstaller crash."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        UpgradeMachine machine;
        machine.Version1WithDataFolder();
        const std::wstring data = machine.ProgramPath(L"userdata\\data.txt");
        const std::wstring definitionPath = machine.ProgramPath(L"KWBun.dat");
        // Clears attributes and snapshots the old definition's bytes before the double is
        // installed, so it can be compared unchanged after the failed upgrade.
        SetFileAttributesW(definitionPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        const std::string definition = ReadBytes(definitionPath);
        machine.BreakUninstaller(c.Mode);
        WriteFileBytes(machine.ProgramPath(L"oldun-delete.txt"), std::string(data.begin(), data.end()) + "\r\n");
        machine.Version2KeepingDataFolder();
        RunResult run = machine.Run(L"/VERYSILENT");
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, c.Exit);
        EXPECT_TRUE(Exists(machine.ProgramPath(L"oldun-args.txt")));
        EXPECT_EQ(ReadBytes(data), kChangedData);
        // The old version stays as it was, its uninstall definition unedited.
        EXPECT_EQ(ReadBytes(definitionPath), definition);
        EXPECT_TRUE(machine.Installed(L"Qx Upgrade 1.0"));
        EXPECT_FALSE(machine.Installed(L"Qx Upgrade 2.0"));
        for (const wchar_t* name : kWorkFiles) EXPECT_FALSE(Exists(machine.TempPath(name))) << name;
        const auto reason = machine.ReturnError();
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0], c.Reason);
    }
}

// Leftover safety copies from an unfinished upgrade: the restorable one is put back at start-up,
// while the one whose folder cannot be made stays, together with its list.
TEST(UpgradeE2E, SafetyCopiesAnUnfinishedUpgradeLeftArePutBackAtStartUpAndNeverOverwritten) {
    UpgradeMachine machine;
    machine.Version1WithDataFolder();
    const std::wstring data = machine.ProgramPath(L"userdata\\data.txt");
    // An earlier upgrade ended before it could put back the file its old uninstaller deleted. Its second copy's
    // place cannot be made (a file stands where its folder would be): that copy must stay.
    ASSERT_TRUE(DeleteFileW(data.c_str()));
    const std::wstring kept = machine.TempPath(L"KWBUpgradeKept");
    // readme.txt is a file, so readme.txt\sub cannot be created as a folder and this copy has
    // nowhere to go.
    const std::wstring unplaceable = machine.ProgramPath(L"readme.txt\\sub\\note.txt");
    CreateDirectoryW(kept.c_str(), nullptr);
    WriteFileBytes(kept + L"\\1.dat", kChangedData);
    WriteFileBytes(kept + L"\\2.dat", "a note");
    // Each line of the kept list is copy<TO>target. Unlike the upgrade store's list, it carries no
    // owner line.
    WriteFileBytes(kept + L"\\keptfilelist.dat",
                   Utf16File({kept + L"\\1.dat<TO>" + data, kept + L"\\2.dat<TO>" + unplaceable}));

    // This upgrade keeps the data file in place and takes safety copies of its own.
    machine.Version2KeepingDataFolder();
    RunResult run = machine.Run(L"/VERYSILENT");
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(ReadBytes(data), kChangedData);
    EXPECT_TRUE(machine.Installed(L"Qx Upgrade 2.0"));
    EXPECT_TRUE(HasLine(machine.Log(), L" - The OLD version was removed"));
    // The unplaceable copy and its list must survive unchanged, and no KWBUpgradeKept2 may appear.
    EXPECT_EQ(ReadBytes(kept + L"\\2.dat"), "a note");
    EXPECT_TRUE(Exists(kept + L"\\keptfilelist.dat"));
    EXPECT_FALSE(Exists(machine.TempPath(L"KWBUpgradeKept2")));
}

TEST(UpgradeE2E, TheWizardsFirstScreenSaysWhichVersionItUpgradesByTheFolderMode) {
    namespace id = forms::wizardid;
    // Each folder mode gives the expected instruction text, whether the change-folder label shows,
    // and a fragment the shown path must contain.
    struct Case {
        std::string FolderMode;
        std::wstring Instructions;
        bool FolderChangeable;
        std::wstring FolderShown;  // the new version's default folder, or the old version's
    } cases[] = {
        {"1", L"This installer found Qx Upgrade 1.0 on your computer. It will be upgraded and located in:", true,
         L"\\Qx Upgrade 2.0"},
        {"2", L"This installer found Qx Upgrade 1.0 on your computer. It will be upgraded and located in:", false,
         L"\\Qx Upgrade 2.0"},
        {"3", L"This installer found Qx Upgrade 1.0 on your computer in the following folder. It will be upgraded.",
         false, L"\\Product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FolderMode);
        UpgradeMachine machine;
        machine.InstallVersion1();
        machine.Version2({"UPGRADEFOLDERMODE:" + c.FolderMode});
        std::wstring instructions, path;
        bool changeShown = false, seen = false;
        // With no switches the wizard appears. The callback waits until the install path label is
        // visible, records the screen once, and cancels through whichever end button is visible.
        // The seen flag stops it recording or clicking a second time.
        RunResult run = machine.Run(L"", {}, 60000, [&](unsigned long pid) {
            void* wizard = FindFormWithControl(pid, id::lblMainTitle);
            if (!wizard || seen || !ControlVisible(wizard, id::lblInstallPath)) return;
            instructions = ControlText(wizard, id::lblMainInstructions);
            path = ControlText(wizard, id::lblInstallPath);
            changeShown = ControlVisible(wizard, id::lblChangeSelFolder);
            seen = true;
            ClickControl(wizard, ControlVisible(wizard, id::cmdGoEnd2) ? id::cmdGoEnd2 : id::cmdGoEnd);
        });
        ASSERT_FALSE(run.TimedOut);
        ASSERT_TRUE(seen);
        // Exit 22 follows the cancel, and afterwards 1.0's entry and the user's data file must
        // both be untouched.
        EXPECT_EQ(run.ExitCode, 22u);
        EXPECT_EQ(instructions, c.Instructions);
        EXPECT_EQ(changeShown, c.FolderChangeable);
        EXPECT_NE(path.find(c.FolderShown), std::wstring::npos) << path;
        // Cancelled before anything was done: the old version is untouched.
        EXPECT_TRUE(machine.Installed(L"Qx Upgrade 1.0"));
        EXPECT_EQ(ReadBytes(machine.ProgramPath(L"data.txt")), kChangedData);
    }
}
