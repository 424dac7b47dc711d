// The phase before files are placed that finds the running programs holding the install's files and,
// with the user's leave (or unattended), ends them: through the Restart Manager first, then by termination.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace processes {

enum class ConflictOutcome {
    Continue,
    // A patch run very silently could not end the programs that hold its files.
    NotEnded,
    // The user declined in an upgrade into the same folder while a program runs from it.
    DeclinedInSameFolder,
};

ConflictOutcome CloseConflictingProcesses(run::Setup& setup);

// The texts the stage shows or records when the phase ends the run.
inline constexpr const wchar_t* kNotEndedReason =
    L"One or more of your open processes needed to be closed for install to be successful, but couldn't be "
    L"automatically ended.";
inline constexpr const wchar_t* kDeclinedInSameFolderText =
    L"Because of the nature of this upgrade, since you chose not to end the interferring processes, the upgrade "
    L"cannot continue.  You should manually close all open programs and then try again.";

}  // namespace processes
