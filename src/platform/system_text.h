// Text conversions that need the system: upper-casing with the invariant locale and 8-bit code pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The one upper-casing used for every case-insensitive comparison in the engine.
std::wstring UpperInvariant(std::wstring_view text);
std::wstring LowerInvariant(std::wstring_view text);

// 8-bit code pages: 0 is the system's code page, 65001 UTF-8. Strict: invalid input gives ok = false.
std::wstring DecodeCodePage(std::string_view bytes, std::uint32_t codePage, bool& ok);
std::string EncodeCodePage(std::wstring_view text, std::uint32_t codePage, bool& ok);

}  // namespace platform
