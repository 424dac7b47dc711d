// The program (or readme) started when the install is done: run directly, handed back to the bootstrapper
// that started the engine, or started as the desktop user.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace launch {

enum class FinishRunMode {
    Direct = 0,
    Bootstrapper = 1,        // "/BS": the command goes back in "KWBBSreturn.dat"
    UpdateBootstrapper = 2,  // "/IBS": the command goes back in "KWBIUBSreturn.dat"
    DesktopUser = 3,         // non-elevated, through a desktop process's token
    UserToken = 4,           // with the logged-on user's kept token
};

// What the choice depends on.
struct FinishRunFacts {
    bool UpdateBootstrapperSwitch = false;  // "/IBS"
    bool BootstrapperSwitch = false;        // "/BS"
    bool NeedsElevation = false;            // REQUIRESELEVATEDADMIN:
    bool TreatingAdminAsNonAdmin = false;
    bool UserContext = false;  // the engine works in another account than the desktop user's
    bool ManifestRequiresAdministrator = false;
    bool IsAdmin = false;
    std::uint32_t WindowsMajor = 0;
    bool UacOn = false;  // EnableLUA set and not 0
};

struct FinishRunChoice {
    FinishRunMode Mode = FinishRunMode::Direct;
    bool SettingsError = false;  // an admin treated as a standard user with a program that needs elevation
};

FinishRunChoice ChooseFinishRunMode(const FinishRunFacts& facts);
// The facts of this run for the command, and the choice; shows the settings error unless silent.
FinishRunMode ChooseFinishRunMode(run::Setup& setup, const std::wstring& command);

inline constexpr const wchar_t* kBootstrapperReturnFile = L"KWBBSreturn.dat";
inline constexpr const wchar_t* kUpdateBootstrapperReturnFile = L"KWBIUBSreturn.dat";

// Starts the finish-screen or end-of-install command in the mode ChooseFinishRunMode picks.
void RunAtFinish(run::Setup& setup, const std::wstring& command);

}  // namespace launch
