/*
 * Win32 implementation of the Locale group, passing the system's default language id straight
 * through.
 */
#include <windows.h>

#include "platform/locale.h"

namespace platform {

std::uint16_t Locale::SystemDefaultLanguage() { return GetSystemDefaultLangID(); }

Locale& RealLocale() {
    static Locale locale;
    return locale;
}

}  // namespace platform
