// Resources group: the engine's own resources and the version resource of any file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileVersionData {
    std::uint16_t Major = 0, Minor = 0, Build = 0, Revision = 0;
    bool HasFixedVersion = false;
};

class Resources {
public:
    virtual ~Resources() = default;
    // Bytes of the running module's resource of that numeric type and id; nothing when it is missing.
    virtual std::optional<std::vector<std::uint8_t>> ReadOwn(std::uint16_t type, std::uint16_t id);
    // The same for a resource whose type has a name ("INTERMEDIARY").
    virtual std::optional<std::vector<std::uint8_t>> ReadOwnNamed(const std::wstring& type, std::uint16_t id);
    // Bytes of another file's resource of that numeric type and id, the file mapped as data only (none of
    // its code is loaded or run); nothing when the file or the resource is missing.
    virtual std::optional<std::vector<std::uint8_t>> ReadOther(const std::wstring& path, std::uint16_t type,
                                                               std::uint16_t id);
    // A string of the file's version resource (first translation); nothing when missing.
    virtual std::optional<std::wstring> VersionString(const std::wstring& path, const std::wstring& name);
    virtual std::optional<FileVersionData> FixedVersion(const std::wstring& path);
};

Resources& RealResources();

}  // namespace platform
