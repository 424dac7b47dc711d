// The install pipeline: the fixed sequence of phases that performs an installation once every question has
// been answered, each phase opened and closed by its log lines.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace pipeline {

// Runs every phase in order. True when it ran to its end; false when file placement aborted the install (the
// exit code says why). Fatal errors end the run from inside.
bool RunInstall(run::Setup& setup);

// No folder takes the install log: shows why (very silent runs: the return-error file) and ends the run
// with exit code 6.
[[noreturn]] void EndWithoutInstallLog(run::Setup& setup);

// The install-time token pass failed: logs the critical error (number, description), closes the log, shows
// the programpaths error (very silent runs: the return-error file) and ends the run with exit code 5.
[[noreturn]] void EndWithProgramPathsError(run::Setup& setup, std::uint32_t number, const std::wstring& description);

// Appends an item to the install list: both paths, errors ignored, no overwrite, automatic registration.
void AddInstallItem(run::Setup& setup, const std::wstring& source, const std::wstring& target);

// The file installation mode of a run: the move threshold in bytes and the log line's text.
struct FileMoveChoice {
    std::int16_t Mode = 0;
    std::int64_t Threshold = 0;
    std::wstring Text;
};
FileMoveChoice ChooseFileMoveMode(bool viaExeDistribution, std::int16_t allowInstallFileMoves);

// Whether this install gets a restore point, from the definition, the switches and the Windows version.
bool RestorePointWanted(const run::Setup& setup);

// The uninstaller program the engine carries among its resources.
inline constexpr std::uint16_t kUninstallerResourceType = 10;
inline constexpr std::uint16_t kUninstallerResourceId = 5;
inline constexpr const wchar_t* kUninstallerMissingText =
    L"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. "
    L"This is potentially a sign that some security software has incorrectly blocked the uninstaller - you may "
    L"wish to try disabling any such software and then trying to install again.";
// The return-error reason of a patch that could not join the product's uninstall definition.
inline constexpr const wchar_t* kPatchDefinitionReason =
    L"Could not modify the uninstall settings file for the program to patch.";

}  // namespace pipeline
