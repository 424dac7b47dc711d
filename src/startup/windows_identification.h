// Which Windows the engine runs on: the version fields of the run state, the human-readable name, the
// release tables that Windows conditions use for build numbers, and the one request to restart Windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace startup {

struct Setup;

// The newest Windows the engine accepts (the load-time check refuses anything newer unless told not to).
inline constexpr std::uint16_t kNewestWindowsMajor = 11;
inline constexpr std::uint16_t kNewestWindowsMinor = 9;

struct WindowsRelease {
    std::uint32_t Build;
    std::wstring_view Name;
};

// The families of Windows 10.0 whose releases are told apart by build number.
enum class ReleaseFamily { Windows10, Windows11, Server2016, Server2019, Server2022 };

// A family's releases in build order; the first entry is the family's first build.
std::span<const WindowsRelease> ReleaseTable(ReleaseFamily family);

// Fills the Windows fields of the run state: version numbers, platform, service pack, product type, bitness,
// WindowsName and the newest supported version. osDiag is the definition's OSDIAG: value
// ("major.minor.build.spmajor.producttype.is64"); start-up runs before the definition is read and passes none.
void IdentifyWindows(Setup& setup, std::wstring_view osDiag = {});

// Asks Windows to restart. Fails silently, e.g. when the shutdown privilege cannot be enabled.
void RestartWindows(Setup& setup);

}  // namespace startup
