/* The uninstaller's own version: the engine compares it with an uninstaller already installed. */
#pragma once

#define UNINSTALLER_VERSION_MAJOR 1
#define UNINSTALLER_VERSION_MINOR 1
#define UNINSTALLER_VERSION_BUILD 0
#define UNINSTALLER_VERSION_REVISION 0
#define UNINSTALLER_VERSION_TEXT "1.1.0.0"
