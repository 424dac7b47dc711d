// The load-time interpretation: everything about this computer and account is settled before any form shows.
#pragma once

#include <string>

#include "definition/folder_tokens.h"

namespace run {
struct Setup;
}

namespace startup {

using run::Setup;

// Runs the whole interpretation; every refusal ends the run itself.
void InterpretDefinition(run::Setup& setup);

// The load-time token pass over one list of lines; a failure is shown as the correctfolders error with its
// number (very silent runs: the return-error file) and ends the run with exit code 4.
void ExpandLoadTimeTokensOrEnd(run::Setup& setup, definition::LineList list);

// Which way shortcut locations move: from the all-users folders to the current user's, or back.
enum class LinkDirection { ToPerUser, ToAllUsers };
// Rewrites the location of every link item in that direction.
void SwitchLinkLocations(run::Setup& setup, LinkDirection direction);
void ClassifyLinkLocations(run::Setup& setup);
bool NonAdminInstallPossible(run::Setup& setup);
// Adds every custom prerequisite's excluded systems to the definition's own list.
void MergePrerequisiteNoInstallOs(run::Setup& setup);
// "7SP1" also excludes the later service packs of that system, and so on.
std::wstring ExtendServicePackTokens(const std::wstring& list);

}  // namespace startup
