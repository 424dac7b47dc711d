// The Windows releases the engine tells apart by build number, and the newest Windows it accepts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace run {

// The newest Windows the engine accepts (the load-time check refuses anything newer unless told not to).
inline constexpr std::uint16_t kNewestWindowsMajor = 11;
inline constexpr std::uint16_t kNewestWindowsMinor = 9;

struct WindowsRelease {
    std::uint32_t Build;
    std::wstring_view Name;
};

// The families of Windows 10.0 whose releases are told apart by build number.
enum class ReleaseFamily { Windows10, Windows11, Server2016, Server2019, Server2022 };

// A family's releases in build order; the first entry is the family's first build.
std::span<const WindowsRelease> ReleaseTable(ReleaseFamily family);

}  // namespace run
