#include <windows.h>
#include <commctrl.h>

#include "platform/handle_traits_win32.h"
#include "platform/libraries.h"

namespace platform {

void RestrictLibrarySearch() {
    // Windows 8, and 7 and Vista with the update that brought it; older systems lack the export.
    using SetDefaultDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefault = SystemExport<SetDefaultDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
    // A 32-bit engine on 64-bit Windows loads libraries through the file system redirection: one first needed
    // while the engine has switched that off (to place a file in the 64-bit system folder, whose version it
    // compares) would not load. The version library is loaded now, as the import it replaces was.
    (void)LoadSystemLibrary(L"version.dll");
}

bool StartCommonControls() {
    // By name: the manifest's activation context, not the search, decides which common controls load.
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    if (!controls) return false;
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    return init && init(&classes);
}

void KeepWindowsWhileBusy() {
    using DisableGhostingFn = void(WINAPI*)();
    if (auto disable = SystemExport<DisableGhostingFn>(L"user32.dll", "DisableProcessWindowsGhosting")) disable();
}

}  // namespace platform
