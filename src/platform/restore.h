// Restore group: System Restore's restore points around an install. Tests fake it: Wine has no System
// Restore, and no test may leave a restore point on the machine it runs on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

struct RestorePointResult {
    bool Succeeded = false;
    std::int64_t Sequence = 0;  // the restore point's sequence number, on success
    Status Error = kOk;         // System Restore's status, or the load error when it is not there
};

class Restore {
public:
    virtual ~Restore() = default;
    // Opens a system-change restore point for an application install with this description (cut to the
    // 255 characters the call takes).
    virtual RestorePointResult Begin(const std::wstring& description);
    // Closes the open restore point: the system keeps it.
    virtual RestorePointResult End(std::int64_t sequence);
    // Closes the open restore point as a cancelled operation: the system discards it.
    virtual RestorePointResult Cancel(std::int64_t sequence);
};

Restore& RealRestore();

}  // namespace platform
