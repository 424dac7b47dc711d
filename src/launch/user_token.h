// The logged-on user's token: taken once at load time when an administrator installs for a different,
// standard user who is logged on, and kept to the end of the run for impersonation and for starting
// programs as that user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/security.h"

namespace run {
struct Setup;
}

namespace launch {

// RevertFailed: the engine could not return to its own account after trying a token (LastRevertError holds
// the system's error).
enum class UserTokenResult { None, Kept, RevertFailed };

// Looks for the logged-on user's token among the processes of the active console session (Explorer
// first). A token is kept when its user is the logged-on user and that user's profile folder differs from
// the engine's own; then UserProfileWritable and UserTempFolder are filled.
UserTokenResult AcquireUserToken(run::Setup& setup);
// The processes of the active console session whose tokens may be the desktop user's, Explorer first and
// otherwise in the system's order, those that accept passes. Past 98 only Explorer still gets in, in the
// place of the first other program.
std::vector<platform::SessionProcess> DesktopCandidates(
    run::Setup& setup, const std::function<bool(const platform::SessionProcess&)>& accept);
// Closes the kept token.
void ReleaseUserToken(run::Setup& setup);
// The logged-on user's temporary folder ("TMP", else "TEMP", of that user), without a trailing backslash;
// empty when no token is kept or neither is set.
std::wstring ResolveUserTempFolder(run::Setup& setup);

}  // namespace launch
