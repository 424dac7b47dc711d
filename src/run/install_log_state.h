// What the run knows about its install log.
#pragma once

#include <string>

namespace logging {

struct InstallLogState {
    std::wstring LogFileName;
    std::wstring LogPath;
    int LogHandle = 0;  // file number in the file layer; 0 while no log is open
    bool KeepLog = true;
    bool ShowLogAtExit = false;
};

}  // namespace logging
