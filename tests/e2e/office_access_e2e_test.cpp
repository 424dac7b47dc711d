// Access products end to end: the real Setup.exe runs an Access checker (a stand-in that writes the checker's
// report), takes the Access folder and bit width from it or, when the report names no folder, from Access's
// registration, puts them into the definition's tokens, and registers the program folder as a trusted
// location after the ones already there; the product's uninstaller takes its locations away again.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

const wchar_t kProduct[] = L"E2E Access Orders";
const std::wstring kOffice = L"Software\\Microsoft\\Office\\";
const wchar_t* const kTrustedVersions[] = {L"12.0", L"14.0", L"15.0", L"16.0", L"17.0", L"18.0"};
const std::wstring kLocations = L"\\Access\\Security\\Trusted Locations";

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

std::string Joined(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const auto& line : lines) text += Narrow(line) + "\n";
    return text;
}

// The Access and Office keys of this Wine prefix (it has no Office of its own) and the product's entry in the
// list of installed programs: gone before and after each test, in both views of both roots.
struct OfficeKeys {
    OfficeKeys() { Remove(); }
    ~OfficeKeys() { Remove(); }
    static void Remove() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
                // Keys opened in a view are that view's own: the deletions below them stay in it.
                HKEY office = nullptr;
                if (RegOpenKeyExW(root, L"Software\\Microsoft\\Office", 0, KEY_ALL_ACCESS | view, &office) ==
                    ERROR_SUCCESS) {
                    for (const wchar_t* version : {L"12.0", L"14.0", L"15.0", L"16.0", L"17.0", L"18.0", L"99.0"})
                        for (const wchar_t* part : {L"\\Access", L"\\Common", L"\\FirstRun"})
                            RegDeleteTreeW(office, (version + std::wstring(part)).c_str());
                    RegCloseKey(office);
                }
                HKEY list = nullptr;
                if (RegOpenKeyExW(root, L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL", 0,
                                  KEY_ALL_ACCESS | view, &list) == ERROR_SUCCESS) {
                    RegDeleteTreeW(list, (std::wstring(kProduct) + L" 1.0").c_str());
                    RegCloseKey(list);
                }
            }
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY classes = nullptr;
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"", 0, KEY_ALL_ACCESS | view, &classes) != ERROR_SUCCESS) continue;
            RegDeleteTreeW(classes, L"Access.Application");
            RegCloseKey(classes);
        }
    }
};

bool SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value, REGSAM view = 0) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

// A value as text (numbers in decimal); "-" when the key or value is missing.
std::wstring Stored(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return L"-";
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return L"-";
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_wstring(number);
    }
    return data;
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

bool UninstallMutexExists() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"KWBUNINSTALL");
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// The Access prerequisite checked by the stand-in checker "tool.exe" alone, with the report lines given
// (separated by "|").
std::vector<std::wstring> CheckerOnly(int specialFlag, const std::wstring& report) {
    return {L"CUSTOMPREREQUISITE:Microsoft Access", L"SPECIALFLAG:" + std::to_wstring(specialFlag),
            L"RUNCHECKEXE:tool.exe /ret2:" + report, L"/CUSTOMPREREQUISITE"};
}

// A product with an Access prerequisite; its registry statement records what the Access tokens became.
struct AccessProduct : Distribution {
    std::wstring ValueKey = L"Software\\KWB E2E Access " + std::to_wstring(GetCurrentProcessId());
    AccessProduct(const std::vector<std::wstring>& prerequisite, const std::vector<std::wstring>& miscellaneous = {}) {
        std::wstring text = L"<PROGRAMINFO>\r\nNAME:" + std::wstring(kProduct) +
                            L"\r\nVERSION:1.0\r\n</PROGRAMINFO>\r\n<PREREQUISITES>\r\n";
        for (const auto& line : prerequisite) text += line + L"\r\n";
        text +=
            L"</PREREQUISITES>\r\n<INSTALL>\r\nfiles\\orders.txt<TO><PROGRAMFOLDER>\\orders.txt\r\n</INSTALL>\r\n"
            L"<REGISTRY>\r\nCREATEKEY:HKEY_CURRENT_USER\\" +
            ValueKey + L"\r\nSETKEYVALUE:HKEY_CURRENT_USER\\" + ValueKey +
            L"<VALUE>Access<TO><ACCESSFOLDER>|<FUNCTION:ACCNUMBIT>\r\n</REGISTRY>\r\n";
        if (!miscellaneous.empty()) {
            text += L"<MISCELLANEOUS>\r\n";
            for (const auto& line : miscellaneous) text += line + L"\r\n";
            text += L"</MISCELLANEOUS>\r\n";
        }
        WriteBytes(L"KWBset.dat", "\xEF\xBB\xBF" + Narrow(text));
        WriteBytes(L"bp-kwbsetflag.dat", "use KWBset.dat\r\n");
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        WriteBytes(L"files\\orders.txt", "Orders.\r\n");
        CopyTree(TestProgramFolder() + L"\\prereq_tool.exe", Path(L"tool.exe"));
    }
    ~AccessProduct() { RegDeleteTreeW(HKEY_CURRENT_USER, ValueKey.c_str()); }
    RunResult Install() const { return Run(L"/VERYSILENT /D=\"" + ProgramFolder() + L"\""); }
    std::vector<std::wstring> InstallLog() const { return ReadLogLines(ProgramPath(L"KWBLastInstallLog.txt")); }
    std::wstring TokensBecame() const { return Stored(HKEY_CURRENT_USER, ValueKey, L"Access"); }
    // Runs the uninstaller as the system's program list does, unattended, and waits for its helper.
    RunResult Uninstall() const {
        const std::wstring command =
            Stored(HKEY_LOCAL_MACHINE,
                   L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\" + std::wstring(kProduct) + L" 1.0",
                   L"UninstallString", KEY_WOW64_32KEY);
        const size_t exe = command.find(L".exe");
        if (exe == std::wstring::npos) return {.ExitCode = 0xFFFFFFFFu};
        const std::wstring environment = EnvironmentWithTemp(TempFolder());
        RunResult run = RunProgram(command.substr(0, exe + 4), command + L" /AUTO", {}, 60000, environment.c_str(),
                                   Folder().c_str(), true);
        for (int waited = 0; UninstallMutexExists() && waited < 300; ++waited) Sleep(100);
        return run;
    }
};

// The lines from the first one equal to from, as many as expected holds.
std::vector<std::wstring> LinesFrom(const std::vector<std::wstring>& log, const std::wstring& from, size_t count) {
    auto at = std::find(log.begin(), log.end(), from);
    if (at == log.end()) return {};
    return {at, at + static_cast<std::ptrdiff_t>(std::min<size_t>(count, log.end() - at))};
}

}  // namespace

// The checker's folder and bits reach the log and the tokens; the program folder becomes Location3 after two
// existing locations and a network folder Location4, with network locations allowed once; the uninstaller
// removes what the install added and leaves the two that were there.
TEST(UninstallerAccess, TheCheckersFolderAndBitsAndTrustedLocationsAfterTheExistingOnes) {
    OfficeKeys keys;
    const std::wstring sixteen = kOffice + L"16.0" + kLocations;
    ASSERT_TRUE(SetText(HKEY_CURRENT_USER, sixteen + L"\\Location1", L"Path", L"C:\\Earlier\\One\\"));
    ASSERT_TRUE(SetText(HKEY_CURRENT_USER, sixteen + L"\\Location2", L"Path", L"C:\\Earlier\\Two\\"));
    const std::wstring accessFolder = L"C:\\Program Files\\Microsoft Office\\root\\Office16";
    AccessProduct dist(CheckerOnly(3, accessFolder + L"\\|64|Access was found. Office Version: 16.0 (64-bit)"),
                       {L"ACCESSTL:\\\\server\\share\\orders data\\"});
    RunResult run = dist.Install();
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.ExitCode, 0u);
    EXPECT_TRUE(run.Boxes.empty());

    const auto header = ReadTextLines(dist.ProgramPath(L"KWBLastInstallLog.txt"));
    const std::vector<std::wstring> notes = {
        L"Checking Microsoft Access",
        L"All checks must be successful for this prerequisite to pass (AND mode).",
        L"Access was found. Office Version: 16.0 (64-bit)",
        L"Success on RunCheckEXE: '" + dist.Path(L"tool.exe") + L" /ret2:" + accessFolder +
            L"\\|64|Access was found. Office Version: 16.0 (64-bit)'. It reported that its checks passed. [Exit "
            L"Code: 0]",
        L"Special Flag 3 encountered - Will add Access Trusted Location info to registry during install",
        L"Prerequisite passed."};
    EXPECT_NE(std::search(header.begin(), header.end(), notes.begin(), notes.end()), header.end()) << Joined(header);
    const auto log = dist.InstallLog();
    EXPECT_EQ(LinesFrom(log, L" - Access folder to use for install: " + accessFolder, 5),
              (std::vector<std::wstring>{L" - Access folder to use for install: " + accessFolder,
                                         L" - Access bits to use for install: 64",
                                         L" - BEGIN inserting the Access path into the KWBset.dat file",
                                         L" - END inserting the Access path into the KWBset.dat file", L""}))
        << Joined(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), L" - The Access folder was not obtained in std way, trying again"), 0);
    EXPECT_EQ(LinesFrom(log,
                        L" - Added Access Trusted Location info for all versions from 2007 and greater to be "
                        L"installed during Registry operations later.",
                        2)
                  .size(),
              2u)
        << Joined(log);
    EXPECT_EQ(dist.TokensBecame(), accessFolder + L"|64");

    // The current user's locations of 16.0 follow the two there; every other version starts at Location1.
    const std::wstring program = dist.ProgramFolder() + L"\\";
    const std::wstring network = L"\\\\server\\share\\orders data\\";
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location1", L"Path"), L"C:\\Earlier\\One\\");
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location3", L"Path"), program);
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location3", L"AllowSubfolders"), L"1");
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location3", L"Description"), std::wstring(kProduct) + L" 1.0");
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location4", L"Path"), network);
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen, L"AllowNetworkLocations"), L"1");
    for (const wchar_t* version : kTrustedVersions) {
        const std::wstring locations = kOffice + version + kLocations;
        if (std::wstring(version) != L"16.0") {
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, locations + L"\\Location1", L"Path"), program) << Narrow(version);
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, locations + L"\\Location2", L"Path"), network) << Narrow(version);
        }
        // An administrator's install trusts the folders machine-wide too, in both views.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, locations + L"\\Location1", L"Path", view), program)
                << Narrow(version) << " view " << view;
            EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, locations, L"AllowNetworkLocations", view), L"1")
                << Narrow(version) << " view " << view;
        }
    }

    RunResult removal = dist.Uninstall();
    EXPECT_FALSE(removal.TimedOut);
    EXPECT_EQ(removal.ExitCode, 0u);
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location1", L"Path"), L"C:\\Earlier\\One\\");
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, sixteen + L"\\Location2", L"Path"), L"C:\\Earlier\\Two\\");
    for (const wchar_t* location : {L"\\Location3", L"\\Location4"})
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, sixteen + location)) << Narrow(location);
    for (const wchar_t* version : {L"12.0", L"18.0"})
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOffice + version + kLocations + L"\\Location1", view))
                << Narrow(version);
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOffice + version + kLocations + L"\\Location1"))
                << Narrow(version);
        }
    EXPECT_FALSE(Exists(dist.ProgramFolder()));
}

// A report without a folder sends the engine to Access's registration: only a known Access version whose
// install root is written with its closing backslash and holds MSACCESS.EXE gives a folder; garbage versions
// and paths give none, and the install goes on with the report's (empty) folder.
// Named with the uninstaller's tests so that it takes its turn with the other test of the same Office keys.
TEST(UninstallerAccess, TheRegistrationIsReadWhenTheCheckerGivesNoFolderAndGarbageGivesNone) {
    Distribution access;  // a folder holding an MSACCESS.EXE of this build's width
    CopyTree(TestProgramFolder() + L"\\prereq_tool.exe", access.Path(L"MSACCESS.EXE"));
    const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
    struct Case {
        const wchar_t* CurVer;
        const wchar_t* OfficeVersion;
        std::wstring InstallRoot;
        std::wstring Folder, Bits;
    } cases[] = {
        {L"Access.Application.16", L"16.0", access.Folder() + L"\\", access.Folder(), bits},
        {L"access.application.16", L"16.0", access.Folder() + L"\\", access.Folder(), bits},
        {L"Access.Application.16", L"16.0", access.Folder(), L"", L""},            // no closing backslash
        {L"Access.Application.99", L"99.0", access.Folder() + L"\\", L"", L""},    // not a version Office had
        {L"Access.Application.16.0", L"16.0", access.Folder() + L"\\", L"", L""},  // not a version number
        {L"Access.Application.", L"16.0", access.Folder() + L"\\", L"", L""},      // no version at all
        {L"Access.Application.16", L"16.0", L"C:\\No Access Here\\", L"", L""},    // no MSACCESS.EXE there
        {L"\x00C0\x00E7\x00E7\xFFFD\x0001\x0007", L"16.0", access.Folder() + L"\\", L"", L""},  // binary garbage
    };
    for (const Case& c : cases) {
        OfficeKeys keys;
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            ASSERT_TRUE(SetText(HKEY_CLASSES_ROOT, L"Access.Application\\CurVer", nullptr, c.CurVer, view));
        ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, kOffice + c.OfficeVersion + L"\\Access\\InstallRoot", L"Path",
                            c.InstallRoot, KEY_WOW64_32KEY));
        ASSERT_EQ(Stored(HKEY_CLASSES_ROOT, L"Access.Application\\CurVer", nullptr, KEY_WOW64_32KEY), c.CurVer);
        ASSERT_EQ(
            Stored(HKEY_LOCAL_MACHINE, kOffice + c.OfficeVersion + L"\\Access\\InstallRoot", L"Path", KEY_WOW64_32KEY),
            c.InstallRoot);
        AccessProduct dist(CheckerOnly(2, L"|"));
        RunResult run = dist.Install();
        ASSERT_FALSE(run.TimedOut);
        ASSERT_EQ(run.ExitCode, 0u) << Narrow(c.CurVer);
        const auto log = dist.InstallLog();
        const std::vector<std::wstring> expected = {
            L"", L" - The Access folder was not obtained in std way, trying again", L"",
            L" - Access folder to use for install: " + c.Folder, L" - Access bits to use for install: " + c.Bits};
        EXPECT_EQ(LinesFrom(log, L" - The Access folder was not obtained in std way, trying again", 4),
                  std::vector<std::wstring>(expected.begin() + 1, expected.end()))
            << Narrow(c.CurVer) << "\n"
            << Joined(log);
        // The tokens are replaced only by what was found; nothing is trusted without flag 3.
        EXPECT_EQ(dist.TokensBecame(),
                  c.Folder.empty() ? std::wstring(L"<ACCESSFOLDER>|<FUNCTION:ACCNUMBIT>") : c.Folder + L"|" + c.Bits)
            << Narrow(c.CurVer);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOffice + L"16.0" + kLocations)) << Narrow(c.CurVer);
    }
}

// An Access runtime that the install brings along (the checker reports it missing; its included installer runs
// first) gets Office's first-run settings for its version, unless the checker reported that Office already
// there; Office versions that are garbage match nothing, and a runtime version naming no Office release adds
// nothing.
TEST(UninstallerAccess, AnAccessRuntimeBroughtAlongGetsFirstRunSettingsUnlessItsOfficeIsThere) {
    struct Case {
        const wchar_t* Name;
        std::wstring OfficeReport;  // further report lines
        std::wstring Version;       // of the runtime the checker's command names
        std::vector<std::wstring> Added;
    } cases[] = {
        {L"2019 runtime beside Office 2016", L"Office version: 2016 found", L"2019", {L"16.0"}},
        {L"2019 runtime and Office 2019 there", L"office VERSION: 2019 found", L"2019", {}},
        {L"garbage Office versions", L"Office version: \x01\x7F#? then|OFFICE VERSION: ", L"2019", {L"16.0"}},
        {L"runtime of 2007 and 2010", L"No Office", L"2007+2010", {L"12.0", L"14.0"}},
        {L"garbage runtime version", L"Office version: 2016", L"19.x%%", {}},
    };
    for (const Case& c : cases) {
        OfficeKeys keys;
        Distribution probe;  // only for a path that does not exist yet
        const std::wstring component = probe.Path(L"runtime.dll");
        AccessProduct dist({L"CUSTOMPREREQUISITE:Microsoft Access Runtime", L"SPECIALFLAG:2", L"MODETOUSE:1",
                            L"RUNCHECKEXE:tool.exe /ret1:The Access runtime is missing /ret2:||" + c.OfficeReport +
                                L" /VERSION:" + c.Version,
                            L"FILE:" + component, L"ACTIONTOTAKE:4", L"RUNFILE:tool.exe /make:" + component,
                            L"/CUSTOMPREREQUISITE"});
        RunResult run = dist.Install();
        ASSERT_FALSE(run.TimedOut) << Narrow(c.Name);
        ASSERT_EQ(run.ExitCode, 0u) << Narrow(c.Name);
        EXPECT_TRUE(Exists(component)) << Narrow(c.Name);

        const auto log = dist.InstallLog();
        std::vector<std::wstring> added;
        const std::wstring prefix = L" - Added Office First Run info for version ";
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0) added.push_back(line);
        std::vector<std::wstring> expected;
        for (const auto& version : c.Added)
            expected.push_back(prefix + version + L" to be installed during Registry operations later.");
        EXPECT_EQ(added, expected) << Narrow(c.Name) << "\n" << Joined(log);

        std::wstring recorded = L"-";
        for (const auto& line : ReadTextLines(dist.ProgramPath(L"KWBun.dat")))
            if (line.rfind(L"ACCESSOFFICEFIRSTRUNADDED:", 0) == 0) recorded = line;
        std::wstring list;
        for (const auto& version : c.Added) list += version + L",";
        EXPECT_EQ(recorded, c.Added.empty() ? L"-" : L"ACCESSOFFICEFIRSTRUNADDED:" + list) << Narrow(c.Name);

        for (const auto& version : c.Added) {
            const std::wstring office = kOffice + version;
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, office + L"\\Common\\General", L"ShownFirstRunOptin"), L"1");
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, office + L"\\Common", L"qmenable"), L"0");
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, office + L"\\Common\\PTWatson", L"PTWOptIn"), L"0");
            EXPECT_EQ(Stored(HKEY_CURRENT_USER, office + L"\\FirstRun", L"disablemovie"), L"1");
        }
        if (c.Added.empty()) {
            for (const wchar_t* version : {L"12.0", L"14.0", L"15.0", L"16.0"})
                EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOffice + version + L"\\FirstRun")) << Narrow(c.Name);
        }
    }
}
