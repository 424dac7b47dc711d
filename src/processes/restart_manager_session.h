// The Restart Manager session of the conflicting-process phase: it is told the install's files and reports,
// and can shut down, the programs that hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/restart_manager.h"

namespace run {
struct Setup;
}

namespace processes {

struct RmSession {
    bool Open = false;
    std::uint32_t Handle = 0;
    std::wstring Key;
    std::vector<platform::RmAffectedApp> Affected;  // of the last query
    std::wstring RebootReasonText;
};

enum class RmConflicts { None = 0, Found = 1, FoundWithRebootReasons = 2 };
enum class RmShutdownResult { Failed = 0, Succeeded = 1, FailedToShutDown = 2 };

bool StartRmSession(run::Setup& setup, RmSession& session);
bool RegisterRmFiles(run::Setup& setup, RmSession& session, const std::vector<std::wstring>& files);
RmConflicts GetRmConflicts(run::Setup& setup, RmSession& session);
RmShutdownResult ShutdownRmProcesses(run::Setup& setup, RmSession& session, bool force);
bool EndRmSession(run::Setup& setup, RmSession& session);

// The texts of the reboot-reason bits, joined without separators in the order of the bits.
std::wstring RebootReasonText(std::uint32_t reasons);

}  // namespace processes
