// Sizes as people read them: "512M", "3.98G".
#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// A number of bytes in the largest unit of B, K, M and G (factors of 1024) in which it is at least 1; two
// decimals for G, the whole number cut (not rounded) for the others. separator goes between the whole and
// the fractional part.
std::wstring SizeText(std::uint64_t bytes, wchar_t separator);

// The total physical memory as a size text that reads as the nominal size the system reports just below it
// (1023.6 megabytes read as 1G).
std::wstring SnappedMemoryText(std::uint64_t bytes, wchar_t separator);

// The number at the start of a text, read with the given decimal separator; other dots and commas count as
// group separators and are skipped. 0 when the text holds no digits there.
double LeadingNumber(const std::wstring& text, wchar_t separator);

}  // namespace foundation
