// The standard folders of this computer and account, known before the definition needs them. Every folder is
// held without a trailing backslash.
#pragma once

#include <string>

namespace startup {
struct Setup;
}

namespace definition {

// The temporary folder alone: known from the first moment, since any exit may need it.
void FillTempFolder(startup::Setup& setup);

// Fills the temporary, Windows, system, 32-bit system, fonts, application data, work, Program Files and
// Common Files folders of the run state, each from the system with its fallback.
void InitStandardFolders(startup::Setup& setup);

// Fills ProgramFilesFolder and CommonFilesFolder. For a product installed as 64-bit, a Program Files folder
// that the system gave as the 32-bit one ("... (x86)") is replaced by the 64-bit one.
void FindProgramFilesFolders(startup::Setup& setup);

// The path of a special shell folder by its CSIDL number, or empty.
std::wstring SpecialFolderPath(startup::Setup& setup, int number);

// Where the system keeps its Program Files paths, in the registry view of the run.
inline constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

}  // namespace definition
