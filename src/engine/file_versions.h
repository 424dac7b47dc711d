// File versions: the four-part version of an executable file, one text of its version resource, and the
// order of two version texts such as "1.2.10" or "2.0 beta".
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace engine {

struct FileVersion {
    std::uint16_t Major = 0, Minor = 0, Build = 0, Revision = 0;
    // major "." minor "." build "." revision, plain decimal.
    std::wstring Text() const;
    bool operator==(const FileVersion&) const = default;
};

// The fixed part of the file's version resource. False, with all four numbers 0, when the file has no
// version resource or it cannot be read.
bool ReadFileVersion(run::Setup& setup, const std::wstring& path, FileVersion& version);

// The string value called name of the file's version resource, in its first listed translation, cut to 255
// characters. Empty when the file, the resource, the translation list or the value is missing.
std::wstring ReadVersionString(run::Setup& setup, const std::wstring& path, const std::wstring& name);

// The order of the first version against the second. The numbers are those that callers exchange with
// other modules; Same is -1, not 0.
enum class VersionOrder : int { Newer = 1, Older = 0, Same = -1 };

// Compares two version texts: up to four dotted numbers, then an optional suffix ("beta", "RC2"). A text
// whose number part has no dot gets ".0" added to it, and is handed back that way. The quiet form logs
// nothing; the other logs the two comparison numbers with their suffixes as step lines.
VersionOrder CompareVersions(std::wstring& first, std::wstring& second);
VersionOrder CompareVersions(run::Setup& setup, std::wstring& first, std::wstring& second, bool quiet);

}  // namespace engine
