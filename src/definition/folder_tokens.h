// Folder tokens: the placeholders a definition writes for folders and values of the target computer, and the
// two passes that fill them in. The load-time pass rewrites the definition lines before the items are parsed;
// the install-time pass fills the program folder, the earlier installation's folder and the Access folder into
// the parsed items once they are known.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace definition {

// What a folder, variable or value that yields nothing (or nothing usable) is replaced by. Later steps treat a
// path that holds it as unusable.
inline constexpr const wchar_t* kFolderNotFound = L"<FOLDERNOTFOUND>";

// The private work folder's name under the temporary folder: this prefix and a number from 1 to kMaxWorkFolders.
inline constexpr const wchar_t* kWorkFolderPrefix = L"KWBTF1-";
inline constexpr int kMaxWorkFolders = 3000;

enum class LineList {
    Definition = 0,    // DefinitionLines
    UpgradeFiles = 1,  // UpgradeFileLines, expanded in the engine's own name in impersonation mode
};

// The load-time pass over one list of lines: standard folders, the private work folder, dates and times,
// account names, registry values, environment variables and special folders. Sets NeedsAdminFolders (never
// clears it). Reads "<REGVAL:" values through the run's current registry view, so the caller selects the view
// for registry statements first. A failure carries the error number its message shows in SystemError; the
// stage then ends the run with the correctfolders error (exit code 4).
[[nodiscard]] foundation::Result ExpandLoadTimeTokens(run::Setup& setup, LineList list);

enum class InstallTokenGroup {
    ProgramFolders = 0,  // "<PROGRAMFOLDER>" and "<UPGRADEFOLDER>"
    Access = 1,          // "<ACCESSFOLDER>" and "<FUNCTION:ACCNUMBIT>"
};

struct InstallTokenValues {
    std::wstring ProgramFolder;  // the folder chosen for the install
    std::wstring UpgradeFolder;  // the earlier installation's folder; empty: its token is left alone
    std::wstring AccessFolder;   // empty: its token is left alone
    std::wstring AccessBits;     // "32" or "64"; empty: its token is left alone
};

// The install-time pass over the parsed items and the uninstall lists for one group of tokens. Every call also
// settles the two system-folder tokens of the uninstall remove lines and of the permission items. A failure
// carries the error number and its description; the stage then ends the run with the programpaths error
// (exit code 5).
[[nodiscard]] foundation::Result ExpandInstallTimeTokens(run::Setup& setup, InstallTokenGroup group,
                                                         const InstallTokenValues& values);

}  // namespace definition
