/*
 * Reads the number a definition value starts with and stores it into 16-bit, 32-bit or flag
 * fields. A missing or out-of-range number becomes the missing-values fault and leaves the field
 * as it was.
 */
#include "definition/definition_numbers.h"

#include <algorithm>
#include <limits>

namespace definition {

std::optional<std::int64_t> LeadingNumber(std::wstring_view text, std::int64_t min, std::int64_t max) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // The cap is one past the widest magnitude allowed, so long digit runs cannot overflow int64
    // and a capped value still fails the range check: for int16 the cap is 32769, so "99999" gives
    // 32769 and is rejected.
    const std::int64_t cap = std::max(max, -min) + 1;  // anything beyond is out of range anyway
    auto isDigit = [&text](size_t at) { return at < text.size() && text[at] >= L'0' && text[at] <= L'9'; };
    std::int64_t magnitude = 0;
    for (; isDigit(i); ++i) magnitude = std::min(cap, magnitude * 10 + (text[i] - L'0'));
    if (i < text.size() && text[i] == L'.') {
        int first = -1;
        bool restNonZero = false;
        for (++i; isDigit(i); ++i) {
            if (first < 0)
                first = text[i] - L'0';
            else if (text[i] != L'0')
                restNonZero = true;
        }
        // Rounding works on the magnitude before the sign is applied: "2.5" gives 2, "3.5" gives
        // 4, "2.51" gives 3 and "-3.5" gives -4. Any text after the digits is ignored.
        if (first > 5 || (first == 5 && (restNonZero || magnitude % 2 == 1))) magnitude = std::min(cap, magnitude + 1);
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value < min || value > max) return std::nullopt;
    return value;
}

Fault Number16(std::wstring_view text, std::int16_t& into) {
    auto n = LeadingNumber(text, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    if (!n) return MissingValues();
    into = static_cast<std::int16_t>(*n);
    return std::nullopt;
}

Fault Number32(std::wstring_view text, std::int32_t& into) {
    auto n = LeadingNumber(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!n) return MissingValues();
    into = static_cast<std::int32_t>(*n);
    return std::nullopt;
}

Fault Flag16(std::wstring_view text, bool& into) {
    std::int16_t n = 0;
    if (Fault fault = Number16(text, n)) return fault;
    into = n != 0;
    return std::nullopt;
}

}  // namespace definition
