// The engine's own control files in the program folder (the uninstall definition, the engine copy the
// uninstaller runs, the uninstaller, the kept log): elevated code trusts them later, so where the program folder
// does not already keep standard users out, they get the protected access list.
#pragma once

#include <string>

namespace run {

struct Setup;

// A machine-wide install into a folder outside the protected program-files folders.
bool ControlFilesNeedProtection(const Setup& setup);

// Gives the file the protected access list when the install needs it; failures are ignored (the file stays
// as it is).
void ProtectControlFile(Setup& setup, const std::wstring& path);

}  // namespace run
