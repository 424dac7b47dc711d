// Item grammar: turns the item sections of the definition into records (second key pass).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "definition/definition_error.h"
#include "definition/fault_collector.h"
#include "definition/sections.h"

namespace run {
struct Setup;
}

namespace definition {

// The web addresses the authoring tool writes into new definitions; a PUBLISHERURL: or SUPPORTURL: that
// still holds one of them is treated as not given.
inline constexpr std::array<const wchar_t*, 2> kPlaceholderWebAddresses = {L"http://www.yourcompany.com",
                                                                           L"http://www.example.com"};

// Parses every item section into setup.Items (the lists it fills start empty) and discards
// setup.Run.UpgradeFileLines. impersonationMode: the install runs for another, standard logged-on user;
// then an <UPGRADEFILES> line that reads differently in the engine's own name also yields the copy's item.
// Stops at the first definition fault and returns it, with the notices met before it; given a collector, it
// records every fault and notice there with its line and reads on.
[[nodiscard]] PassReport ParseItemSections(run::Setup& setup, const std::vector<std::wstring>& lines,
                                           const SectionMap& sections, bool impersonationMode = false,
                                           FaultCollector* collect = nullptr);

// Multi-line items met by the key loop of <PREREQUISITES> and <MISCELLANEOUS>. Each starts at the line
// holding its opening word, appends its record to setup.Items and sets close to the index of its closing
// line, where the key loop resumes. A block whose closing line is not inside its section and within its line
// window (99, 79, 14 lines) is a fault with its "missing a closing" message. The key loop empties the lists
// at the start of its pass.
[[nodiscard]] Fault ReadCustomPrerequisiteBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                                                const SectionRange& section, size_t& close);
[[nodiscard]] Fault ReadTaskBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                                  const SectionRange& section, size_t& close);
[[nodiscard]] Fault ReadAclBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                                 const SectionRange& section, size_t& close);
// One-line items of <MISCELLANEOUS>.
[[nodiscard]] Fault ReadFileAssociation(run::Setup& setup, const std::wstring& line);
[[nodiscard]] Fault ReadRightsChange(run::Setup& setup, const std::wstring& line);

// One registry statement in the definition's grammar (DELETEVALUE:, DELETEKEY:, CREATEKEY:, SETKEYVALUE:),
// appended to the matching list of setup.Items. The uninstaller reads its undo statements through this, so
// both sides of the uninstall definition share one grammar. A line without a statement word adds nothing.
[[nodiscard]] Fault ParseRegistryStatement(run::Setup& setup, const std::wstring& statement,
                                           std::vector<std::wstring>& notices);

}  // namespace definition
