/*
 * Finds the installed Access and its bit width, and queues registry items for Access trusted
 * locations and Office first-run settings. LocateAccess reads Access's registered version through
 * the 32-bit registry view, then its install root, trying the 64-bit view next and finally the
 * folder reported elsewhere. ProgramBits reads the PE header of MSACCESS.EXE.
 * AddOfficeAndAccessStatements drives the statement side: it calls AddAccessTrustedLocations per
 * Office version and AddOfficeFirstRunSettings for the chosen versions. Both push create-key and
 * set-value items through AddCreateKey and AddSetValue into setup.Items for the registry phase.
 */
#include "sysconfig/office_access.h"

#include <cstring>

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace sysconfig {

using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;
using platform::Hive;

namespace {

constexpr const wchar_t* kOfficeKey = L"SOFTWARE\\Microsoft\\Office\\";
// Values of the PE file header's machine field; ProgramBits maps the first to "32" and the other
// two to "64".
constexpr std::uint16_t kMachineX86 = 0x14C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineIa64 = 0x200;

// Only LocalMachine gets its own prefix; every other hive, ClassesRoot included, yields
// HKEY_CURRENT_USER.
std::wstring RootName(Hive root) {
    return root == Hive::LocalMachine ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\";
}

void AddCreateKey(run::Setup& setup, const std::wstring& key, std::int16_t view) {
    definition::CreateKeyItem item;
    item.Key = key;
    // View is stored as given; the callers here pass 0, 32 or 64.
    item.View = view;
    setup.Items.CreateKeys.push_back(item);
}

void AddSetValue(run::Setup& setup, const std::wstring& key, const std::wstring& name, const std::wstring& data,
                 const std::wstring& type, std::int16_t view, bool onlyWhenMissing) {
    definition::SetValueItem item;
    item.Key = key;
    item.ValueName = name;
    item.Data = data;
    item.DataType = type;
    item.View = view;
    // For key K, name qmenable, data 0, type DWORD and only-when-missing, the statement is
    // "K<VALUE>qmenable<TO>0<TYPE>DWORD<IF><NOTEXIST>".
    item.Statement = key + L"<VALUE>" + name + L"<TO>" + data;
    if (type == L"DWORD") item.Statement += L"<TYPE>DWORD";
    if (onlyWhenMissing) {
        item.Condition = L"<NOTEXIST>";
        item.Statement += L"<IF><NOTEXIST>";
    }
    setup.Items.SetValues.push_back(std::move(item));
}

// The Access version n of "Access.Application.n", for the versions Office has shipped; 0 otherwise.
int AccessVersion(const std::wstring& curVer) {
    // "Access.Application.16" gives 16, while "Access.Application.13" or "Access.Application.16.0"
    // gives 0, because the number must equal an entry of the list exactly.
    const std::wstring upper = Upper(Trim(curVer));
    const std::wstring prefix = L"ACCESS.APPLICATION.";
    if (upper.rfind(prefix, 0) != 0) return 0;
    const std::wstring number = upper.substr(prefix.size());
    for (int n : {8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20})
        if (number == std::to_wstring(n)) return n;
    return 0;
}

bool ReadText(run::Setup& setup, Hive root, const std::wstring& key, const std::wstring& name, std::wstring& text) {
    privilege::RegistryData data;
    // A value that exists but is not text counts as not found.
    if (!privilege::ReadRegistryValue(setup, root, key, name, data) || data.Type != privilege::RegistryData::Kind::Text)
        return false;
    text = data.Text;
    return true;
}

// "16.0": digits, one point, digits.
bool IsVersionNumber(const std::wstring& text) {
    const size_t point = text.find(L'.');
    // At most 8 characters: "16.0" passes, while "16", ".5", "16." and "1.2.3" fail, the last
    // because its second point is not a digit.
    if (point == 0 || point == std::wstring::npos || point + 1 == text.size() || text.size() > 8) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && (text[i] < L'0' || text[i] > L'9')) return false;
    return true;
}

}  // namespace

std::wstring ProgramBits(run::Setup& setup, const std::wstring& path) {
    std::string bytes;
    {
        // The file number lives only in this block, so it is given back before the header is
        // parsed; number 0 means none was free.
        foundation::NumberedFile input(setup.Files);
        const int number = input.Number();
        if (number == 0 || !setup.Files.OpenForBinaryInput(path, number) || !setup.Files.ReadAllBytes(number, bytes))
            return {};
    }
    // The 0x40-byte DOS header must start with "MZ"; its four bytes at 0x3C hold the offset of the
    // PE signature.
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return {};
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 0x3C, sizeof header);
    // The signature and the two-byte machine field after it must lie inside the file: with an
    // offset of 0x80, the file needs at least 0x86 bytes.
    if (bytes.size() < std::size_t{header} + 6 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) return {};
    std::uint16_t machine = 0;
    std::memcpy(&machine, bytes.data() + header + 4, sizeof machine);
    if (machine == kMachineX86) return L"32";
    if (machine == kMachineAmd64 || machine == kMachineIa64) return L"64";
    return {};
}

void LocateAccess(run::Setup& setup) {
    auto& run = setup.Run;
    // Every read starts in the 32-bit view; the 64-bit view is tried only for the install root,
    // and only on 64-bit Windows.
    run::RegistryViewScope view(setup, run::kRegistryView32);
    std::wstring curVer;
    const int n =
        ReadText(setup, Hive::ClassesRoot, L"Access.Application\\CurVer", L"", curVer) ? AccessVersion(curVer) : 0;
    // Cleared first so that a folder from an earlier call cannot survive a failed lookup.
    run.AccessFolder.clear();
    if (n > 0) {
        // Version 16 reads SOFTWARE\Microsoft\Office\16.0\Access\InstallRoot, value Path.
        const std::wstring key = kOfficeKey + std::to_wstring(n) + L".0\\Access\\InstallRoot";
        std::wstring path;
        bool found = ReadText(setup, Hive::LocalMachine, key, L"Path", path);
        if (!found && run.Is64BitWindows) {
            run.RegistryView = run::kRegistryView64;
            found = ReadText(setup, Hive::LocalMachine, key, L"Path", path);
        }
        // Only a folder written with its closing backslash is taken: anything else is not the install root.
        if (found && path.size() > 1 && path.back() == L'\\') run.AccessFolder = path.substr(0, path.size() - 1);
    }
    // The folder counts only if MSACCESS.EXE is in it; AccessBits is set only then and otherwise
    // keeps its earlier value.
    if (!run.AccessFolder.empty()) {
        const std::wstring program = run.AccessFolder + L"\\MSACCESS.EXE";
        if (setup.Files.FileExists(program))
            run.AccessBits = ProgramBits(setup, program);
        else
            run.AccessFolder.clear();
    }
    // With no usable registration, the folder reported by the Access check is used, even if it is
    // empty.
    if (run.AccessFolder.empty()) run.AccessFolder = run.ReportedAccessFolder;
}

void AddAccessTrustedLocations(run::Setup& setup, const std::wstring& version) {
    const auto& run = setup.Run;
    // The program folder always comes first, and the extra folder from the settings follows when
    // one is given.
    std::vector<std::wstring> folders = {run.ProgramFolder};
    // The extra folder may be written with its closing backslash; each location's path gets exactly one.
    std::wstring extra = setup.Settings.AccessTl;
    if (!extra.empty() && extra.back() == L'\\') extra.pop_back();
    if (!extra.empty()) folders.push_back(extra);
    struct Root {
        Hive Where;
        std::int16_t View;
    };
    // The current user always gets the locations; an administrator also gets both machine views,
    // each numbered on its own.
    std::vector<Root> roots = {{Hive::CurrentUser, 0}};
    if (run.IsAdmin) {
        roots.push_back({Hive::LocalMachine, 32});
        roots.push_back({Hive::LocalMachine, 64});
    }
    const std::wstring locations = kOfficeKey + version + L"\\Access\\Security\\Trusted Locations";
    for (const Root& root : roots) {
        run::RegistryViewScope scope(setup);
        if (root.View == 32) setup.Run.RegistryView = run::kRegistryView32;
        if (root.View == 64) setup.Run.RegistryView = run::kRegistryView64;
        // The counter runs on across the folders of one root, because keys queued here are not
        // written yet and a fresh probe would find the same free number again.
        int counter = 0;
        bool networkAllowed = false;
        for (const auto& folder : folders) {
            std::wstring location;
            // Probing stops at the first missing key: with Location1 and Location2 present, the
            // first folder gets Location3 and the next Location4.
            do {
                ++counter;
                location = locations + L"\\Location" + std::to_wstring(counter);
            } while (privilege::RegistryKeyExists(setup, root.Where, location));
            const std::wstring key = RootName(root.Where) + location;
            AddCreateKey(setup, key, root.View);
            // A UNC folder (two leading backslashes) needs AllowNetworkLocations on the Trusted
            // Locations key, queued once per root.
            if (!networkAllowed && folder.rfind(L"\\\\", 0) == 0) {
                AddSetValue(setup, RootName(root.Where) + locations, L"AllowNetworkLocations", L"1", L"DWORD",
                            root.View, false);
                networkAllowed = true;
            }
            // The path is written with exactly one closing backslash, which is why the extra
            // folder's own backslash was dropped above.
            AddSetValue(setup, key, L"Path", folder + L"\\", L"STRING", root.View, false);
            AddSetValue(setup, key, L"Description", setup.Settings.Name + setup.Settings.Version, L"STRING", root.View,
                        false);
            AddSetValue(setup, key, L"AllowSubfolders", L"1", L"DWORD", root.View, false);
        }
    }
}

void AddOfficeFirstRunSettings(run::Setup& setup, const std::wstring& version) {
    Blank(setup);
    Step(setup, L"Added Office First Run info for version " + version +
                    L" to be installed during Registry operations "
                    L"later.");
    Blank(setup);
    // Appended as "12.0,16.0,", the comma form that the upgrade branch of
    // AddOfficeAndAccessStatements splits.
    setup.Run.OfficeFirstRunAdded += version + L",";
    const std::wstring office = kOfficeKey + version;
    const std::wstring root = RootName(Hive::CurrentUser);
    // Keys are created only where they are missing, and the values carry the <NOTEXIST> condition,
    // so settings the user already has are kept.
    for (const wchar_t* below : {L"\\Common\\General", L"\\FirstRun", L"\\Common\\PTWatson"})
        if (!privilege::RegistryKeyExists(setup, Hive::CurrentUser, office + below))
            AddCreateKey(setup, root + office + below, 0);
    AddSetValue(setup, root + office + L"\\Common\\General", L"ShownFirstRunOptin", L"1", L"DWORD", 0, true);
    AddSetValue(setup, root + office + L"\\Common", L"qmenable", L"0", L"DWORD", 0, true);
    AddSetValue(setup, root + office + L"\\Common\\PTWatson", L"PTWOptIn", L"0", L"DWORD", 0, true);
    AddSetValue(setup, root + office + L"\\FirstRun", L"disablemovie", L"1", L"DWORD", 0, true);
}

void AddOfficeAndAccessStatements(run::Setup& setup) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    if (run.AccessTrustedLocationsWanted) {
        // Each version gets its own Trusted Locations tree, whether or not that Office version is
        // installed.
        for (const wchar_t* version : {L"12.0", L"14.0", L"15.0", L"16.0", L"17.0", L"18.0"})
            AddAccessTrustedLocations(setup, version);
        Blank(setup);
        Step(setup,
             L"Added Access Trusted Location info for all versions from 2007 and greater to be installed "
             L"during Registry operations later.");
        Blank(setup);
    }
    // First-run settings are skipped entirely when a non-empty entry of OfficeVersions occurs in
    // the wanted version text.
    if (settings.AccessOfficeFirstRun && !run.AccessVersionToInstall.empty()) {
        const std::wstring wanted = run.AccessVersionToInstall;
        bool present = false;
        for (const auto& office : run.OfficeVersions)
            if (!Trim(office).empty() && foundation::ContainsNoCase(wanted, Trim(office))) present = true;
        if (present) return;
        // Several release years share 16.0; a text that names more than one year adds the settings
        // for each year found.
        const std::pair<const wchar_t*, const wchar_t*> releases[] = {
            {L"2007", L"12.0"}, {L"2010", L"14.0"}, {L"2013", L"15.0"},
            {L"2016", L"16.0"}, {L"2019", L"16.0"}, {L"2021", L"16.0"},
        };
        for (const auto& [year, version] : releases)
            if (wanted.find(year) != std::wstring::npos) AddOfficeFirstRunSettings(setup, version);
        // The upgrade branch below runs only when no Access runtime version is being installed.
        return;
    }
    if (settings.AccessOfficeFirstRun && settings.AccessOfficeFirstRunOnUpg && !run.OldOfficeFirstRunAdded.empty()) {
        const std::wstring& list = run.OldOfficeFirstRunAdded;
        size_t start = 0;
        // "12.0,16.0," yields 12.0, 16.0 and a final empty piece, which is skipped without a log
        // line.
        while (start <= list.size()) {
            const size_t comma = list.find(L',', start);
            const std::wstring version = Trim(std::wstring_view(list).substr(
                start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
            // The list comes from a file in the program folder: only a version number may name a key.
            if (IsVersionNumber(version))
                AddOfficeFirstRunSettings(setup, version);
            else if (!version.empty())
                Step(setup, L"Office version of the earlier version not used (not a version number): " + version);
            if (comma == std::wstring::npos) break;
            start = comma + 1;
        }
    }
}

}  // namespace sysconfig
