// The standard folders of this computer and account, known before the definition needs them. Every folder is
// held without a trailing backslash.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace startup {

using run::Setup;

// The temporary folder alone: known from the first moment, since any exit may need it.
void FillTempFolder(run::Setup& setup);

// Fills the temporary, Windows, system, 32-bit system, fonts, application data, work, Program Files and
// Common Files folders of the run state, each from the system with its fallback.
void InitStandardFolders(run::Setup& setup);

// Fills ProgramFilesFolder and CommonFilesFolder. For a product installed as 64-bit, a Program Files folder
// that the system gave as the 32-bit one ("... (x86)") is replaced by the 64-bit one.
void FindProgramFilesFolders(run::Setup& setup);

// Where the system keeps its Program Files paths, in the registry view of the run.
inline constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

}  // namespace startup
