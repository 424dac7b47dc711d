// Shell links group: ".lnk" files written and read through the system's shell link object.
#pragma once

#include <optional>
#include <string>

#include "platform/status.h"

namespace platform {

struct ShellLinkData {
    std::wstring Target;
    std::wstring WorkingFolder;  // left unset when empty
    std::wstring Arguments;      // left unset when empty
    std::wstring IconFile;       // no icon location when empty
    int IconIndex = 0;
    std::wstring Description;
    int ShowCommand = 5;  // SW_SHOW 5, SW_SHOWMAXIMIZED 3, SW_SHOWMINNOACTIVE 7
};

class ShellLinks {
public:
    virtual ~ShellLinks() = default;
    // Builds the link in the order the fields are listed, lets the shell resolve it without asking anyone and
    // saves it to the path; 0, or the system's failure code of the step that failed.
    virtual Status Save(const std::wstring& linkPath, const ShellLinkData& link);
    // What a saved link holds; nothing when it cannot be read.
    virtual std::optional<ShellLinkData> Load(const std::wstring& linkPath);
};

ShellLinks& RealShellLinks();

// Initialises COM for the calling thread on its first use and uninitialises it when the thread ends; false
// when the thread cannot use COM. Every Win32 group that creates COM objects calls it first.
bool EnsureComOnThisThread();

}  // namespace platform
