// Item grammar: turns the item sections of the definition into records (second key pass).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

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
// Ends the run with exit code 2 on a definition fault.
void ParseItemSections(run::Setup& setup, const std::vector<std::wstring>& lines, const SectionMap& sections,
                       bool impersonationMode = false);

// Multi-line items met by the key loop of <PREREQUISITES> and <MISCELLANEOUS>. Each starts at the line
// holding its opening word, appends its record to setup.Items and returns the index of its closing line,
// where the key loop resumes. A block whose closing line is not inside its section and within its line
// window (99, 79, 14 lines) ends the run with its "missing a closing" message. The key loop empties the
// lists at the start of its pass.
size_t ReadCustomPrerequisiteBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                                   const SectionRange& section);
size_t ReadTaskBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                     const SectionRange& section);
size_t ReadAclBlock(run::Setup& setup, const std::vector<std::wstring>& lines, size_t start,
                    const SectionRange& section);
// One-line items of <MISCELLANEOUS>.
void ReadFileAssociation(run::Setup& setup, const std::wstring& line);
void ReadRightsChange(run::Setup& setup, const std::wstring& line);

}  // namespace definition
