// The key passes: sections located, every key line read into ProgramSettings with its default and its
// validation, the message blocks, and (second pass) the items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/definition_error.h"
#include "definition/fault_collector.h"
#include "definition/sections.h"

namespace run {
struct Setup;
}

namespace definition {

enum class KeyPass { Startup = 0, LoadTime = 1 };

struct KeyPassOptions {
    // No earlier installation was found for an upgrade-capable definition: lines naming the upgrade folder
    // in the key sections are blanked first.
    bool BlankUpgradeFolderLines = false;
    // A check of the definition: every fault is recorded here with its line and the pass goes on; the
    // returned report then holds no fault. Without one the pass stops at its first fault.
    FaultCollector* Collect = nullptr;
};

// Locates the sections; a definition without <PROGRAMINFO> or <INSTALL> is a fault.
[[nodiscard]] Fault LocateRequiredSections(const std::vector<std::wstring>& lines, SectionMap& sections);

// Runs one key pass over the kept definition lines. It stops at the first fault and returns it, with the
// notices met before it; the stage that ran the pass shows them and ends the run on the fault (exit code 2).
[[nodiscard]] PassReport RunKeyPass(run::Setup& setup, std::vector<std::wstring>& lines, KeyPass pass,
                                    const KeyPassOptions& options = {});

// The numeric value of the leading number (leading blanks skipped, stops at the first character that cannot
// continue it; no number gives 0). Nothing when the value does not fit 16 bits.
std::optional<std::int16_t> LeadingNumber16(std::wstring_view value);

// The keys the passes read, each with its section, in the order a line is tested against them.
struct KeyName {
    Section InSection;
    std::wstring_view Key;
};
std::vector<KeyName> DefinitionKeys();

// Where key sits in the trimmed, upper-cased line, or npos. "NAME:" and "VERSION:" only at the start.
size_t FindKey(std::wstring_view upperTrimmedLine, std::wstring_view key);

}  // namespace definition
