// Where each section and message block of the definition lies among its kept lines.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace definition {

enum class Section {
    ProgramInfo,
    Gui,
    Prerequisites,
    Miscellaneous,
    Install,
    UpgradeFiles,
    Links,
    Registry,
    UninstallFiles,
    UninstallRegistry,
    RunPrograms,
    UninstallRunPrograms,
    Disclaimer,
    PublisherInfo,
    Distribution,
    MsgOnStartup,
    MsgOnFolderChange,
    MsgOnSuccessEnd,
};
inline constexpr size_t kSectionCount = 18;

struct SectionRange {
    bool Present = false;
    size_t StartLine = 0;  // index of the line holding the start marker
    size_t EndLine = 0;    // index of the line holding the end marker
    // The section's own lines are those strictly between the two marker lines.
    size_t FirstLine() const { return StartLine + 1; }
    bool Empty() const { return !Present || EndLine <= StartLine + 1; }
};

struct SectionMap {
    std::array<SectionRange, kSectionCount> Ranges{};
    const SectionRange& operator[](Section s) const { return Ranges[static_cast<size_t>(s)]; }
};

// The last line holding each marker counts; a section lacking either marker is absent.
SectionMap LocateSections(const std::vector<std::wstring>& lines);

// The words that open and close a section ("<INSTALL>", "</INSTALL>").
const wchar_t* StartMarker(Section section);
const wchar_t* EndMarker(Section section);

}  // namespace definition
