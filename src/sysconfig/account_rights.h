// Account rights ("MODIFYRIGHTS:" items): privileges and logon rights granted to or taken from accounts
// through the Local Security Authority, each successful change kept reversed for the uninstaller.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace sysconfig {

// What a rights check found.
enum class RightHeld { No = 0, Yes = 1, Unknown = 2 };

// The privilege phase of the install: changes every item, logs it, and leaves in each item what the
// uninstaller is to undo (an empty account: nothing).
void ApplyRightsChanges(run::Setup& setup);

// Whether the account (a name, domain\name, or a SID in text form) holds the right.
RightHeld AccountHasRight(run::Setup& setup, const std::wstring& account, const std::wstring& right);
// Grants or takes away the one right; true when the Local Security Authority reports success.
bool ChangeAccountRight(run::Setup& setup, bool add, const std::wstring& account, const std::wstring& right);
// Group policy applied again for the computer or the user.
void RefreshGroupPolicy(run::Setup& setup, bool machine);
// The Windows spelling of a known privilege or logon right name; any other text unchanged.
std::wstring CanonicalRightName(const std::wstring& text);

// A trustee name of the definition as the system knows it: the well-known groups by their SID, "CURRENT
// USER" as the logged-on user (impersonating) or the engine's account; any other name as written.
struct Trustee {
    std::wstring Account;
    std::wstring Label;  // for the log
};
Trustee ResolveTrustee(const run::Setup& setup, const std::wstring& name);

}  // namespace sysconfig
