// The install step: the program folder settled and made, the pipeline run, the log kept and the run ended.
// The wizard's last Next button and the unattended runs both come here.
#pragma once

namespace run {
struct Setup;
}  // namespace run

namespace startup {

using run::Setup;

// The whole install of a passive or very silent run. Never returns.
[[noreturn]] void RunUnattendedInstall(Setup& setup);

inline constexpr const wchar_t* kNoFolderText = L"Error: You have not selected a folder to install to.";
inline constexpr const wchar_t* kNoFolderReason = L"No folder was selected to install to.";
inline constexpr const wchar_t* kFolderNotCreatedReason = L"Could not create the installation folder.";

}  // namespace startup
