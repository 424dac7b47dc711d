// Numbers in the definition: the leading number of a value, as every key and item reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace run {
struct Setup;
}

namespace definition {

// The number a value starts with: leading blanks skipped, an optional sign, digits, and a fraction rounded
// half to even; no number gives 0. Empty when the number lies outside [min, max].
std::optional<std::int64_t> LeadingNumber(std::wstring_view text, std::int64_t min, std::int64_t max);

// A number of the definition: a value that does not fit is a fault (exit code 2), never a wrapped-around number.
std::int16_t Number16(run::Setup& setup, std::wstring_view text);
std::int32_t Number32(run::Setup& setup, std::wstring_view text);

}  // namespace definition
