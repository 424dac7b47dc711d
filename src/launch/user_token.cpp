/*
 * Finds and keeps a token belonging to the logged-on console user, so the engine can act as that
 * user while running under another account. DesktopCandidates gathers the active console session's
 * processes, with Explorer first. AcquireUserToken tries each process's token: it impersonates the
 * token to read that user's profile folder, reverts, and keeps the first token whose user matches
 * and whose profile differs from the engine's own. ResolveUserTempFolder then reads the TMP or
 * TEMP folder through that token. The token stays in setup.Privilege until ReleaseUserToken or the
 * next AcquireUserToken.
 */
#include "launch/user_token.h"

#include <algorithm>
#include <vector>

#include "foundation/text.h"
#include "run/setup.h"

namespace launch {

using platform::kOk;
using platform::SessionProcess;
using run::Setup;

namespace {

// The same number is passed to SpecialFolder while impersonating and again after reverting, so the
// two results name the same kind of folder for the two accounts.
constexpr int kProfileFolder = 0x28;
constexpr size_t kMostCandidates = 98;

bool IsExplorer(const SessionProcess& process) { return foundation::EqualsNoCase(process.Name, L"EXPLORER.EXE"); }

}  // namespace

std::vector<SessionProcess> DesktopCandidates(Setup& setup, const std::function<bool(const SessionProcess&)>& accept) {
    auto& security = *setup.Platform.security;
    const std::uint32_t console = security.ActiveConsoleSession();
    std::vector<SessionProcess> all;
    if (security.SessionProcesses(all) != kOk) return {};
    std::vector<SessionProcess> chosen;
    for (const SessionProcess& process : all) {
        if (process.Session != console) continue;
        if (accept && !accept(process)) continue;
        // Below the limit every accepted process goes in. Past it, only an Explorer gets in,
        // overwriting the first non-Explorer entry. When every kept entry is already an Explorer,
        // the extra one is dropped.
        if (chosen.size() < kMostCandidates) {
            chosen.push_back(process);
        } else if (IsExplorer(process)) {
            auto other = std::find_if_not(chosen.begin(), chosen.end(), IsExplorer);
            if (other != chosen.end()) *other = process;
        }
    }
    // Moves all Explorer entries to the front and keeps the system's order within each group, so
    // an Explorer that replaced a later entry still ends up first.
    std::stable_partition(chosen.begin(), chosen.end(), IsExplorer);
    return chosen;
}

UserTokenResult AcquireUserToken(Setup& setup) {
    auto& run = setup.Run;
    auto& security = *setup.Platform.security;
    auto& shell = *setup.Platform.shell;
    // Closes any token kept by an earlier call and clears UserProfileWritable first, so a search
    // that finds nothing leaves neither a stale token nor a stale flag.
    ReleaseUserToken(setup);
    run.UserProfileWritable = false;

    // Only the logged-on user's own token will do: a program in the console session may run under a third
    // account ("run as different user").
    std::wstring userSid;
    if (run.LoggedOnUser.empty() || security.AccountSid(run.LoggedOnUser, userSid) != kOk) return UserTokenResult::None;

    // An empty accept function lets every console-session process through.
    for (const SessionProcess& process : DesktopCandidates(setup, {})) {
        platform::TokenHandle raw = nullptr;
        // From the next line the OwnedToken holds raw. Only the move into setup.Privilege below
        // keeps it past this iteration.
        if (security.TakeProcessToken(process.Id, raw) != kOk || !raw) continue;
        platform::OwnedToken token(security, raw);
        std::wstring tokenSid;
        if (security.TokenUserSid(raw, tokenSid) != kOk || !foundation::EqualsNoCase(tokenSid, userSid)) continue;
        if (security.Impersonate(raw) != kOk) continue;
        // This is read while impersonating, so it names the token user's profile. The same call
        // after Revert gives the engine's own profile. Tokens where either result is empty, or the
        // two are equal, are skipped.
        const std::wstring userProfile = shell.SpecialFolder(kProfileFolder);
        // A failed revert ends the search at once rather than trying further tokens while the
        // engine may still be impersonating.
        if (platform::Status reverted = security.Revert(); reverted != kOk) {
            run.LastRevertError = reverted;
            return UserTokenResult::RevertFailed;
        }
        const std::wstring ownProfile = shell.SpecialFolder(kProfileFolder);
        if (userProfile.empty() || ownProfile.empty() || foundation::EqualsNoCase(userProfile, ownProfile)) continue;
        setup.Privilege.UserToken = std::move(token);
        // The token is stored before these two steps because ResolveUserTempFolder reads it from
        // setup.Privilege.
        run.UserProfileWritable = setup.Files.CanWriteToFolder(userProfile, foundation::WriteProbe::FolderAndFile);
        run.UserTempFolder = ResolveUserTempFolder(setup);
        return UserTokenResult::Kept;
    }
    return UserTokenResult::None;
}

void ReleaseUserToken(Setup& setup) { setup.Privilege.UserToken.Reset(); }

std::wstring ResolveUserTempFolder(Setup& setup) {
    const platform::TokenHandle token = setup.Privilege.UserToken.Get();
    if (!token) return {};
    // TMP is tried before TEMP. Each is expanded as a %NAME% reference in the token user's
    // environment, and a failed expansion moves on to the next name.
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
        const std::wstring reference = std::wstring(L"%") + name + L"%";
        std::wstring expanded;
        if (setup.Platform.security->ExpandForUser(token, reference, expanded) != kOk) continue;
        expanded = foundation::Trim(expanded);
        // An unset variable comes back as written.
        if (expanded.empty() || foundation::EqualsNoCase(expanded, reference)) continue;
        return foundation::WithoutTrailingBackslash(expanded);
    }
    return {};
}

}  // namespace launch
