// Finding installed versions: the entries of the system's list of installed programs that belong to this
// product (or to a product it upgrades or patches), and the decision what an install does about them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace run {
struct Setup;
}

namespace upgrade {

// One entry of the list of installed programs.
struct InstalledVersion {
    platform::Hive RootKey = platform::Hive::LocalMachine;
    std::wstring KeyName;
    std::wstring DisplayName;
    std::wstring DisplayVersion;
    std::wstring InstallLocation;  // no trailing backslash, no quotes
    std::wstring UninstallString;
    bool IsEngineInstall = false;  // written by this engine: its uninstaller and a "KWBun*.dat"
    std::wstring DefinitionPath;
    std::wstring UninstallerPath;
    int DefinitionEncoding = 1200;
    std::int16_t InstallMode = 0;
    std::wstring LoggedOnUser;
    std::wstring InstallUser;
};

// At most this many entries are kept by one scan.
inline constexpr std::size_t kMaxFoundVersions = 39;

inline constexpr const wchar_t* kUninstallListKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL";
inline constexpr const wchar_t* kUninstallMutex = L"KWBUNINSTALL";

// The two halves of an engine's uninstall string: the uninstaller (up to its ".exe" and the character after
// it, trimmed) and the uninstall definition (the rest, trimmed). IsEngineInstall when it names a "kwbun"
// ".dat" file.
struct UninstallCommand {
    bool IsEngineInstall = false;
    std::wstring UninstallerPath;
    std::wstring DefinitionPath;
};
UninstallCommand ParseUninstallString(const std::wstring& uninstallString);

// Appends the entries whose display name begins with name (exactKey: the subkey of that name only; engineOnly:
// only this engine's entries), from every hive and registry view the run looks in, per-user entries of the
// logged-on user included. Entries whose folder or uninstall definition is gone are left out.
void ScanUninstallEntries(run::Setup& setup, const std::wstring& name, bool exactKey, bool engineOnly,
                          std::vector<InstalledVersion>& found);

// An uninstaller this engine may start or repair for an entry: a file named "Uninstall-*.exe" directly in the
// entry's install folder, with its uninstall definition "KWBun*.dat" beside it. The entry's paths come from a
// registry that other programs can write, so nothing else is ever run or replaced.
bool IsOwnUninstaller(const std::wstring& uninstallerPath, const std::wstring& definitionPath,
                      const std::wstring& installFolder);

// The whole decision of the load-time interpretation: returns when the install may go on (OldVersion filled
// when an upgrade or patch target was accepted); every blocking outcome ends the run.
void FindEarlierVersions(run::Setup& setup);

// Waits while another program holds the named mutex: a second, then one check a second up to limitSeconds
// (0 or less: no limit). While graceFile still exists the mutex gets up to graceSeconds to appear before its
// absence counts as the end (a program that hands its work to a helper may not have made it yet). True when
// the mutex is gone.
bool WaitWhileMutexExists(run::Setup& setup, const std::wstring& name, std::int32_t limitSeconds,
                          const std::wstring& graceFile = L"", std::int32_t graceSeconds = 10);

// The time an uninstaller of the same version gets, by the size of its uninstall definition (-1: unknown).
std::int32_t SameVersionRemovalLimit(std::int64_t definitionSize);

// The full name of this product as its list entry shows it: NAME: and the version text.
std::wstring FullName(const run::Setup& setup);

// Puts the uninstaller the engine carries into folder under the file name of uninstallerPath, never over an
// existing file. True when the file exists afterwards.
bool RestoreOldUninstaller(run::Setup& setup, const std::wstring& uninstallerPath, const std::wstring& folder);

}  // namespace upgrade
