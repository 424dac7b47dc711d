// Start-up: from the first instruction to the wizard, the patch form or an unattended install.
#pragma once

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

// Runs the start-up sequence. Returns only when a form is showing; every other path ends through EndSetup.
void StartSetup(Setup& setup);
// The hand-over after the load-time interpretation.
void HandOver(Setup& setup);

enum class UnattendedKind { Patch = 1, UpgradeWithSupport = 2, UpgradeOnly = 3, Install = 4 };
void StartInstallWithoutWizard(Setup& setup, UnattendedKind kind);

}  // namespace startup
