/*
 * Finds where each section and message block lies by searching every trimmed, upper-cased line for
 * its start and end markers. A later match overwrites an earlier one, so the last line holding a
 * marker counts. A section is present only when both of its markers were seen.
 */
#include "definition/sections.h"

#include "foundation/text.h"

namespace definition {

namespace {

struct Markers {
    const wchar_t* Start;
    const wchar_t* End;
};

// Entries are indexed by the Section value, so their order must follow the enum. Each marker
// matches anywhere in a line, not only at its start.
constexpr Markers kMarkers[kSectionCount] = {
    {L"<PROGRAMINFO>", L"</PROGRAMINFO>"},
    {L"<GUI>", L"</GUI>"},
    {L"<PREREQUISITES>", L"</PREREQUISITES>"},
    {L"<MISCELLANEOUS>", L"</MISCELLANEOUS>"},
    {L"<INSTALL>", L"</INSTALL>"},
    {L"<UPGRADEFILES>", L"</UPGRADEFILES>"},
    {L"<LINKS>", L"</LINKS>"},
    {L"<REGISTRY>", L"</REGISTRY>"},
    {L"<UNINSTALLFILES>", L"</UNINSTALLFILES>"},
    {L"<UNINSTALLREGISTRY>", L"</UNINSTALLREGISTRY>"},
    {L"<RUNPROGRAMS>", L"</RUNPROGRAMS>"},
    {L"<UNINSTALLRUNPROGRAMS>", L"</UNINSTALLRUNPROGRAMS>"},
    {L"<DISCLAIMER>", L"</DISCLAIMER>"},
    {L"<PUBLISHERINFO>", L"</PUBLISHERINFO>"},
    {L"<DISTRIBUTION>", L"</DISTRIBUTION>"},
    {L"MSGONSTARTUP:", L"/ENDMSGONSTARTUP"},
    {L"MSGONFOLDERCHANGE:", L"/ENDMSGONFOLDERCHANGE"},
    {L"MSGONSUCCESSEND:", L"/ENDMSGONSUCCESSEND"},
};

}  // namespace

SectionMap LocateSections(const std::vector<std::wstring>& lines) {
    SectionMap map;
    std::array<bool, kSectionCount> start{}, end{};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::wstring upper = foundation::Upper(foundation::Trim(lines[i]));
        for (size_t s = 0; s < kSectionCount; ++s) {
            if (upper.find(kMarkers[s].End) != std::wstring::npos) {
                map.Ranges[s].EndLine = i;
                end[s] = true;
            }
            if (upper.find(kMarkers[s].Start) != std::wstring::npos) {
                map.Ranges[s].StartLine = i;
                start[s] = true;
            }
        }
    }
    for (size_t s = 0; s < kSectionCount; ++s) map.Ranges[s].Present = start[s] && end[s];
    return map;
}

const wchar_t* StartMarker(Section section) { return kMarkers[static_cast<size_t>(section)].Start; }
const wchar_t* EndMarker(Section section) { return kMarkers[static_cast<size_t>(section)].End; }

}  // namespace definition
