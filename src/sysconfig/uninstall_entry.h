// The product's entry in the system's list of installed programs: the uninstaller and its
// definition, the publisher's details, and how the install was run, for later runs of the engine to find.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace sysconfig {

// The entries' key below the hive, without the product's name.
inline constexpr const wchar_t* kUninstallKeyPrefix = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// The installed size in kilobytes that the entry shows: the bytes copied with verification / 1024, rounded
// half to even (at most the largest DWORD).
std::uint32_t EstimatedSizeKilobytes(std::int64_t bytes);

// Writes the entry in the current registry view under the install's scope root and, when its last value was
// written, records the DELETEKEY statement that removes it at uninstall. Does nothing without an uninstaller.
void WriteUninstallEntry(run::Setup& setup);

}  // namespace sysconfig
