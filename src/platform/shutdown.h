// Shutdown group: the request that restarts the computer and the privilege it needs. Tests fake it, so that
// no test can ever restart the machine it runs on.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

class Shutdown {
public:
    virtual ~Shutdown() = default;
    // Looks up the named privilege and enables it in this process's token. A token that does not hold the
    // privilege gives error::NotAllAssigned.
    virtual Status EnablePrivilege(const std::wstring& name);
    // Asks Windows to restart: a log-off with the reboot flag, without forcing programs to close.
    virtual Status RequestRestart();
};

Shutdown& RealShutdown();

}  // namespace platform
