// Upgrades: the rules of discovery, the old uninstaller's time limits and watch, and the store's transfer, in
// the test process; the removal of an old version whose uninstaller hangs, against a real program that holds
// the uninstaller's mutex, with the clock made twenty times faster.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/wizard_rules.h"
#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "test_support.h"
#include "upgrade/installed_versions.h"
#include "upgrade/old_definition_edits.h"
#include "upgrade/old_version_removal.h"
#include "upgrade/upgrade_store.h"

using namespace testing_support;

namespace {

// Each row pairs a definition size in bytes and a count of reported programs with the expected
// seconds. A size of -1 gets the same 135 as the 50000 to 69999 band. Three programs raise the 60
// seconds of a 7000-byte definition to 165, that is 35 seconds each. A count of -1 adds nothing,
// so 50000 bytes stays at 135.
TEST(UpgradeLimits, OldUninstallerGetsTimeByTheSizeOfItsDefinition) {
    struct Case {
        std::int64_t Size;
        std::int32_t Apps;
        std::int32_t Seconds;
    } cases[] = {{-1, 0, 135},     {0, 0, 60},       {7000, 0, 60},   {7001, 0, 75},
                 {10000, 0, 75},   {12288, 0, 95},   {15001, 0, 120}, {35000, 0, 120},
                 {50000, 0, 135},  {69999, 0, 135},  {70000, 0, 155}, {100000, 0, 180},
                 {150000, 0, 230}, {400000, 0, 320}, {7000, 3, 165},  {50000, -1, 135}};
    // The streamed size and count name the failing row, since EXPECT_EQ inside a loop would
    // otherwise not say which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(upgrade::OldUninstallerLimit(c.Size, c.Apps), c.Seconds) << c.Size << " bytes, " << c.Apps;
}

// Wherever both tables list a size, this one expects 180 seconds more than the old uninstaller's
// table. For example, 7001 bytes gets 75 there and 255 here, and 150000 bytes gets 230 there and
// 410 here; -1 again falls in the 315 band with 50000.
TEST(UpgradeLimits, SameVersionUninstallerGetsTimeByTheSizeOfItsDefinition) {
    const std::pair<std::int64_t, std::int32_t> cases[] = {{-1, 315},     {100, 240},    {7000, 240},  {7001, 255},
                                                           {12288, 275},  {20000, 300},  {50000, 315}, {70000, 335},
                                                           {100000, 360}, {150000, 410}, {300000, 500}};
    for (const auto& [size, seconds] : cases) EXPECT_EQ(upgrade::SameVersionRemovalLimit(size), seconds) << size;
}

// The split happens at the first ".exe", matched without regard to case as the ".EXE" row shows.
// The engine flag is judged apart from the split. A text holding only a definition path is flagged
// but yields two empty halves, and an MsiExec command, though it contains ".exe", yields no flag
// and no halves.
TEST(UpgradeDiscovery, UninstallStringsAreSplitAtTheirFirstExe) {
    struct Case {
        std::wstring Text;
        bool Engine;
        std::wstring Uninstaller;
        std::wstring Definition;
    } cases[] = {
        {L"C:\\P\\Uninstall-A.exe C:\\P\\KWBun.dat", true, L"C:\\P\\Uninstall-A.exe", L"C:\\P\\KWBun.dat"},
        {L"C:\\Program Files\\A\\Uninstall-A.EXE C:\\Program Files\\A\\KWBun3.dat", true,
         L"C:\\Program Files\\A\\Uninstall-A.EXE", L"C:\\Program Files\\A\\KWBun3.dat"},
        // A quoted program keeps its closing quote in the uninstaller half; the definition half starts with it.
        {L"\"C:\\P\\Uninstall-A.exe\" C:\\P\\KWBun.dat", true, L"\"C:\\P\\Uninstall-A.exe\"", L"\" C:\\P\\KWBun.dat"},
        {L"MsiExec.exe /X{1234}", false, L"", L""},
        {L"C:\\P\\kwbun.dat", true, L"", L""},
    };
    for (const Case& c : cases) {
        // Each row's text is parsed once, and all three outputs are checked against that row.
        const upgrade::UninstallCommand command = upgrade::ParseUninstallString(c.Text);
        EXPECT_EQ(command.IsEngineInstall, c.Engine) << c.Text;
        EXPECT_EQ(command.UninstallerPath, c.Uninstaller) << c.Text;
        EXPECT_EQ(command.DefinitionPath, c.Definition) << c.Text;
    }
    // 10,000 characters after the program: split all the same, and the definition is no file anyone has.
    const std::wstring longText = L"C:\\P\\Uninstall-A.exe C:\\P\\KWBun" + std::wstring(10000, L'x') + L".dat";
    EXPECT_EQ(upgrade::ParseUninstallString(longText).UninstallerPath, L"C:\\P\\Uninstall-A.exe");
    // The 14 extra characters are the 10 of "C:\P\KWBun" before the run of x's plus the 4 of
    // ".dat". So the definition half starts right after the separating space and does not include
    // it.
    EXPECT_EQ(upgrade::ParseUninstallString(longText).DefinitionPath.size(), 10000u + 14u);
}

// An uninstaller counts as the entry's own only when several things hold. It must sit directly in
// the given folder, compared without regard to case. Its name must be Uninstall- followed by a
// nonempty part and .exe. Its definition must be a KWBun*.dat in the same folder. The rows also
// show that a path climbing with "..", a quoted path or an empty folder is refused, even where the
// folders would otherwise agree.
TEST(UpgradeDiscovery, OnlyTheEnginesUninstallerInTheEntrysOwnFolderIsRun) {
    struct Case {
        std::wstring Uninstaller;
        std::wstring Definition;
        std::wstring Folder;
        bool Own;
    } cases[] = {
        {L"C:\\P\\Uninstall-A.exe", L"C:\\P\\KWBun.dat", L"C:\\P", true},
        {L"C:\\P\\uninstall-a b.EXE", L"C:\\P\\kwbun12.dat", L"c:\\p", true},
        {L"C:\\Other\\Uninstall-A.exe", L"C:\\P\\KWBun.dat", L"C:\\P", false},   // program elsewhere
        {L"C:\\P\\Sub\\Uninstall-A.exe", L"C:\\P\\KWBun.dat", L"C:\\P", false},  // not directly in the folder
        {L"C:\\P\\cmd.exe", L"C:\\P\\KWBun.dat", L"C:\\P", false},               // not the engine's name
        {L"C:\\P\\Uninstall-.exe", L"C:\\P\\KWBun.dat", L"C:\\P", false},        // no product part
        {L"C:\\P\\Uninstall-A.exe", L"C:\\P\\data.dat", L"C:\\P", false},        // definition of another name
        {L"C:\\P\\Uninstall-A.exe", L"C:\\Q\\KWBun.dat", L"C:\\P", false},       // definition elsewhere
        {L"C:\\P\\..\\Windows\\Uninstall-A.exe", L"C:\\P\\KWBun.dat", L"C:\\P\\..\\Windows", false},
        {L"\"C:\\P\\Uninstall-A.exe\"", L"C:\\P\\KWBun.dat", L"C:\\P", false},  // quotes are no path
        {L"C:\\P\\Uninstall-A.exe", L"C:\\P\\KWBun.dat", L"", false},           // no folder known
    };
    // The three inputs are streamed on failure so the failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(upgrade::IsOwnUninstaller(c.Uninstaller, c.Definition, c.Folder), c.Own)
            << c.Uninstaller << " | " << c.Definition << " | " << c.Folder;
}

// Entries below the current user's list of installed programs, removed again at the end.
struct PlantedEntries {
    // Full key paths below HKEY_CURRENT_USER, in the order Add created them; the destructor
    // deletes exactly these.
    std::vector<std::wstring> Keys;
    // Each key is deleted through both registry views, and the results are ignored. Where both
    // views show the same key, the second call simply finds nothing left.
    ~PlantedEntries() {
        for (const auto& key : Keys) {
            RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_32KEY, 0);
            RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_64KEY, 0);
        }
    }
    // The key is recorded before it is created, so the destructor still tries to remove it if the
    // ASSERT below fails and returns from Add early.
    void Add(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& values) {
        const std::wstring key = std::wstring(upgrade::kUninstallListKey) + L"\\" + name;
        Keys.push_back(key);
        HKEY handle = nullptr;
        // The key is created through the 32-bit view with full access. A failure stops only this
        // Add, through gtest's early return, and the values are not written.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        // Every value is written as REG_SZ. Its byte count includes the terminating null, so " 1.5
        // " (5 characters) takes 12 bytes. Write failures are not checked here; the scan's results
        // show them.
        for (const auto& [value, data] : values)
            RegSetValueExW(handle, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
};

// The process id in the name keeps concurrent test runs from seeing each other's entries, and the
// scan is given this name as its prefix. Of the seven entries, only "good" has a display name, an
// uninstall string, no " - update:" marker, an existing program folder and a definition file that
// exists under a usable name. The others each lack exactly one of these.
TEST(UpgradeDiscovery, EntriesWithMissingOrBrokenValuesAreLeftOutAndAtMost39Kept) {
    TestSetup t;
    const std::wstring folder = t.Scratch / L"app";
    MakeFolder(folder);
    // The definition's PROGRAMINFO block is where the scan takes InstallMode 101 and the logged-on
    // user from, as the checks below expect.
    WriteFileBytes(folder + L"\\KWBun.dat", Utf16FileBytes({L"<PROGRAMINFO>", L"USEDINSTALLMODE:101",
                                                            L"LOGGEDON_USER_ACCOUNT:PC\\someone", L"</PROGRAMINFO>"}));
    const std::wstring name = L"UnitScan " + std::to_wstring(GetCurrentProcessId());
    const std::wstring engine = folder + L"\\Uninstall-X.exe " + folder + L"\\KWBun.dat";
    PlantedEntries planted;
    planted.Add(name + L" good", {{L"DisplayName", name + L" good"},
                                  {L"DisplayVersion", L" 1.5 "},
                                  {L"UninstallString", engine},
                                  {L"InstallLocation", L"\"" + folder + L"\\\""}});
    planted.Add(name + L" no name", {{L"UninstallString", engine}});
    planted.Add(name + L" no string", {{L"DisplayName", name + L" no string"}});
    planted.Add(name + L" update", {{L"DisplayName", name + L" - update: Fix 1"}, {L"UninstallString", engine}});
    planted.Add(name + L" gone", {{L"DisplayName", name + L" gone"},
                                  {L"UninstallString", L"C:\\Nowhere\\Uninstall-X.exe C:\\Nowhere\\KWBun.dat"}});
    planted.Add(name + L" no definition",
                {{L"DisplayName", name + L" no definition"},
                 {L"UninstallString", folder + L"\\Uninstall-X.exe " + folder + L"\\KWBun7.dat"}});
    planted.Add(name + L" long", {{L"DisplayName", name + L" long"},
                                  {L"UninstallString", folder + L"\\Uninstall-X.exe " + folder + L"\\KWBun" +
                                                           std::wstring(10000, L'x') + L".dat"}});
    std::vector<upgrade::InstalledVersion> found;
    // The scan appends to found, which is why found is cleared before each later call.
    upgrade::ScanUninstallEntries(t.Setup, name, false, false, found);
    // A 64-bit Windows shows the current user's list in both views: the one entry counts once per view.
    ASSERT_FALSE(found.empty());
    // The loop checks every entry found rather than a count, because the same key can come back
    // once per view. Each must be the good one. Its version is trimmed from " 1.5 ", and its
    // install location has its quotes and trailing backslash removed.
    for (const auto& entry : found) {
        EXPECT_EQ(entry.DisplayName, name + L" good");
        EXPECT_EQ(entry.DisplayVersion, L"1.5");
        EXPECT_EQ(entry.InstallLocation, folder);
        EXPECT_TRUE(entry.IsEngineInstall);
        EXPECT_EQ(entry.RootKey, platform::Hive::CurrentUser);
        EXPECT_EQ(entry.InstallMode, 101);
        EXPECT_EQ(entry.LoggedOnUser, L"PC\\someone");
    }

    // Forty-five entries share the "many" prefix, more than the cap, and the good entry above does
    // not match that prefix. The result must stop at kMaxFoundVersions rather than holding 45 or,
    // across both views, 90.
    PlantedEntries many;
    for (int n = 0; n < 45; ++n)
        many.Add(name + L" many " + std::to_wstring(n),
                 {{L"DisplayName", name + L" many " + std::to_wstring(n)}, {L"UninstallString", engine}});
    found.clear();
    upgrade::ScanUninstallEntries(t.Setup, name + L" many", false, false, found);
    EXPECT_EQ(found.size(), upgrade::kMaxFoundVersions);

    // A product without a name finds nothing, though every entry's name starts with the empty text.
    for (const std::wstring blank : {L"", L"   "}) {
        found.clear();
        upgrade::ScanUninstallEntries(t.Setup, blank, false, false, found);
        // The name is narrowed character by character only for the failure message; it is ASCII
        // here.
        EXPECT_TRUE(found.empty()) << found.size() << " found for \"" << std::string(blank.begin(), blank.end())
                                   << "\"";
    }
}

// Only the lines between the REGISTRY tags are kept. Of these, lines that delete a key under the
// Windows Uninstall list are dropped in either hive and in any letter case, as the lowercase line
// shows. Other deletions, including one with a [32BIT] prefix, keep their order, and the line
// after the closing tag is ignored.
TEST(UpgradeRegistryTakeOver, TheOldRegistryBlockIsKeptWithoutItsOwnEntrysDeletion) {
    const std::vector<std::wstring> lines = {
        L"<PROGRAMINFO>",
        L"NAME:Example",
        L"</PROGRAMINFO>",
        L"<REGISTRY>",
        L"DELETEVALUE:HKEY_CURRENT_USER\\Software\\Example<VALUE>Size",
        L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Example 1.0",
        L"deletekey:hkey_current_user\\software\\microsoft\\windows\\currentversion\\uninstall\\Example 1.0",
        L"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Example",
        L"</REGISTRY>",
        L"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Outside",
    };
    EXPECT_EQ(upgrade::OldRegistryLines(lines),
              (std::vector<std::wstring>{L"DELETEVALUE:HKEY_CURRENT_USER\\Software\\Example<VALUE>Size",
                                         L"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Example"}));
}

// The found name replaces %1, and the two sentences are joined by a single space. Modes 1 and 2
// read alike, and only mode 1 lets the folder be changed. Mode 3 uses the third text, and only in
// English does it insert " in the following folder" before the first sentence's period.
TEST(UpgradeWizardWording, TheFirstScreenSaysWhatWasFoundByTheFolderMode) {
    const forms::UpgradeTexts texts{L"This installer found %1 on your computer.",
                                    L"It will be upgraded and located in:", L"It will be upgraded."};
    struct Case {
        int Mode;
        bool English;
        std::wstring Text;
        bool Changeable;
    } cases[] = {
        {1, true, L"This installer found Example 1.0 on your computer. It will be upgraded and located in:", true},
        {2, true, L"This installer found Example 1.0 on your computer. It will be upgraded and located in:", false},
        {3, true, L"This installer found Example 1.0 on your computer in the following folder. It will be upgraded.",
         false},
        {3, false, L"This installer found Example 1.0 on your computer. It will be upgraded.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forms::UpgradeInstructions(c.Mode, c.English, L"Example 1.0", texts), c.Text) << c.Mode;
        EXPECT_EQ(forms::UpgradeFolderChangeable(c.Mode), c.Changeable) << c.Mode;
    }
}

// The real process group with a clock that runs faster by a factor, and a mutex the test can say is there.
struct FastProcesses : platform::Processes {
    // Factor divides every pause, so 1000 turns each one-second pause into 1 ms and 20 turns it
    // into 50 ms.
    explicit FastProcesses(std::uint32_t factor) : Factor(factor) {}
    // The count records every call, whatever its length. The integer division truncates, so any
    // pause shorter than Factor milliseconds becomes a pause of 0.
    void Pause(std::uint32_t milliseconds) override {
        ++Pauses;
        platform::RealProcesses().Pause(milliseconds / Factor);
    }
    // While Script holds answers, they replace the system's check. The front answer is removed
    // only while another follows it, so {true} answers true forever and {true, true, false} ends
    // on false repeated.
    bool MutexExists(const std::wstring& name) override {
        if (Script.empty()) return platform::RealProcesses().MutexExists(name);
        const bool there = Script.front();
        if (Script.size() > 1) Script.erase(Script.begin());
        return there;
    }
    std::uint32_t Factor;
    // The number of Pause calls since it was last zeroed. The tests compare it to the wait's
    // expected length in seconds.
    int Pauses = 0;
    std::vector<bool> Script;  // answers in turn (the last repeats); empty: the system's
};

// Script {true} keeps the mutex present at every check, so the 60-second wait can only end at its
// limit and return false. The second run ends on the third answer, false, and returns true after 4
// pauses.
TEST(UpgradeMutexWait, EndsAtTheLimitWhileTheMutexStaysAndAtOnceWhenItGoes) {
    TestSetup t;
    FastProcesses processes(1000);
    // The fake is swapped in as the base type the setup holds, so the wait's pauses and mutex
    // checks go through it.
    platform::PlatformSwap swap(t.Setup.Platform.processes, static_cast<platform::Processes&>(processes));
    processes.Script = {true};
    EXPECT_FALSE(upgrade::WaitWhileMutexExists(t.Setup, L"KWBUNINSTALL", 60));
    EXPECT_EQ(processes.Pauses, 61);  // the first second, then one a second to the limit

    processes.Pauses = 0;
    processes.Script = {true, true, false};
    EXPECT_TRUE(upgrade::WaitWhileMutexExists(t.Setup, L"KWBUNINSTALL", 60));
    EXPECT_EQ(processes.Pauses, 4);
}

// Passing the definition path allows a grace period while that file exists, in which an absent
// mutex does not end the wait. The first script reports the mutex from the fourth check on and
// drops it two checks later, after 7 pauses. The second never reports it, so the grace runs out
// after 12 pauses. Once the file is deleted, the wait ends after 2 pauses.
TEST(UpgradeMutexWait, AMutexNotYetMadeGetsAGraceWhileTheDefinitionRemains) {
    TestSetup t;
    FastProcesses processes(1000);
    platform::PlatformSwap swap(t.Setup.Platform.processes, static_cast<platform::Processes&>(processes));
    const std::wstring definition = t.Scratch / L"KWBun.dat";
    // Only whether this file exists matters to the wait, as the third case shows by deleting it.
    WriteFileBytes(definition, "x");
    // The uninstaller's helper takes the mutex only after three seconds: the wait does not end before it.
    processes.Script = {false, false, false, true, true, false};
    EXPECT_TRUE(upgrade::WaitWhileMutexExists(t.Setup, L"KWBUNINSTALL", 60, definition));
    EXPECT_EQ(processes.Pauses, 7);
    // Without the helper ever coming, the grace ends after its ten seconds.
    processes.Pauses = 0;
    processes.Script = {false};
    EXPECT_TRUE(upgrade::WaitWhileMutexExists(t.Setup, L"KWBUNINSTALL", 60, definition));
    EXPECT_EQ(processes.Pauses, 12);
    // Once the definition is gone, an absent mutex is the end.
    DeleteFileW(definition.c_str());
    processes.Pauses = 0;
    // Script is still {false} from the previous case, because its last answer repeats.
    EXPECT_TRUE(upgrade::WaitWhileMutexExists(t.Setup, L"KWBUNINSTALL", 60, definition));
    EXPECT_EQ(processes.Pauses, 2);
}

std::string Utf16File(const std::vector<std::wstring>& lines) { return Utf16FileBytes(lines); }

// Name and Version joined read "Example 2.0". That is the owner line the tests below treat as this
// product's, and "Other 1.0" as another product's. Both the store and the old folder are created
// empty.
struct StoreSetup : TestSetup {
    std::wstring Store;
    std::wstring Old;
    StoreSetup() {
        Setup.Settings.Name = L"Example";
        Setup.Settings.Version = L" 2.0";
        Store = Scratch / L"temp\\KWBUpgradeTemp";
        Old = Scratch / L"old";
        MakeFolder(Old);
        MakeFolder(Store);
    }
    // The owner is always the first line of upgfilelist.dat, followed by one line per stored file.
    // Each line has the form stored path<TO>new path<ORIGSOURCE>source path, optionally ending
    // with <ORIGREM>.
    void WriteList(const std::wstring& owner, const std::vector<std::wstring>& lines) {
        std::vector<std::wstring> all{owner};
        all.insert(all.end(), lines.begin(), lines.end());
        WriteFileBytes(Store + L"\\upgfilelist.dat", Utf16File(all));
    }
};

// This product's stale list sends 1.dat back to its source path and creates the missing sub folder
// on the way, after which the whole store is removed. A list owned by "Other 1.0" leaves both the
// stored file and the old folder untouched.
TEST(UpgradeStore, AStaleStoreOfThisProductGoesBackAtStartUpAndAnotherProductsStaysAlone) {
    {
        StoreSetup t;
        WriteFileBytes(t.Store + L"\\1.dat", "user data");
        t.WriteList(L"Example 2.0",
                    {t.Store + L"\\1.dat<TO>C:\\New\\data.txt<ORIGSOURCE>" + t.Old + L"\\sub\\data.txt<ORIGREM>"});
        t.Setup.Run.Mode = run::DisplayMode::VerySilent;
        upgrade::RecoverFailedUpgrade(t.Setup);
        EXPECT_EQ(ReadFileBytes(t.Old + L"\\sub\\data.txt"), "user data");
        EXPECT_FALSE(PathExists(t.Store));
    }
    {
        StoreSetup t;
        WriteFileBytes(t.Store + L"\\1.dat", "theirs");
        t.WriteList(L"Other 1.0", {t.Store + L"\\1.dat<TO>C:\\New\\x.txt<ORIGSOURCE>" + t.Old + L"\\x.txt"});
        upgrade::RecoverFailedUpgrade(t.Setup);
        EXPECT_EQ(ReadFileBytes(t.Store + L"\\1.dat"), "theirs");
        EXPECT_FALSE(PathExists(t.Old + L"\\x.txt"));
    }
}

// Four lines cover four cases. taken.txt already exists, so it is not overwritten and 1.dat stays
// in the store. free.txt is missing, so 2.dat is moved there. The third line's stored file lies
// outside the store, so it is not moved and stolen.txt is never created. The fourth has a relative
// source and a stored file that does not exist. Because not every line succeeded, the list is kept
// for a later try.
TEST(UpgradeStore, AReversalReplacesNothingAndMovesOnlyTheStoresOwnFiles) {
    StoreSetup t;
    t.Setup.Run.Mode = run::DisplayMode::VerySilent;
    WriteFileBytes(t.Store + L"\\1.dat", "stored one");
    WriteFileBytes(t.Store + L"\\2.dat", "stored two");
    WriteFileBytes(t.Old + L"\\taken.txt", "already there");
    const std::wstring outside = t.Scratch / L"elsewhere.txt";
    WriteFileBytes(outside, "not the store's");
    t.WriteList(L"Example 2.0", {t.Store + L"\\1.dat<TO>C:\\New\\a.txt<ORIGSOURCE>" + t.Old + L"\\taken.txt",
                                 t.Store + L"\\2.dat<TO>C:\\New\\b.txt<ORIGSOURCE>" + t.Old + L"\\free.txt",
                                 outside + L"<TO>C:\\New\\c.txt<ORIGSOURCE>" + t.Old + L"\\stolen.txt",
                                 t.Store + L"\\3.dat<TO>C:\\New\\d.txt<ORIGSOURCE>..\\..\\relative.txt"});
    // A failed reversal at start-up ends the run with 21 and tells where the data is.
    EXPECT_EQ(ExitCodeOf([&] { upgrade::RecoverFailedUpgrade(t.Setup); }), exitcode::StartupError);
    EXPECT_EQ(ReadFileBytes(t.Old + L"\\taken.txt"), "already there");
    EXPECT_EQ(ReadFileBytes(t.Store + L"\\1.dat"), "stored one");
    EXPECT_EQ(ReadFileBytes(t.Old + L"\\free.txt"), "stored two");
    EXPECT_EQ(ReadFileBytes(outside), "not the store's");
    EXPECT_FALSE(PathExists(t.Old + L"\\stolen.txt"));
    EXPECT_TRUE(PathExists(t.Store + L"\\upgfilelist.dat"));
    // The reason file is read from the temp folder under the scratch folder, beside the store. Its
    // first line must name the failed reversal and the store's path.
    const auto reason = Utf16Lines(ReadFileBytes(t.Scratch / L"temp\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason[0].find(L"An attempted reversal was NOT successful"), std::wstring::npos);
    EXPECT_NE(reason[0].find(t.Store), std::wstring::npos);
}

// The loop runs once moving and once copying, and each pass gets a fresh setup. The store folder
// is removed first so that PrepareUpgradeFiles has to create it. CompleteUpgradePaths runs after
// the upgrade files are listed, in the same order the other setups use.
TEST(UpgradeStore, APatternsFilesLeaveTheirFoldersAndThePatternsFolderBehindEmptyAndGone) {
    for (const bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "copying" : "moving");
        StoreSetup t;
        RemoveDirectoryW(t.Store.c_str());
        auto& run = t.Setup.Run;
        run.OldInstallFolder = t.Old;
        run.ProgramFolder = t.Scratch / L"new";
        t.Setup.Settings.UpgradeForceCopy = copying;
        const std::wstring data = t.Old + L"\\data";
        MakeFolder(data);
        MakeFolder(data + L"\\sub");
        WriteFileBytes(data + L"\\a.txt", "a");
        WriteFileBytes(data + L"\\sub\\b.txt", "b");
        t.Setup.Items.UpgradeFiles.push_back({L"data\\*.txt<RECURSIVE>", L"data\\*.txt<RECURSIVE>"});
        upgrade::CompleteUpgradePaths(t.Setup);
        testing_support::OpenTestLog(t.Setup, t.Scratch / L"log.txt");

        // a.txt and b.txt hold one byte each, and the check sums the two sizes. So the test passes
        // whichever of them was stored as 1.dat, as long as both arrive and the data folder is
        // gone.
        ASSERT_TRUE(upgrade::PrepareUpgradeFiles(t.Setup, upgrade::AffectedDefinitionList{}));
        EXPECT_FALSE(PathExists(data));
        EXPECT_EQ(ReadFileBytes(t.Store + L"\\1.dat").size() + ReadFileBytes(t.Store + L"\\2.dat").size(), 2u);
        std::vector<std::wstring> removals;
        for (const auto& line : testing_support::LoggedLines(t.Setup)) {
            const size_t at = line.find(L" - Removing original ");
            // Adding 3 skips the " - " in front of each message, so what remains starts at
            // "Removing".
            if (at != std::wstring::npos) removals.push_back(line.substr(at + 3));
        }
        const std::wstring each = copying ? L"Removing original file/folder: " : L"Removing original folder: ";
        std::vector<std::wstring> expected;
        // When copying, every file and subfolder gets its own "file/folder" line, b.txt before its
        // sub folder. That gives three such lines plus the final line for data itself. When
        // moving, only sub and then data are logged, both as folders.
        if (copying) {
            // Last found first: a folder's files before the folder.
            const auto b = std::find(removals.begin(), removals.end(), each + data + L"\\sub\\b.txt");
            const auto sub = std::find(removals.begin(), removals.end(), each + data + L"\\sub");
            EXPECT_NE(b, removals.end());
            EXPECT_LT(b, sub);
            EXPECT_EQ(std::count(removals.begin(), removals.end(), each + data + L"\\a.txt"), 1);
            EXPECT_EQ(removals.size(), 4u);
        } else {
            EXPECT_EQ(removals,
                      (std::vector<std::wstring>{each + data + L"\\sub", L"Removing original folder: " + data}));
        }
        ASSERT_FALSE(removals.empty());
        // In both modes, the pattern's own folder is the last thing removed, and it is logged as a
        // folder.
        EXPECT_EQ(removals.back(), L"Removing original folder: " + data);
    }
}

// The list names 1.dat, which was never written, and 2.dat, which was. The transfer still returns
// true, delivers 2.dat to new\b.txt, creating the new folder, and removes the store.
TEST(UpgradeStore, AStoredFileThatIsGoneIsReportedButDoesNotFailTheTransfer) {
    StoreSetup t;
    t.Setup.Items.UpgradeFiles.push_back({L"a.txt", L"a.txt"});
    const std::wstring target = t.Scratch / L"new\\b.txt";
    WriteFileBytes(t.Store + L"\\2.dat", "b");
    t.WriteList(L"Example 2.0",
                {t.Store + L"\\1.dat<TO>" + (t.Scratch / L"new\\a.txt") + L"<ORIGSOURCE>" + t.Old + L"\\a.txt",
                 t.Store + L"\\2.dat<TO>" + target + L"<ORIGSOURCE>" + t.Old + L"\\b.txt"});
    testing_support::OpenTestLog(t.Setup, t.Scratch / L"log.txt");
    EXPECT_TRUE(upgrade::TransferUpgradeFiles(t.Setup, t.Store, upgrade::Direction::ToNewLocation));
    EXPECT_EQ(ReadFileBytes(target), "b");
    EXPECT_FALSE(PathExists(t.Store));
    const auto lines = testing_support::LoggedLines(t.Setup);
    // The error line quotes the list line only up to its target, without the <ORIGSOURCE> part.
    const auto error =
        std::find(lines.begin(), lines.end(),
                  L" - ERROR: Error relating to line: " + t.Store + L"\\1.dat<TO>" + (t.Scratch / L"new\\a.txt"));
    ASSERT_NE(error, lines.end());
    // The check that two lines follow the error comes before they are dereferenced below.
    ASSERT_LT(error + 2, lines.end());
    // The number is 2 and the description names the missing stored file, followed by a line saying
    // the transfer carries on.
    EXPECT_EQ(*(error + 1), L" - ERROR NUMBER/DESCRIPTION: 2 - the stored file was not found: " + t.Store + L"\\1.dat");
    EXPECT_EQ(*(error + 2), L" - Resuming control with next statement");
}

// The old version's folder with the uninstaller double as its uninstaller and a definition, as an earlier
// install leaves them.
struct OldVersionSetup : StoreSetup {
    std::wstring Data;
    // mode and holdSeconds are written as plain bytes into the old folder beside the copied
    // double. The definition is written in UTF-16. The store folder is removed so that only the
    // run under test can create it. ProgramFolder differs from Old, so keeping data.txt needs the
    // store.
    OldVersionSetup(const char* mode, const char* holdSeconds) {
        auto& run = Setup.Run;
        wchar_t module[MAX_PATH];
        // With a null module, this gives the test executable's own path. The double is expected in
        // that same folder, found by cutting the path at its last backslash.
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        std::wstring double_ = module;
        double_ = double_.substr(0, double_.rfind(L'\\')) + L"\\old_uninstaller_double.exe";
        const std::wstring uninstaller = Old + L"\\Uninstall-Example.exe";
        // FALSE lets the copy replace a file already there.
        EXPECT_TRUE(CopyFileW(double_.c_str(), uninstaller.c_str(), FALSE));
        WriteFileBytes(Old + L"\\oldun-mode.txt", mode);
        WriteFileBytes(Old + L"\\oldun-hold.txt", holdSeconds);
        WriteFileBytes(Old + L"\\KWBun.dat", Utf16File({L"<PROGRAMINFO>", L"NAME:Example", L"</PROGRAMINFO>"}));
        Data = Old + L"\\data.txt";
        WriteFileBytes(Data, "changed by the user");
        RemoveDirectoryW(Store.c_str());
        run.RunMode = run::InstallType::Patch;
        run.DefinedType = run::InstallType::ApplicationWithUpgradeSupport;
        run.Mode = run::DisplayMode::VerySilent;
        run.OldInstallFolder = Old;
        run.OldDefinitionPath = Old + L"\\KWBun.dat";
        run.OldUninstallerPath = uninstaller;
        run.OldDisplayName = L"Example 1.0";
        run.ProgramFolder = Scratch / L"new";
        Setup.Items.UpgradeFiles.push_back({L"data.txt", L"data.txt"});
        upgrade::CompleteUpgradePaths(Setup);
    }
};

// In "fail" mode the run ends with OldUninstallerCrashed. data.txt is back with its content, and
// no store is left. The reason line reports that the reversal succeeded.
TEST(UpgradeRemoval, AnUninstallerThatFailsEndsWith9AndTheKeptFileComesBack) {
    OldVersionSetup t("fail", "0");
    EXPECT_EQ(ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); }), exitcode::OldUninstallerCrashed);
    EXPECT_EQ(ReadFileBytes(t.Data), "changed by the user");
    EXPECT_FALSE(PathExists(t.Store));
    // The file's bytes are read as UTF-16 with no mark of their own. A little-endian byte order
    // mark is put in front and a UTF-16 CR LF after, so Utf16Lines yields exactly one line. The
    // explicit length 4 keeps the embedded nulls in the string.
    const auto args = Utf16Lines("\xFF\xFE" + ReadFileBytes(t.Old + L"\\oldun-args.txt") + std::string("\r\0\n\0", 4));
    ASSERT_EQ(args.size(), 1u);
    // The double must have been given the old definition path followed by /AUTO /NS.
    EXPECT_NE(args[0].find(t.Old + L"\\KWBun.dat /AUTO /NS"), std::wstring::npos) << args[0];
    const auto reason = Utf16Lines(ReadFileBytes(t.Scratch / L"temp\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(
        reason[0],
        L"Upgrade failed due to apparent uninstaller crash, but attempted upgrade reversal completed successfully.");
}

TEST(UpgradeRemoval, AFailedRemovalWhoseKeptFileNeverExistedLeavesNoStoreBehind) {
    // The store holds only its list: the next run must not take it for a failed upgrade's data.
    OldVersionSetup t("fail", "0");
    // With the file to keep deleted beforehand, nothing is stored. The only thing the store could
    // hold is its list, and it must be gone too.
    DeleteFileW(t.Data.c_str());
    EXPECT_EQ(ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); }), exitcode::OldUninstallerCrashed);
    EXPECT_FALSE(PathExists(t.Store));
    EXPECT_FALSE(PathExists(t.Data));
    const auto reason = Utf16Lines(ReadFileBytes(t.Scratch / L"temp\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(
        reason[0],
        L"Upgrade failed due to apparent uninstaller crash, but attempted upgrade reversal completed successfully.");
}

// The old definition's OVFOLDERNUM of 3 names backup set 3 under OverwriteFileBackups. In "delete"
// mode the double removes the paths listed in oldun-delete.txt, here the definition itself. Either
// way the parent folder must be gone afterwards. The "found left-behind" line appears only when
// set 3 existed, and the parent's removal is logged in both passes.
TEST(UpgradeRemoval, LeftBehindBackupSetsGoAfterTheRemovalWithTheirParentFolder) {
    for (const bool setLeft : {true, false}) {
        SCOPED_TRACE(setLeft ? "an empty set left behind" : "no backup folder left");
        OldVersionSetup t("delete", "0");
        t.Setup.Settings.UpgradeRemoveOfb = true;
        // The old uninstaller removes its definition: the removal succeeds.
        WriteFileBytes(t.Old + L"\\KWBun.dat", Utf16File({L"<PROGRAMINFO>", L"NAME:Example", L"</PROGRAMINFO>",
                                                          L"<MISCELLANEOUS>", L"OVFOLDERNUM:3", L"</MISCELLANEOUS>"}));
        std::string list;
        // Each wide character is cast to a single byte. This matches only while the scratch path
        // is ASCII.
        for (const wchar_t c : t.Old + L"\\KWBun.dat") list += static_cast<char>(c);
        WriteFileBytes(t.Old + L"\\oldun-delete.txt", list);
        const std::wstring parent = t.Old + L"\\OverwriteFileBackups";
        if (setLeft) {
            MakeFolder(parent);
            MakeFolder(parent + L"\\3");
        }
        testing_support::OpenTestLog(t.Setup, t.Scratch / L"log.txt");

        upgrade::RunPreinstallUpgrade(t.Setup);
        EXPECT_FALSE(PathExists(parent));
        const auto lines = testing_support::LoggedLines(t.Setup);
        // Log messages carry a " - " prefix, and each must match a whole logged line exactly as
        // written.
        const auto has = [&](const std::wstring& text) {
            return std::find(lines.begin(), lines.end(), L" - " + text) != lines.end();
        };
        EXPECT_EQ(has(L"Old version affected OverwriteFileBackups folder found left-behind: " + parent + L"\\3"),
                  setLeft);
        // The set held no files: nothing to say about removing them.
        EXPECT_FALSE(has(L"Removing all files in affected OverwriteFileBackups folder and then removing the folder"));
        EXPECT_TRUE(
            has(L"There are no more OverwriteFileBackups subfolders, so attemping removal of parent OFB folder"));
    }
}

// At a factor of 20, each one-second pause lasts 50 ms, so the 60-second limit passes in about 3
// s. The real double, however, holds the mutex for 4 s.
TEST(UpgradeRemoval, AHangingUninstallerEndsWith10AndNothingGoesBackUntilItHasEnded) {
    // The helper holds the mutex for 4 s; the limit of 60 s passes in 3 s at twenty times the speed.
    OldVersionSetup t("hang", "4");
    FastProcesses processes(20);
    platform::PlatformSwap swap(t.Setup.Platform.processes, static_cast<platform::Processes&>(processes));
    const DWORD started = GetTickCount();
    EXPECT_EQ(ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); }), exitcode::OldUninstallerTimedOut);
    const DWORD took = GetTickCount() - started;
    // Anything shorter than 3500 ms would mean the kept file was put back while the hanging
    // uninstaller still held the mutex.
    EXPECT_GE(took, 3500u);  // the file went back only once the helper had let go
    EXPECT_LT(took, 30000u);
    EXPECT_EQ(ReadFileBytes(t.Data), "changed by the user");
    EXPECT_FALSE(PathExists(t.Store));
    const auto reason = Utf16Lines(ReadFileBytes(t.Scratch / L"temp\\kwbreturnerror.dat"));
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason[0],
              L"Upgrade failed due to apparent uninstaller crash (timeout), but attempted upgrade reversal "
              L"completed successfully.");
}

TEST(UpgradeRemoval, AFileThatCannotBeStoredKeepsTheOldUninstallerFromRunning) {
    OldVersionSetup t("keep", "0");
    // The file to keep is open without sharing: it can be neither moved nor copied into the store.
    HANDLE locked = CreateFileW(t.Data.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const std::uint32_t code = ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); });
    CloseHandle(locked);
    EXPECT_EQ(code, exitcode::OldUninstallerCrashed);
    // The missing args file shows the double was never started.
    EXPECT_FALSE(PathExists(t.Old + L"\\oldun-args.txt"));
    EXPECT_EQ(ReadFileBytes(t.Data), "changed by the user");
}

// An active restart manager with 3 reported programs gives 60 + 3 × 35 = 165 seconds. With it
// inactive, or with no programs reported, the limit stays at 60. Each wait pauses once more than
// its limit, and there are two waits, so 165 gives 332 pauses.
TEST(UpgradeRemoval, EachProgramTheRestartManagerReportedGivesTheOldUninstaller35SecondsMore) {
    struct Case {
        bool RmActive;
        std::int32_t Apps;
        int Limit;
    } cases[] = {{false, 3, 60}, {true, 3, 165}, {true, 0, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        // The double ends at once and leaves its definition; the mutex seems held throughout, so each wait runs
        // to its limit: once for the removal, once more before anything would be put back.
        OldVersionSetup t("keep", "0");
        t.Setup.Run.RmActive = c.RmActive;
        t.Setup.Run.RmAffectedCount = c.Apps;
        FastProcesses processes(1000);
        processes.Script = {true};
        platform::PlatformSwap swap(t.Setup.Platform.processes, static_cast<platform::Processes&>(processes));
        EXPECT_EQ(ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); }), exitcode::OldUninstallerTimedOut);
        EXPECT_EQ(processes.Pauses, 2 * (c.Limit + 1));
    }
}

// The same old version, its data file listed in its uninstall definition, so that the file can stay in place.
struct InPlaceOldVersion : OldVersionSetup {
    // The exact bytes of the definition, so the tests can check that the file was restored byte
    // for byte.
    std::string Definition;
    // ProgramFolder is set to Old before the paths are completed again. The entry starts with a
    // handling value of 0. The definition lists data.txt and the uninstaller, and the double's
    // delete list names data.txt followed by CR LF.
    InPlaceOldVersion(const char* mode) : OldVersionSetup(mode, "0") {
        // The new version goes where the old one is: the file can stay where it is.
        Setup.Run.ProgramFolder = Old;
        Setup.Items.UpgradeFiles = {{L"data.txt", L"data.txt", 0}};
        upgrade::CompleteUpgradePaths(Setup);
        Definition = Utf16File({L"<PROGRAMINFO>", L"NAME:Example", L"</PROGRAMINFO>", L"<UNINSTALLFILES>", Data,
                                Old + L"\\Uninstall-Example.exe", L"</UNINSTALLFILES>"});
        WriteFileBytes(Old + L"\\KWBun.dat", Definition);
        WriteFileBytes(Old + L"\\oldun-delete.txt", std::string(Data.begin(), Data.end()) + "\r\n");
    }
    // The first lines of the temp folder's kwbreturnerror.dat, as written by a failed run.
    std::vector<std::wstring> Reason() { return Utf16Lines(ReadFileBytes(Scratch / L"temp\\kwbreturnerror.dat")); }
};

// "fail" ends with OldUninstallerCrashed. "delete" removes data.txt, leaves the definition and
// ends with OldUninstallerTimedOut. In both cases the entry's handling changes from 0 to 1, the
// uninstaller runs, and data.txt and the definition are both back byte for byte. The store is
// never created, and the reason lines must match the text exactly.
TEST(UpgradeRemoval, AFileKeptInPlaceSurvivesEveryFailedRemovalAndTheOldDefinitionComesBack) {
    struct Case {
        const char* Mode;
        std::uint32_t Exit;
        std::wstring Reason;
    } cases[] = {
        {"fail", exitcode::OldUninstallerCrashed,
         L"The OLD version of the program WAS FOUND, but could NOT be removed."},
        // Deletes the very file it was told to keep, and leaves its definition.
        {"delete", exitcode::OldUninstallerTimedOut,
         L"The OLD version of the program WAS FOUND, but could NOT be removed due to an apparrent uninstaller "
         L"crash."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        InPlaceOldVersion t(c.Mode);
        FastProcesses processes(1000);
        // Script is left empty, so mutex checks go to the system; only the pauses are shortened.
        platform::PlatformSwap swap(t.Setup.Platform.processes, static_cast<platform::Processes&>(processes));
        EXPECT_EQ(ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); }), c.Exit);
        EXPECT_EQ(t.Setup.Items.UpgradeFiles[0].Handling, 1);
        EXPECT_TRUE(PathExists(t.Old + L"\\oldun-args.txt"));
        EXPECT_EQ(ReadFileBytes(t.Data), "changed by the user");
        EXPECT_EQ(ReadFileBytes(t.Old + L"\\KWBun.dat"), t.Definition);
        EXPECT_FALSE(PathExists(t.Store));  // nothing went through the store
        const auto reason = t.Reason();
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0], c.Reason);
    }
}

TEST(UpgradeRemoval, EditsThatCannotBePutInPlaceSendTheKeptFileThroughTheStoreOrStopTheRemoval) {
    struct Case {
        const char* Name;
        bool LockData;
        bool UninstallerRuns;
    } cases[] = {{"stored instead", false, true}, {"neither kept nor stored", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        InPlaceOldVersion t("fail");
        // Readable, but not to be replaced while this handle is open.
        HANDLE definition = CreateFileW((t.Old + L"\\KWBun.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(definition, INVALID_HANDLE_VALUE);
        HANDLE data = c.LockData ? CreateFileW(t.Data.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                 : INVALID_HANDLE_VALUE;
        const std::uint32_t code = ExitCodeOf([&] { upgrade::RunPreinstallUpgrade(t.Setup); });
        CloseHandle(definition);
        if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
        EXPECT_EQ(code, exitcode::OldUninstallerCrashed);
        EXPECT_EQ(PathExists(t.Old + L"\\oldun-args.txt"), c.UninstallerRuns);
        EXPECT_EQ(ReadFileBytes(t.Data), "changed by the user");
        EXPECT_EQ(ReadFileBytes(t.Old + L"\\KWBun.dat"), t.Definition);
        EXPECT_FALSE(PathExists(t.Store));
        // Only the case where the uninstaller ran writes the reversal's reason line, so the other
        // case skips the check.
        if (!c.UninstallerRuns) continue;
        // The file went through the store and came back from it.
        const auto reason = t.Reason();
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason[0],
                  L"Upgrade failed due to apparent uninstaller crash, but attempted upgrade reversal completed "
                  L"successfully.");
    }
}

}  // namespace
