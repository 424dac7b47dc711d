#include "startup/account_facts.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/text.h"
#include "run/setup.h"
#include "startup/startup.h"

namespace startup {

using platform::kOk;
using run::kNoAccountQuery;
using run::Setup;

namespace {

constexpr std::uint32_t kAdministratorPrivilege = 2;

std::wstring CutAtNul(std::wstring text) {
    // find returns npos when there is no NUL, and min then keeps the whole string.
    text.resize(std::min(text.size(), text.find(L'\0')));
    return text;
}

void ReadRunningAccount(Setup& setup) {
    auto& run = setup.Run;
    auto& processes = *setup.Platform.processes;
    try {
        std::wstring name;
        // The name from the security service is preferred. Otherwise USERDOMAIN and USERNAME from
        // the environment are joined even when empty; after an exception they are joined only when
        // both are non-empty, or else the name is left empty.
        if (setup.Platform.security->AccountName(name) == kOk) {
            run.RunningAccount = CutAtNul(std::move(name));
            return;
        }
        run.RunningAccount =
            processes.EnvironmentValue(L"USERDOMAIN") + L"\\" + processes.EnvironmentValue(L"USERNAME");
    } catch (const std::exception&) {
        std::wstring domain = processes.EnvironmentValue(L"USERDOMAIN");
        std::wstring user = processes.EnvironmentValue(L"USERNAME");
        run.RunningAccount = !domain.empty() && !user.empty() ? domain + L"\\" + user : std::wstring();
    }
}

// "DOMAIN\DOMAIN\user", as some systems report a local account, becomes "DOMAIN\user".
std::wstring WithoutRepeatedDomain(const std::wstring& name) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    // Splits on every backslash. "A\A\bob" gives parts {A, A, bob} and returns "A\bob"; "A\B\bob",
    // or any name without exactly three parts, is returned unchanged.
    for (size_t slash; (slash = name.find(L'\\', start)) != std::wstring::npos; start = slash + 1)
        parts.push_back(name.substr(start, slash - start));
    parts.push_back(name.substr(start));
    if (parts.size() == 3 && foundation::EqualsNoCase(parts[0], parts[1])) return parts[1] + L"\\" + parts[2];
    return name;
}

}  // namespace

bool IsAdminAccount(Setup& setup) {
    // RunningAccount is refreshed as a side effect. Any failure or exception counts as not
    // administrator.
    ReadRunningAccount(setup);
    try {
        std::vector<platform::TokenGroup> groups;
        if (setup.Platform.security->ProcessGroups(groups) != kOk) return false;
        return std::any_of(groups.begin(), groups.end(), [](const platform::TokenGroup& group) {
            return foundation::EqualsNoCase(group.Sid, platform::sid::Administrators);
        });
    } catch (const std::exception&) {
        return false;
    }
}

void StartLoggedOnUserLookup(Setup& setup) {
    platform::Security* security = setup.Platform.security;
    try {
        // The lambda holds a copy of the security pointer, so that object must outlive the worker
        // thread.
        setup.ConsoleUsersAhead = std::async(std::launch::async, [security] {
            run::ConsoleUsers users;
            users.Status = security->ConsoleUserNames(users.Names);
            return users;
        });
    } catch (const std::system_error&) {
        // No thread to spare: ReadLoggedOnUser asks when the run comes to it.
    }
}

bool ReadLoggedOnUser(Setup& setup) {
    auto& run = setup.Run;
    run.LoggedOnUser.clear();
    try {
        run::ConsoleUsers users;
        // A future can be read only once: get leaves it invalid, so a later call queries directly.
        // get also rethrows an exception from the thread, which the handler below catches.
        if (setup.ConsoleUsersAhead.valid())
            users = setup.ConsoleUsersAhead.get();
        else
            users.Status = setup.Platform.security->ConsoleUserNames(users.Names);
        if (users.Status != kOk) return false;
        std::wstring user;
        // Names are read up to the first empty entry, and the last one read wins. With no names,
        // LoggedOnUser becomes empty.
        for (const auto& name : users.Names) {
            if (!name) break;
            user = CutAtNul(*name);
        }
        run.LoggedOnUser = WithoutRepeatedDomain(user);
        return true;
    } catch (const std::exception&) {
        run.LoggedOnUser.clear();
        return false;
    }
}

run::UserKind ClassifyLoggedOnUser(Setup& setup) {
    auto& run = setup.Run;
    // The status is reset first, so it holds a real value only when the privilege query returned.
    run.AccountQueryStatus = kNoAccountQuery;
    if (run.LoggedOnUser.empty()) return run::UserKind::Undetermined;
    const size_t slash = run.LoggedOnUser.find(L'\\');
    if (slash == std::wstring::npos) return run::UserKind::Undetermined;
    try {
        platform::Status status = kOk;
        std::uint32_t privilege = 0;
        if (!setup.Platform.security->AccountPrivilege(run.LoggedOnUser.substr(0, slash),
                                                       run.LoggedOnUser.substr(slash + 1), status, privilege))
            return run::UserKind::Undetermined;
        run.AccountQueryStatus = static_cast<std::int32_t>(status);
        if (status != kOk) return run::UserKind::Undetermined;
        // Only kAdministratorPrivilege counts as administrator; any other privilege value is
        // standard.
        return privilege == kAdministratorPrivilege ? run::UserKind::Administrator : run::UserKind::Standard;
    } catch (const std::exception&) {
        return run::UserKind::Undetermined;
    }
}

std::int16_t GetUacState(Setup& setup) {
    // Returns -1 below Windows major version 6. The registry view is selected before the UAC
    // switch is read.
    if (setup.Run.WindowsMajor < 6) return -1;
    run::SelectRegistryView(setup);
    const int uacSwitch = privilege::UacSwitchSetting(setup);
    return privilege::CombineUacAndRights(setup, uacSwitch, ProcessHasAdminRights(setup));
}

// ProcessHasAdminRights is asked only when the account is an administrator, and any nonzero value
// counts as rights in effect.
bool AdminRightsInEffect(Setup& setup) { return IsAdminAccount(setup) && ProcessHasAdminRights(setup) != 0; }

}  // namespace startup
