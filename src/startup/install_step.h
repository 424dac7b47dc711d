// The install step: the program folder settled and made, the pipeline run, the log kept and the run ended.
// The wizard's last Next button and the unattended runs both come here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

// The whole install of a passive or very silent run. Never returns.
[[noreturn]] void RunUnattendedInstall(Setup& setup);

// What the wizard brings to the folder checks: the folder the user chose and the create-folder question.
struct FolderChoice {
    std::wstring Chosen;
    bool CreateConfirmed = false;                               // the user already agreed to create it when picking it
    std::function<bool(const std::wstring& folder)> AskCreate;  // true: create it
};

// Checks and makes the chosen program folder and records it as the run's program folder. A refusal ends an
// unattended run; in the wizard it shows its message and returns false (back to the first screen). A folder
// that cannot be made ends the run with exit code 28 in every mode.
bool SettleProgramFolder(Setup& setup, FolderChoice& choice);

// A restart is due: the definition asks for one, or the install left work for the next start of Windows.
bool RestartDue(const Setup& setup);

// An error nobody expected during the install step: the install is undone and the run ends with exit code 28.
[[noreturn]] void FailUnexpectedly(Setup& setup);

// "Installing <product>." for the passive notice and the wizard's title.
std::wstring InstallingText(Setup& setup);

inline constexpr const wchar_t* kNoFolderText = L"Error: You have not selected a folder to install to.";
inline constexpr const wchar_t* kNoFolderReason = L"No folder was selected to install to.";
inline constexpr const wchar_t* kFolderNotCreatedReason = L"Could not create the installation folder.";

}  // namespace startup
