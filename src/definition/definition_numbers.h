// Numbers in the definition: the leading number of a value, as every key and item reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "definition/definition_error.h"

namespace definition {

// The number a value starts with: leading blanks skipped, an optional sign, digits, and a fraction rounded
// half to even; no number gives 0. Empty when the number lies outside [min, max].
std::optional<std::int64_t> LeadingNumber(std::wstring_view text, std::int64_t min, std::int64_t max);

// A number of the definition into its field: a value that does not fit is a fault (the field keeps its
// value), never a wrapped-around number. A flag is a number that is not 0.
Fault Number16(std::wstring_view text, std::int16_t& into);
Fault Number32(std::wstring_view text, std::int32_t& into);
Fault Flag16(std::wstring_view text, bool& into);

}  // namespace definition
