// Start-up: from the first instruction to the wizard, the patch form or an unattended install.
#pragma once

#include <string>

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

// Runs the start-up sequence. Returns only when a form is showing; every other path ends through EndSetup.
void StartSetup(Setup& setup);
// Loads the language requested (empty: the automatic choice). A table the engine cannot use is shown in the
// system's error box (very silent runs: the return-error file) and ends the run with its exit code unchanged.
void LoadLanguageOrEnd(Setup& setup, const std::wstring& requested);
// Reads the setup definition; one that cannot be read is reported and ends the run with exit code 1.
void ReadDefinitionOrEnd(Setup& setup);
// The hand-over after the load-time interpretation.
void HandOver(Setup& setup);

enum class UnattendedKind { Patch = 1, UpgradeWithSupport = 2, UpgradeOnly = 3, Install = 4 };
void StartInstallWithoutWizard(Setup& setup, UnattendedKind kind);

}  // namespace startup
