// What a checking tool asks of the reader: instead of stopping at the first fault, every fault and notice is
// recorded with the line it stands on and the reading goes on; the keys read and the lines of the file items
// are recorded too, so the tool can say what the reader did silently. The engine passes no collector and stops
// at the first fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "definition/definition_error.h"
#include "definition/sections.h"

namespace definition {

// A position among the kept definition lines (the index into DefinitionLines), or none.
inline constexpr size_t kNoLine = static_cast<size_t>(-1);

struct FoundFault {
    size_t Line = kNoLine;
    DefinitionFault Fault;
};

struct FoundNotice {
    size_t Line = kNoLine;
    std::wstring Text;
};

// One key line applied to the settings.
struct KeyRead {
    Section InSection;
    std::wstring_view Key;
    size_t Line = kNoLine;
};

struct FaultCollector {
    std::vector<FoundFault> Faults;
    std::vector<FoundNotice> Notices;
    std::vector<KeyRead> Keys;
    // Lines that were read as something (a key, a multi-line item's lines, a one-line item of a key section).
    std::vector<size_t> ReadLines;
    // The line of each file item, in the order of Items.Files without the uninstaller's reserved item.
    std::vector<size_t> FileItemLines;

    void Add(size_t line, DefinitionFault fault) { Faults.push_back({line, std::move(fault)}); }
};

}  // namespace definition
