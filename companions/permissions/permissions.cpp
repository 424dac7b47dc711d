// KWB-SetACL: the permissions tool the product's uninstaller carries and writes out for the engine on
// "/GETSETACL". See acl_tool.h for the command line it understands.
#include <windows.h>

#include <string_view>

#include "acl_tool.h"
#include "platform/libraries.h"

namespace {

// The arguments: what follows the program's own name (quoted or not) in the command line.
std::wstring_view ArgumentsOf(std::wstring_view line) {
    size_t at = 0;
    if (!line.empty() && line.front() == L'"') {
        at = line.find(L'"', 1);
        at = at == std::wstring_view::npos ? line.size() : at + 1;
    } else {
        at = line.find_first_of(L" \t");
        if (at == std::wstring_view::npos) at = line.size();
    }
    return line.substr(at);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The tool runs elevated from a temporary folder the user can write to: the security functions' helper
    // libraries come from the system folder only.
    platform::RestrictLibrarySearch();
    return acltool::RunTool(ArgumentsOf(GetCommandLineW()));
}
