// Microsoft Access and Office: where Access is installed and its bit width (for the definition's Access
// tokens), the program folder as an Access Trusted Location, and Office's first-run dialogs turned off for an
// Access runtime the install brings. Trusted locations and first-run settings become registry statements that
// the registry phase carries out, so the uninstaller undoes them like any other statement.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace sysconfig {

// Fills AccessFolder and AccessBits from Access's registration, or the folder the Access checker reported.
void LocateAccess(run::Setup& setup);
// The trusted-location statements of one Office version ("16.0") for the program folder and ACCESSTL:.
void AddAccessTrustedLocations(run::Setup& setup, const std::wstring& version);
// The first-run statements of one Office version, each only where the value is not set yet.
void AddOfficeFirstRunSettings(run::Setup& setup, const std::wstring& version);
// The install's step for both: trusted locations when wanted, first-run settings for the Access runtime being
// installed (or, in an upgrade, those the earlier version had).
void AddOfficeAndAccessStatements(run::Setup& setup);

// The bit width of a program by the machine type of its image: "32", "64", or empty.
std::wstring ProgramBits(run::Setup& setup, const std::wstring& path);

}  // namespace sysconfig
