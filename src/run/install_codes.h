// The codes a run settles about itself: what kind of install the definition makes, how and for whom it
// installs, and what the logged-on user is. The numbers of InstallMode are written to the uninstall
// definition and to Add/Remove Programs, so they stay as they are.
#pragma once

#include <cstdint>

namespace run {

// The definition's TYPE:, and the run mode derived from it once earlier versions are known. None: not yet read.
enum class InstallType { None, Application, ApplicationWithUpgradeSupport, UpgradeOnly, Patch };

// The text the log and the uninstall definition write for a type.
constexpr const wchar_t* InstallTypeText(InstallType type) {
    switch (type) {
        case InstallType::Application: return L"Application";
        case InstallType::ApplicationWithUpgradeSupport: return L"ApplicationWithUpgradeSupport";
        case InstallType::UpgradeOnly: return L"UpgradeOnly";
        case InstallType::Patch: return L"Patch";
        case InstallType::None: break;
    }
    return L"";
}

// How the engine installs. An administrator working for a different, standard user who is logged on takes the
// definition's ADMINBYNONADMIN: method (1 to 3) as the mode.
enum class InstallMode : std::int16_t {
    NotSettled = 0,           // the log reports it as an install not allowed
    AdminForUserProfile = 1,  // administrator for a standard user, in that user's profile
    AdminOwnProfile = 2,      // administrator for a standard user, in the administrator's (or the given) profile
    AdminForAllUsers = 3,     // administrator for a standard user, shortcuts for all users
    Admin = 100,
    NonAdmin = 101,
    AdminAsNonAdmin = 102,  // an administrator treated as a standard user
};

enum class InstallScope : std::int16_t { NotSettled = 0, Machine = 1, CurrentUser = 2 };

// What the user logged on at the console is.
enum class UserKind : std::int16_t { Standard = 0, Administrator = 1, Undetermined = 2 };

}  // namespace run
