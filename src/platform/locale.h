// Locale group: the language the system is set up for.
#pragma once

#include <cstdint>

namespace platform {

class Locale {
public:
    virtual ~Locale() = default;
    // The system's default language id: primary language in the low 10 bits, sub-language above them.
    virtual std::uint16_t SystemDefaultLanguage();
};

Locale& RealLocale();

}  // namespace platform
