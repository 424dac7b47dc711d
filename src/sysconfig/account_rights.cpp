/*
 * Grants and removes Windows account rights for the install's rights items through the platform's
 * rights interface. ApplyRightsChanges takes each item in turn: it puts the right name in its
 * Windows spelling with CanonicalRightName and maps the trustee with ResolveTrustee. It then asks
 * AccountHasRight whether a change is needed, and only then calls ChangeAccountRight. The check
 * and the change both turn a SID in text form into an account name first, and the check compares
 * that name with each holder's SID turned back into a name. Items left with a non-empty account
 * and a flipped Add are what the uninstaller reverses, and group policy is refreshed after at
 * least one success.
 */
#include "sysconfig/account_rights.h"

#include "foundation/text.h"
#include "log/install_log.h"
#include "run/setup.h"

namespace sysconfig {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;
using logging::Blank;
using logging::Step;

namespace {

// Each known right in its Windows spelling; CanonicalRightName compares against these without
// regard to case and returns the entry, so "sebackupprivilege" becomes "SeBackupPrivilege".
constexpr const wchar_t* kRightNames[] = {
    L"SeAssignPrimaryTokenPrivilege",
    L"SeAuditPrivilege",
    L"SeBackupPrivilege",
    L"SeBatchLogonRight",
    L"SeChangeNotifyPrivilege",
    L"SeCreateGlobalPrivilege",
    L"SeCreatePagefilePrivilege",
    L"SeCreatePermanentPrivilege",
    L"SeCreateSymbolicLinkPrivilege",
    L"SeCreateTokenPrivilege",
    L"SeDebugPrivilege",
    L"SeDenyBatchLogonRight",
    L"SeDenyInteractiveLogonRight",
    L"SeDenyNetworkLogonRight",
    L"SeDenyServiceLogonRight",
    L"SeImpersonatePrivilege",
    L"SeIncreaseBasePriorityPrivilege",
    L"SeIncreaseQuotaPrivilege",
    L"SeIncreaseWorkingSetPrivilege",
    L"SeInteractiveLogonRight",
    L"SeLoadDriverPrivilege",
    L"SeLockMemoryPrivilege",
    L"SeMachineAccountPrivilege",
    L"SeManageVolumePrivilege",
    L"SeNetworkLogonRight",
    L"SeProfileSingleProcessPrivilege",
    L"SeRelabelPrivilege",
    L"SeRemoteShutdownPrivilege",
    L"SeRestorePrivilege",
    L"SeSecurityPrivilege",
    L"SeServiceLogonRight",
    L"SeShutdownPrivilege",
    L"SeSystemEnvironmentPrivilege",
    L"SeSystemProfilePrivilege",
    L"SeSystemtimePrivilege",
    L"SeTakeOwnershipPrivilege",
    L"SeTcbPrivilege",
    L"SeTimeZonePrivilege",
    L"SeTrustedCredManAccessPrivilege",
    L"SeUndockPrivilege",
    L"SeUnsolicitedInputPrivilege",
};

// A group name as the definition may write it, upper-cased, paired with the SID text that
// ResolveTrustee puts in its place.
struct WellKnown {
    const wchar_t* Name;
    const wchar_t* Sid;
};
constexpr WellKnown kWellKnown[] = {
    {L"ADMINISTRATORS", L"S-1-5-32-544"},  {L"USERS", L"S-1-5-32-545"},  {L"EVERYONE", L"S-1-1-0"},
    {L"AUTHENTICATED USERS", L"S-1-5-11"}, {L"GUESTS", L"S-1-5-32-546"}, {L"POWER USERS", L"S-1-5-32-547"},
};

// Any text holding "S-1-" in any case counts as a SID, wherever it occurs, so "DOMAIN\S-1-x"
// qualifies too and is then passed trimmed to SidToAccount.
bool IsSidText(const std::wstring& account) { return ContainsNoCase(account, L"S-1-"); }

// A SID in text form as the account it names, and a bare name qualified with this computer's name.
bool AccountName(run::Setup& setup, const std::wstring& account, std::wstring& name) {
    // On false, name must not be used: the SID lookup failed and callers report Unknown or failure
    // instead.
    name = account;
    if (IsSidText(account) && setup.Platform.rights->SidToAccount(Trim(account), name) != platform::kOk) return false;
    // A bare name such as "alice" on computer PC1 becomes "PC1\alice", so it can be compared with
    // holder names that carry a computer or domain part.
    if (name.find(L'\\') == std::wstring::npos) name = setup.Platform.rights->ComputerName() + L"\\" + name;
    return true;
}

}  // namespace

// A linear scan without regard to case; an unknown right, a misspelling included, is returned
// unchanged and left for the rights calls to accept or reject.
std::wstring CanonicalRightName(const std::wstring& text) {
    for (const wchar_t* name : kRightNames)
        if (EqualsNoCase(text, name)) return name;
    return text;
}

// Matching uses the trimmed, upper-cased name, so " everyone " finds Everyone's SID; the label
// kept for the log is the name exactly as written.
Trustee ResolveTrustee(const run::Setup& setup, const std::wstring& name) {
    const std::wstring upper = Upper(Trim(name));
    for (const auto& known : kWellKnown)
        if (upper == known.Name) return {known.Sid, name};
    // CURRENT USER becomes the logged-on user only when impersonating and that user is known;
    // otherwise it becomes the account the engine runs under.
    if (upper == L"CURRENT USER") {
        const auto& run = setup.Run;
        const std::wstring loggedOn = Trim(run.LoggedOnUser);
        if (run.ImpersonationMode && !loggedOn.empty())
            return {loggedOn, L"Current User (Logged-On User: " + loggedOn + L")"};
        return {run.RunningAccount, L"Current User (" + run.RunningAccount + L")"};
    }
    // Any other name is both account and label, untrimmed; AccountName and ChangeAccountRight trim
    // or qualify it later.
    return {name, name};
}

// The result has three states: Unknown when the account cannot be named or the holder list cannot
// be read, so the caller can refuse to act on a guess.
RightHeld AccountHasRight(run::Setup& setup, const std::wstring& account, const std::wstring& right) {
    std::wstring name;
    if (!AccountName(setup, account, name)) return RightHeld::Unknown;
    std::vector<std::wstring> holders;
    const platform::LsaStatus status = setup.Platform.rights->AccountsWithRight(right, holders);
    // NoMoreEntries means no account holds the right at all, which is a definite No rather than an
    // error.
    if (status == platform::lsa::NoMoreEntries) return RightHeld::No;
    if (status != platform::lsa::Success) return RightHeld::Unknown;
    // The comparison is by upper-cased, trimmed, qualified name, for example "PC1\ALICE" against
    // each holder's translated name, not by SID.
    const std::wstring wanted = Upper(Trim(name));
    for (const auto& sid : holders) {
        std::wstring holder;
        // A holder whose SID names no account here matches nothing.
        if (setup.Platform.rights->SidToAccount(sid, holder) != platform::kOk) continue;
        if (Upper(Trim(holder)) == wanted) return RightHeld::Yes;
    }
    return RightHeld::No;
}

// The account must end up as a SID for the add or remove call: a SID text is turned into a name
// and then back, so an unresolvable SID fails before any change is made.
bool ChangeAccountRight(run::Setup& setup, bool add, const std::wstring& account, const std::wstring& right) {
    std::wstring name = Trim(account);
    if (IsSidText(name) && setup.Platform.rights->SidToAccount(name, name) != platform::kOk) return false;
    // Well-known groups such as Everyone have no domain: "\Everyone" is looked up by its name alone.
    if (!name.empty() && name.front() == L'\\') name.erase(0, 1);
    std::wstring sid;
    if (setup.Platform.rights->AccountToSid(name, sid) != platform::kOk) return false;
    // Any status other than Success, NoMoreEntries included, counts as failure.
    const platform::LsaStatus status =
        add ? setup.Platform.rights->AddRight(sid, right) : setup.Platform.rights->RemoveRight(sid, right);
    return status == platform::lsa::Success;
}

// machine true refreshes the computer's policy and false the user's; the second argument says
// whether the forcing refresh is requested.
void RefreshGroupPolicy(run::Setup& setup, bool machine) {
    const auto& run = setup.Run;
    // The forcing call exists from Windows XP on; Vista before its first service pack answers it badly.
    const bool xpOrLater = run.WindowsMajor > 5 || (run.WindowsMajor == 5 && run.WindowsMinor >= 1);
    const bool vistaRtm = run.WindowsMajor == 6 && run.WindowsMinor == 0 && run.ServicePackMajor == 0;
    setup.Platform.rights->RefreshPolicy(machine, xpOrLater && !vistaRtm);
}

void ApplyRightsChanges(run::Setup& setup) {
    auto& items = setup.Items.RightsChanges;
    if (items.empty()) return;
    Step(setup, L"BEGIN ModifyRights (Privileges) Processing");
    // Below major version 5 no item is attempted, and clearing the list leaves the uninstaller
    // nothing to reverse.
    if (setup.Run.WindowsMajor < 5) {
        Step(setup,
             L"ERROR: ModifyRights (Privileges) processing requires Windows 2000 or greater.  All processing "
             L"skipped.");
        items.clear();
        Step(setup, L"END ModifyRights (Privileges) Processing");
        Blank(setup);
        return;
    }
    bool anySuccess = false;
    for (auto& item : items) {
        // The canonical right and the resolved account are written back into the item, so the
        // uninstaller works with the same values the install used.
        item.RightName = CanonicalRightName(item.RightName);
        const Trustee trustee = ResolveTrustee(setup, item.Account);
        item.Account = trustee.Account;
        Step(setup, std::wstring(item.Add ? L"ModifyRights: Add right " : L"ModifyRights: Remove right ") +
                        item.RightName + L" for " + trustee.Label);
        const RightHeld held = AccountHasRight(setup, item.Account, item.RightName);
        // An unknown state counts as failure: no change is made, and the account is cleared so
        // that no undo is recorded.
        if (held == RightHeld::Unknown) {
            Step(setup,
                 L"ERROR: An error occurred checking to see what users/groups have this right, therefore for the "
                 L"protection of the user/group, the modification will not be made.");
            item.Account.clear();
            continue;
        }
        // Adding a right already held, or removing one not held, changes nothing and so records
        // nothing to undo; otherwise uninstall would take away a right the account had before.
        if (held == RightHeld::Yes && item.Add) {
            Step(setup, L"User/group already has right.  No modifications made.");
            item.Account.clear();
            continue;
        }
        if (held == RightHeld::No && !item.Add) {
            Step(setup, L"User/group already does not have this right.  No modifications made.");
            item.Account.clear();
            continue;
        }
        // On success the account stays set and Add is flipped below, so an added right becomes a
        // removal at uninstall.
        if (ChangeAccountRight(setup, item.Add, item.Account, item.RightName)) {
            Step(setup, item.Add ? L"Success adding right" : L"Success removing right");
            anySuccess = true;
            // Recorded reversed: the uninstaller undoes what was done.
            item.Add = !item.Add;
        } else {
            Step(setup, item.Add ? L"ERROR: Failure adding right" : L"ERROR: Failure removing right");
            item.Account.clear();
        }
        // NoUninstall items still make their change but leave nothing for the uninstaller.
        if (item.NoUninstall) item.Account.clear();
    }
    // Refreshes run once per call, user first and then computer, and only if some right actually
    // changed.
    if (anySuccess) {
        Step(setup, L"At least one success, so refreshing policy for both the computer and the user");
        RefreshGroupPolicy(setup, false);
        RefreshGroupPolicy(setup, true);
    }
    Step(setup, L"END ModifyRights (Privileges) Processing");
    Blank(setup);
}

}  // namespace sysconfig
