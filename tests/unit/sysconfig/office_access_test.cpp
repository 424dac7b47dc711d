// Access and Office: the Access folder and bits from its registration (or the checker's folder), trusted
// locations after the existing ones, and first-run settings for the Access runtime being installed. The
// checker's report is set directly in the run state; the registry roots are moved below a scratch key.
#include "sysconfig/office_access.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "privilege_fakes.h"
#include "registry_scratch.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::wstring>;

// Members are built in declaration order, so the scratch key exists before the hives point into
// it. The swap routes setup.Platform.registry to those hives for the test's life, and destruction
// in reverse order restores the registry before the scratch key goes.
struct OfficeAccess : ::testing::Test {
    testing_support::ScratchRegistryKey scratch;
    testing_support::TestSetup t;
    run::Setup& setup = t.Setup;
    testing_support::HivesInScratch hives{scratch.Path()};
    platform::PlatformSwap<platform::Registry> swap{setup.Platform.registry, hives};

    void SetUp() override {
        testing_support::OpenTestLog(setup, t.Scratch / L"install.log");
        setup.Run.RegistryView = run::kRegistryView32;
        setup.Run.ProgramFolder = LR"(C:\Apps\Orders)";
        setup.Settings.Name = L"Orders";
        // The leading space shows the Description is name and version joined directly: "Orders" +
        // " 2.0" gives "Orders 2.0".
        setup.Settings.Version = L" 2.0";
    }
    // Writes through the real API under HKEY_CURRENT_USER, at the place hives.Moved maps the fake
    // hive's key to. A null name only creates the key. The size counts the terminating null: (size
    // + 1) × sizeof(wchar_t) bytes.
    void Write(platform::Hive hive, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, hives.Moved(hive, key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        if (name)
            RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    // Each key is suffixed with " @" and its view number, so one comparison checks key and view
    // together; the expectations use 0, 32 and 64.
    Lines CreatedKeys() const {
        Lines keys;
        for (const auto& item : setup.Items.CreateKeys) keys.push_back(item.Key + L" @" + std::to_wstring(item.View));
        return keys;
    }
    Lines Statements() const {
        Lines lines;
        for (const auto& item : setup.Items.SetValues)
            lines.push_back(item.Statement + L" @" + std::to_wstring(item.View));
        return lines;
    }
};

// The test program is copied in as MSACCESS.EXE so the folder holds a real image whose bitness
// matches this build. The expected bits therefore follow sizeof(void*): 8 gives "64", otherwise
// "32".
TEST_F(OfficeAccess, TheFolderComesFromTheRegistrationOnlyWithItsClosingBackslash) {
    testing_support::ScratchFolder access;
    const std::wstring program = access / L"MSACCESS.EXE";
    // A real 64-bit or 32-bit image: this test program itself.
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(CopyFileW(std::wstring(self, n).c_str(), program.c_str(), FALSE));
    const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
    struct Case {
        const wchar_t* CurVer;
        std::wstring Path;
        std::wstring Folder;
        std::wstring Bits;
    } cases[] = {
        {L"Access.Application.14", access.Path() + L"\\", access.Path(), bits},
        {L"access.application.14", access.Path() + L"\\", access.Path(), bits},
        {L"Access.Application.14", access.Path(), L"C:\\Reported", L"32"},          // no closing backslash
        {L"Access.Application.13", access.Path() + L"\\", L"C:\\Reported", L"32"},  // no such version
        {L"Access.Application.14x", access.Path() + L"\\", L"C:\\Reported", L"32"},
        {L"Access.Application.14", LR"(C:\Nowhere\)", L"C:\\Reported", L"32"},  // no MSACCESS.EXE there
    };
    // Each case rewrites both registry values and resets the run's Access fields, so nothing found
    // in one case leaks into the next. The registration is used only when the CurVer name matches
    // version 14 in any letter case, the Path ends in a backslash and MSACCESS.EXE is there.
    // Otherwise the reported folder and 32 bits are kept, as with ".13", "14x", a Path without its
    // closing backslash or a folder without the program.
    for (const Case& c : cases) {
        Write(platform::Hive::ClassesRoot, L"Access.Application\\CurVer", L"", c.CurVer);
        Write(platform::Hive::LocalMachine, L"SOFTWARE\\Microsoft\\Office\\14.0\\Access\\InstallRoot", L"Path", c.Path);
        setup.Run.AccessFolder.clear();
        setup.Run.AccessBits = L"32";
        setup.Run.ReportedAccessFolder = L"C:\\Reported";
        setup.Run.Is64BitWindows = true;  // the 64-bit view is searched too
        // The view is set to 64 before the call and checked afterwards, showing LocateAccess
        // returns the run to its own view after searching other views.
        setup.Run.RegistryView = run::kRegistryView64;
        sysconfig::LocateAccess(setup);
        EXPECT_EQ(setup.Run.AccessFolder, c.Folder) << c.CurVer << " " << testing::PrintToString(c.Path);
        EXPECT_EQ(setup.Run.AccessBits, c.Bits) << c.CurVer;
        EXPECT_EQ(setup.Run.RegistryView.Bits, platform::View::Bits64);  // the run's own view again
    }
    // A file that is not a program image, here the install log, yields an empty bits string.
    EXPECT_EQ(sysconfig::ProgramBits(setup, t.Scratch / L"install.log"), L"");
}

// Location1 and Location2 already exist, so new entries continue at Location3 for the program
// folder and Location4 for the network share. Both paths gain a closing backslash.
// AllowNetworkLocations is set once on the parent key, between the two locations' statements.
TEST_F(OfficeAccess, TwoExistingTrustedLocationsMakeTheProgramFolderLocationThree) {
    const std::wstring locations = L"SOFTWARE\\Microsoft\\Office\\16.0\\Access\\Security\\Trusted Locations";
    Write(platform::Hive::CurrentUser, locations + L"\\Location1", nullptr, L"");
    Write(platform::Hive::CurrentUser, locations + L"\\Location2", nullptr, L"");
    setup.Settings.AccessTl = LR"(\\server\share\data)";
    setup.Run.IsAdmin = false;
    sysconfig::AddAccessTrustedLocations(setup, L"16.0");
    const std::wstring cu = L"HKEY_CURRENT_USER\\" + locations;
    EXPECT_EQ(CreatedKeys(), (Lines{cu + L"\\Location3 @0", cu + L"\\Location4 @0"}));
    EXPECT_EQ(Statements(), (Lines{
                                cu + L"\\Location3<VALUE>Path<TO>C:\\Apps\\Orders\\ @0",
                                cu + L"\\Location3<VALUE>Description<TO>Orders 2.0 @0",
                                cu + L"\\Location3<VALUE>AllowSubfolders<TO>1<TYPE>DWORD @0",
                                cu + L"<VALUE>AllowNetworkLocations<TO>1<TYPE>DWORD @0",
                                cu + L"\\Location4<VALUE>Path<TO>\\\\server\\share\\data\\ @0",
                                cu + L"\\Location4<VALUE>Description<TO>Orders 2.0 @0",
                                cu + L"\\Location4<VALUE>AllowSubfolders<TO>1<TYPE>DWORD @0",
                            }));

    // An administrator's install trusts the folder machine-wide too, in both views, each counted on its own.
    setup.Items.CreateKeys.clear();
    // Nothing from the first pass was written to the registry, so the user's next free entry is
    // still Location3. HKEY_LOCAL_MACHINE has none, so it gets Location1 in the 32 and the 64
    // view. With no share, each of the three locations has three values: 9 in all.
    setup.Items.SetValues.clear();
    setup.Settings.AccessTl.clear();
    setup.Run.IsAdmin = true;
    sysconfig::AddAccessTrustedLocations(setup, L"16.0");
    const std::wstring lm = L"HKEY_LOCAL_MACHINE\\" + locations;
    EXPECT_EQ(CreatedKeys(), (Lines{cu + L"\\Location3 @0", lm + L"\\Location1 @32", lm + L"\\Location1 @64"}));
    EXPECT_EQ(setup.Items.SetValues.size(), 9u);
}

TEST_F(OfficeAccess, TheRuntimeBeingInstalledGetsFirstRunSettingsUnlessItsOfficeIsThere) {
    struct Case {
        const wchar_t* Installing;
        Lines Office;
        std::wstring Added;
    } cases[] = {
        {L"Access 2019 Runtime", {}, L"16.0,"},
        {L"Access 2010 Runtime", {L"2013"}, L"14.0,"},
        {L"Access 2010 Runtime", {L"2010"}, L""},
        {L"Access 2007 and 2013", {}, L"12.0,15.0,"},
        {L"Access 97", {}, L""},
        {L"", {}, L""},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh setup with its own moved hives, so neither statements nor added
        // versions build up across cases.
        testing_support::TestSetup local;
        testing_support::HivesInScratch moved{scratch.Path()};
        platform::PlatformSwap<platform::Registry> guard(local.Setup.Platform.registry, moved);
        testing_support::OpenTestLog(local.Setup, local.Scratch / L"install.log");
        local.Setup.Run.AccessVersionToInstall = c.Installing;
        local.Setup.Run.OfficeVersions = c.Office;
        sysconfig::AddOfficeAndAccessStatements(local.Setup);
        EXPECT_EQ(local.Setup.Run.OfficeFirstRunAdded, c.Added) << c.Installing;
    }

    setup.Run.AccessVersionToInstall = L"Access 2019 Runtime";
    // FirstRun already exists, so only Common\General and Common\PTWatson are created, while all
    // four values are still set.
    Write(platform::Hive::CurrentUser, L"SOFTWARE\\Microsoft\\Office\\16.0\\FirstRun", nullptr, L"");
    sysconfig::AddOfficeAndAccessStatements(setup);
    EXPECT_EQ(testing_support::LoggedLines(setup),
              (Lines{L"",
                     L" - Added Office First Run info for version 16.0 to be installed during Registry operations "
                     L"later.",
                     L""}));
    const std::wstring p = L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Office\\16.0";
    // The key that exists already is not created again.
    EXPECT_EQ(CreatedKeys(), (Lines{p + L"\\Common\\General @0", p + L"\\Common\\PTWatson @0"}));
    EXPECT_EQ(Statements(), (Lines{p + L"\\Common\\General<VALUE>ShownFirstRunOptin<TO>1<TYPE>DWORD<IF><NOTEXIST> @0",
                                   p + L"\\Common<VALUE>qmenable<TO>0<TYPE>DWORD<IF><NOTEXIST> @0",
                                   p + L"\\Common\\PTWatson<VALUE>PTWOptIn<TO>0<TYPE>DWORD<IF><NOTEXIST> @0",
                                   p + L"\\FirstRun<VALUE>disablemovie<TO>1<TYPE>DWORD<IF><NOTEXIST> @0"}));
    // Every statement carries the <NOTEXIST> condition, the same one seen at the end of each
    // statement text.
    for (const auto& item : setup.Items.SetValues) EXPECT_EQ(item.Condition, L"<NOTEXIST>");
}

TEST_F(OfficeAccess, AnUpgradeKeepsTheEarlierVersionsFirstRunSettingsAndTrustedLocationsCoverEveryVersion) {
    // The earlier run's list mixes a valid version with an empty entry, a blank one, a non-number
    // and a path-like entry. Only "14.0," is kept. The two bad entries are each logged once, the
    // path-like one last.
    setup.Run.OldOfficeFirstRunAdded = L"14.0, ,garbage.x,16.0\\..\\Evil,";
    sysconfig::AddOfficeAndAccessStatements(setup);
    EXPECT_EQ(setup.Run.OfficeFirstRunAdded, L"14.0,");
    const Lines log = testing_support::LoggedLines(setup);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         L" - Office version of the earlier version not used (not a version number): garbage.x"),
              1);
    EXPECT_EQ(log.back(), L" - Office version of the earlier version not used (not a version number): 16.0\\..\\Evil");
    // With carrying over turned off, the earlier run's versions are no longer taken, so the list
    // stays empty.
    setup.Settings.AccessOfficeFirstRunOnUpg = false;
    setup.Run.OfficeFirstRunAdded.clear();
    sysconfig::AddOfficeAndAccessStatements(setup);
    EXPECT_EQ(setup.Run.OfficeFirstRunAdded, L"");

    setup.Items.CreateKeys.clear();
    // Asking for trusted locations creates one key per Office version, 12.0 through 18.0 without
    // 13.0.
    setup.Run.AccessTrustedLocationsWanted = true;
    sysconfig::AddOfficeAndAccessStatements(setup);
    Lines versions;
    // Offset 44 is the length of "HKEY_CURRENT_USER\SOFTWARE\Microsoft\Office\" (18 + 9 + 10 + 7),
    // so the next four characters are the version.
    for (const auto& item : setup.Items.CreateKeys) versions.push_back(item.Key.substr(44, 4));
    EXPECT_EQ(versions, (Lines{L"12.0", L"14.0", L"15.0", L"16.0", L"17.0", L"18.0"}));
}

}  // namespace
