// Restart Manager group: a session that finds the programs holding given files and shuts them down. Windows
// before Vista has none; every call then fails with ProcNotFound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// One program the Restart Manager reports as holding a registered file.
struct RmAffectedApp {
    std::wstring AppName;
    std::uint32_t ProcessId = 0;
};

namespace error {
inline constexpr Status MoreData = 234;
inline constexpr Status FailShutdown = 350;
inline constexpr Status ProcNotFound = 127;
}  // namespace error

class RestartManager {
public:
    virtual ~RestartManager() = default;
    // Opens a session; key gets the session key (cut at its first NUL).
    virtual Status StartSession(std::uint32_t& session, std::wstring& key);
    virtual Status RegisterFiles(std::uint32_t session, const std::vector<std::wstring>& files);
    // The affected programs and the reboot-reason bits; asks for the size first and then for the records.
    virtual Status AffectedApps(std::uint32_t session, std::vector<RmAffectedApp>& apps, std::uint32_t& rebootReasons);
    virtual Status Shutdown(std::uint32_t session, bool force);
    virtual Status EndSession(std::uint32_t session);
};

RestartManager& RealRestartManager();

}  // namespace platform
