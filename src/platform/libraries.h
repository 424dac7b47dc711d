// Where the engine's libraries come from. An installer is started from wherever it was downloaded to, and a
// library placed beside it under a system library's name must never be loaded in its stead: the programs
// import only libraries that Windows always takes from its own folder, and load the rest from there.
#pragma once

namespace platform {

// Limits the library search for the rest of the process to the system folder (side-by-side assemblies such as
// the common controls of the manifest still apply). On Windows without that limit, the current folder at
// least leaves the search. The first thing every program of the engine does; it also loads the system
// libraries that may first be needed while the file system redirection is switched off.
void RestrictLibrarySearch();

// Loads the common controls (version 6, through the manifest) and registers their window classes; false when
// they cannot be loaded.
bool StartCommonControls();

// Keeps the system from replacing a window that is busy with a long step by its own "not responding" copy
// (whose closing ends the process); where Windows has no such setting, nothing happens.
void KeepWindowsWhileBusy();

}  // namespace platform
