// The definition's settings, one field per key. Filled by the key passes; defaults here.
#pragma once

#include <string>

namespace definition {

struct ProgramSettings {
    std::wstring Name;     // NAME:
    std::wstring Version;  // VERSION:
    std::wstring UseLanguage;  // USELANGUAGE:
    bool KeepLogFile = true;   // KEEPLOGFILE:
    bool InstallAs64Bit = false;  // INSTALLAS64BIT:
};

// The product name reduced to characters that are safe in a file name.
std::wstring SafeProductName(const std::wstring& name);

}  // namespace definition
