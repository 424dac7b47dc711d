#include <windows.h>
#include <commctrl.h>

#include "platform/handle_traits_win32.h"
#include "platform/libraries.h"

namespace platform {

void RestrictLibrarySearch() {
    // Windows 8, and 7 and Vista with the update that brought it; older systems lack the export.
    using SetDefaultDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto setDefault = reinterpret_cast<SetDefaultDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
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

}  // namespace platform
