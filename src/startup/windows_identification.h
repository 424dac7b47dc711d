// Which Windows the engine runs on: the version fields of the run state, the human-readable name, the
// release tables that Windows conditions use for build numbers, and the one request to restart Windows.
#pragma once

#include <cstdint>
#include <string_view>

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

// Fills the Windows fields of the run state: version numbers, platform, service pack, product type, bitness,
// WindowsName and the newest supported version. osDiag is the definition's OSDIAG: value
// ("major.minor.build.spmajor.producttype.is64"); start-up runs before the definition is read and passes none.
void IdentifyWindows(Setup& setup, std::wstring_view osDiag = {});

// Asks Windows to restart. Fails silently, e.g. when the shutdown privilege cannot be enabled.
void RestartWindows(Setup& setup);

}  // namespace startup
