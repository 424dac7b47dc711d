#include "sysconfig/uninstall_entry.h"

#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "privilege/privilege.h"
#include "run/setup.h"
#include "sysconfig/registry_statements.h"

namespace sysconfig {

namespace {

using privilege::RegistryData;

constexpr const wchar_t* kUpdateSeparator = L" - Update: ";

// A web address the entry shows: it begins with "HTTP" or "WWW" in any case.
bool IsWebAddress(const std::wstring& text) {
    return foundation::StartsWithNoCase(text, L"HTTP") || foundation::StartsWithNoCase(text, L"WWW");
}

}  // namespace

std::uint32_t EstimatedSizeKilobytes(std::int64_t bytes) {
    if (bytes <= 0) return 0;
    std::int64_t kilobytes = bytes / 1024;
    const std::int64_t rest = bytes % 1024;
    if (rest > 512 || (rest == 512 && kilobytes % 2 == 1)) ++kilobytes;
    return kilobytes > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kilobytes);
}

void WriteUninstallEntry(run::Setup& setup) {
    const auto& run = setup.Run;
    if (run.UninstallerFileName.empty()) return;
    const auto& settings = setup.Settings;
    const auto& items = setup.Items;
    const platform::Hive hive = run.ScopeRoot;
    const std::wstring fullName = settings.Name + settings.Version;  // Version keeps its leading blank
    const std::wstring key = std::wstring(kUninstallKeyPrefix) + fullName;
    const bool patch = run.RunMode == run::InstallType::Patch && run.DefinedType == run::InstallType::Patch;

    // A name with backslashes makes keys below one another: the uninstaller removes each that this install
    // made, so that no empty key stays behind in the list of programs.
    std::vector<std::wstring> madeLevels;
    for (size_t at = key.find(L'\\', std::wstring_view(kUninstallKeyPrefix).size()); at != std::wstring::npos;
         at = key.find(L'\\', at + 1))
        if (!privilege::RegistryKeyExists(setup, hive, key.substr(0, at))) madeLevels.push_back(key.substr(0, at));

    // Each write stands alone: a failed one does not stop the next.
    (void)privilege::CreateRegistryKey(setup, hive, key);
    auto text = [&](const wchar_t* name, const std::wstring& value) {
        return privilege::SetRegistryValue(setup, hive, key, name, RegistryData::OfText(value));
    };
    auto number = [&](const wchar_t* name, std::uint32_t value) {
        return privilege::SetRegistryValue(setup, hive, key, name, RegistryData::OfNumber(value));
    };

    (void)text(L"DisplayName", patch ? run.OldDisplayName + kUpdateSeparator + fullName : fullName);
    if (!patch) (void)text(L"DisplayVersion", foundation::Trim(settings.Version));
    (void)text(L"UninstallString", run.InstalledUninstallerPath + L" " + run.UninstallDefinitionPath);
    if (!settings.ArpIcon.empty()) (void)text(L"DisplayIcon", settings.ArpIcon);
    if (!items.Publisher.empty()) (void)text(L"Publisher", items.Publisher);
    if (IsWebAddress(items.PublisherUrl)) (void)text(L"URLInfoAbout", items.PublisherUrl);
    const std::wstring& help = items.SupportUrl.empty() ? items.PublisherUrl : items.SupportUrl;
    if (IsWebAddress(help)) (void)text(L"HelpLink", help);
    (void)number(L"NoModify", 1);
    (void)number(L"NoRepair", 1);
    if (const std::uint32_t size = EstimatedSizeKilobytes(setup.Files.VerifiedCopyBytes); size > 0)
        (void)number(L"EstimatedSize", size);
    (void)text(L"InstallLocation", run.ProgramFolder + L"\\");
    (void)number(L"KWBSetupInstallMode", static_cast<std::uint32_t>(static_cast<std::int32_t>(run.InstallMode)));
    (void)text(L"KWBSetupInstallUser", foundation::Trim(run.RunningAccount));
    const platform::Status last = text(L"KWBSetupInstallLOUser", foundation::Trim(run.LoggedOnUser));

    // Without the last value the uninstaller leaves the entry in place.
    if (last != platform::kOk) return;
    // Highest level first: the uninstaller works through them in reverse.
    madeLevels.push_back(key);
    for (const auto& level : madeLevels)
        setup.Items.UninstallRegistryStatements.push_back(L"DELETEKEY:" + std::wstring(HiveName(hive)) + L"\\" + level);
}

}  // namespace sysconfig
