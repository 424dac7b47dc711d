// The load-time interpretation: everything about this computer and account is settled before any form shows.
#pragma once

#include <string>

namespace startup {
struct Setup;
}

namespace definition {

// Runs the whole interpretation; every refusal ends the run itself.
void InterpretDefinition(startup::Setup& setup);

// Rewrites the location of every link item: 1 to the current user, 2 to all users.
void SwitchLinkLocations(startup::Setup& setup, int direction);
void ClassifyLinkLocations(startup::Setup& setup);
bool NonAdminInstallPossible(startup::Setup& setup);
// Adds every custom prerequisite's excluded systems to the definition's own list.
void MergePrerequisiteNoInstallOs(startup::Setup& setup);
// "7SP1" also excludes the later service packs of that system, and so on.
std::wstring ExtendServicePackTokens(const std::wstring& list);

}  // namespace definition
