// Shell group: the system's special folders.
#pragma once

#include <string>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // The folder of a CSIDL value, without a trailing backslash; empty when the system has none.
    virtual std::wstring SpecialFolder(int csidl);
    // Tells the shell that file associations changed, so it redraws icons and menus.
    virtual void NotifyAssociationsChanged();
};

Shell& RealShell();

namespace csidl {
inline constexpr int Desktop = 0x00;
inline constexpr int Programs = 0x02;
inline constexpr int Documents = 0x05;
inline constexpr int Favorites = 0x06;
inline constexpr int Startup = 0x07;
inline constexpr int StartMenu = 0x0B;
inline constexpr int Templates = 0x15;
inline constexpr int CommonStartMenu = 0x16;
inline constexpr int CommonPrograms = 0x17;
inline constexpr int CommonStartup = 0x18;
inline constexpr int CommonDesktop = 0x19;
inline constexpr int AppData = 0x1A;
inline constexpr int CommonFavorites = 0x1F;
inline constexpr int Pictures = 0x27;
inline constexpr int ProgramFilesCommonX86 = 0x2C;
inline constexpr int CommonTemplates = 0x2D;
inline constexpr int CommonDocuments = 0x2E;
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
