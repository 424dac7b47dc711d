// Removing the earlier version in an upgrade: its own uninstaller runs unattended once the files to keep are
// safe, is watched to its end, and a failed removal puts the kept files back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace upgrade {

// The install pipeline's " - BEGIN Preinstall Upgrade Processing" phase: the files to keep are stored, the old
// version's registry lines taken over when the definition says so, the old uninstaller run and watched. Ends
// the run with exit code 9 (not started, failed, or a file to keep could not be stored), 10 (no end within the
// limit, or its uninstall definition remains) or 13 (its registry lines unreadable).
void RunPreinstallUpgrade(run::Setup& setup);

// At start-up: the safety copies that an upgrade which did not finish left in the temporary folder put back
// where their files are gone; each folder of copies goes once nothing in it is needed.
void RecoverKeptFileCopies(run::Setup& setup);

// The " - BEGIN Postcopy Upgrade Processing" phase.
void RunPostcopyUpgrade(run::Setup& setup);

// The seconds the old uninstaller gets: by the size of its uninstall definition (-1: missing), plus 35 for
// every program the conflicting-process phase left to the Restart Manager.
std::int32_t OldUninstallerLimit(std::int64_t definitionSize, std::int32_t restartManagerApps);

// The old definition's registry statements that the new uninstall definition takes over: its <REGISTRY>
// block without the deletion of its own entry in the list of installed programs.
std::vector<std::wstring> OldRegistryLines(const std::vector<std::wstring>& definitionLines);

}  // namespace upgrade
