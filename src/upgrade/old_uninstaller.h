// Starting an earlier version's own uninstaller, with the guards its registry entry calls for.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace upgrade {

struct OldUninstallerRun {
    std::wstring UninstallerPath;  // unquoted
    std::wstring DefinitionPath;
    std::wstring InstallFolder;
    std::wstring Switches;  // " /AUTO /NS" and the like; empty for an interactive removal
    bool PerUser = false;   // its entry sits in a current-user hive
    bool Elevate = false;   // started with the elevation verb
    bool AdvanceProgress = false;
};

struct OldUninstallerOutcome {
    bool Started = false;
    std::uint32_t ExitCode = 0;
    std::wstring Refusal;  // why it was not started, when the engine refused to
};

// Runs the uninstaller with its definition and switches and waits for it to end. It is started only when it is
// this engine's uninstaller in the entry's own folder; one from a current-user entry runs in that user's name
// (the logged-on user's token), and not at all when the engine holds administrator rights without such a
// token: that entry is writable by programs of lower rights.
OldUninstallerOutcome RunOldUninstaller(run::Setup& setup, const OldUninstallerRun& request);

}  // namespace upgrade
