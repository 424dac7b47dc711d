// What the load-time interpretation learns about the accounts: the engine's own account and its rights, the
// user logged on at the console, and the user-account-control state.
#pragma once

#include <cstdint>

#include "privilege/privilege.h"
#include "run/install_codes.h"

namespace run {
struct Setup;
}

namespace startup {

using run::Setup;

// Reads RunningAccount; true when the process token holds the Administrators group in any form (also a
// group kept only for deny checks, as in a filtered administrator token). This classifies the account; it
// does not say whether the rights are in effect (AdminRightsInEffect).
bool IsAdminAccount(run::Setup& setup);

// Starts the management interface's computer-system query on a thread of its own, for ReadLoggedOnUser to take
// its answer when the run comes to it.
void StartLoggedOnUserLookup(run::Setup& setup);
// Sets LoggedOnUser from the management interface's computer-system query (the one started ahead, when there
// is one); false (and an empty name) when the query fails.
bool ReadLoggedOnUser(run::Setup& setup);

// What the logged-on user is, by the network account interface; sets AccountQueryStatus (kNoAccountQuery
// when no query was made).
run::UserKind ClassifyLoggedOnUser(run::Setup& setup);

// 1 administrator rights in effect, 0 not, 2 unknown (token elevation first, then the shell's test).
using privilege::ProcessHasAdminRights;

// -1 before Windows Vista; otherwise 3 x UAC switch (0 off, 1 on, 2 unknown) + elevation (0 no, 1 yes,
// 2 unknown), and -1 when both are unknown.
std::int16_t GetUacState(run::Setup& setup);

// Whether the engine works with administrator rights: an administrator account (IsAdminAccount, which also
// reads RunningAccount) whose token is not known to be filtered. This is the value for IsAdmin.
bool AdminRightsInEffect(run::Setup& setup);

}  // namespace startup
