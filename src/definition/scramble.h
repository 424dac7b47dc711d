// The stored form of a setup definition: a marker, then every byte of the text file combined with one
// constant byte. The engine and the definition tool share this header, so that both always agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace definition {

// The marker: "&7sze,][x:BE" as UTF-16 little-endian, 24 bytes.
inline constexpr std::array<char, 24> kScrambleMarkerBytes = [] {
    constexpr char text[] = "&7sze,][x:BE";
    std::array<char, 24> bytes{};
    for (std::size_t i = 0; i < 12; ++i) bytes[2 * i] = text[i];
    return bytes;
}();
inline constexpr std::string_view kScrambleMarker{kScrambleMarkerBytes.data(), kScrambleMarkerBytes.size()};
inline constexpr std::uint8_t kScrambleConstant = 0xB6;

// True when the bytes carry the marker and at least one byte after it.
inline bool IsScrambled(std::string_view bytes) {
    return bytes.size() > kScrambleMarker.size() && bytes.substr(0, kScrambleMarker.size()) == kScrambleMarker;
}

// Combines every byte from the given position on with the constant; applying it twice restores the bytes.
inline void ApplyScrambleConstant(std::string& bytes, std::size_t from = 0) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ kScrambleConstant);
}

// The stored form of a text file's bytes.
inline std::string ScrambleDefinition(std::string_view plain) {
    std::string stored;
    stored.reserve(kScrambleMarker.size() + plain.size());
    stored.append(kScrambleMarker);
    stored.append(plain);
    ApplyScrambleConstant(stored, kScrambleMarker.size());
    return stored;
}

}  // namespace definition
