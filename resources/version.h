/* The engine's own version, shared by the version resource and the code. */
#pragma once

#define SETUP_VERSION_MAJOR 1
#define SETUP_VERSION_MINOR 0
#define SETUP_VERSION_REVISION 0
#define SETUP_VERSION_TEXT "1.0.0"
