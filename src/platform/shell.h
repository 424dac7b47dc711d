// Shell group: the system's special folders.
#pragma once

#include <string>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // The folder of a CSIDL value, without a trailing backslash; empty when the system has none.
    virtual std::wstring SpecialFolder(int csidl);
};

Shell& RealShell();

namespace csidl {
inline constexpr int LocalAppData = 0x1C;
inline constexpr int CommonAppData = 0x23;
inline constexpr int Windows = 0x24;
inline constexpr int System = 0x25;
inline constexpr int ProgramFiles = 0x26;
inline constexpr int SystemX86 = 0x29;
inline constexpr int ProgramFilesX86 = 0x2A;
inline constexpr int ProgramFilesCommon = 0x2B;
inline constexpr int Fonts = 0x14;
}  // namespace csidl

}  // namespace platform
