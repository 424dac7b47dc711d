#include "run/program_settings.h"

#include <string_view>

namespace definition {

std::wstring SafeProductName(const std::wstring& name) {
    // The characters the product's file names have always dropped, plus whatever Windows refuses in a name.
    static constexpr std::wstring_view kDropped = L" .<>}{[]()!#$%^&*;:,?/\\'+~`@\"|";
    std::wstring safe;
    for (wchar_t c : name)
        if (c >= 0x20 && kDropped.find(c) == std::wstring_view::npos) safe.push_back(c);
    return safe;
}

}  // namespace definition
