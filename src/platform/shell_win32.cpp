/*
 * Implements Shell with the shell's folder lookup and change notification; RealShell hands out one
 * shared instance.
 */
#include <windows.h>
#include <shlobj.h>

#include "platform/shell.h"

namespace platform {

std::wstring Shell::SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    std::wstring folder = path;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

void Shell::NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

Shell& RealShell() {
    static Shell shell;
    return shell;
}

}  // namespace platform
