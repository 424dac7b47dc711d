// What the run holds for its privilege contexts: the logged-on user's token and the one saved value of the
// 64-bit file-system redirection. The flags that say what is in force live in the run state.
#pragma once

#include "platform/security.h"

namespace run {

struct PrivilegeState {
    platform::OwnedToken UserToken;    // the logged-on user's token, kept from load time to the end of the run
    void* SavedRedirection = nullptr;  // handed out by the disable, expected back by the revert
};

}  // namespace run
