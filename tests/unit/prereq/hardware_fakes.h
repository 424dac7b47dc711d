// A machine of the test's choosing: memory, processors, display, connection and one drive's space.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/hardware.h"

namespace testing_support {

// Each override hands back the matching public field, so a test sets a field and the code under
// test reads it. The defaults are memory figures of 8 and 4 gigabytes, one processor entry of
// 2400, and a 1920x1080 display at 32 bits.
struct FakeHardware : platform::Hardware {
    // Resetting this to nullopt makes Memory return nothing.
    std::optional<platform::MemoryFigures> MemoryFigures = platform::MemoryFigures{8ull << 30, 4ull << 30};
    platform::ScreenSize ScreenFigures{1920, 1080};
    int Bits = 32;
    std::vector<std::wstring> Speeds = {L"2400"};
    wchar_t Separator = L'.';
    platform::ConnectionFacts Facts;

    std::optional<platform::MemoryFigures> Memory() override { return MemoryFigures; }
    platform::ScreenSize Screen() override { return ScreenFigures; }
    int BitsPerPixel() override { return Bits; }
    // An index outside Speeds gives nullopt, so the number of entries is the processor count a
    // test sets up, and an empty list has none.
    std::optional<std::wstring> ProcessorSpeed(int index) override {
        if (index < 0 || static_cast<size_t>(index) >= Speeds.size()) return std::nullopt;
        return Speeds[static_cast<size_t>(index)];
    }
    wchar_t DecimalSeparator() override { return Separator; }
    platform::ConnectionFacts Connection() override { return Facts; }
};

// Real files, with the free space of every drive as the test says.
struct FakeDriveSpace : platform::Files {
    std::uint64_t Total = 100ull << 30;
    std::uint64_t Free = 50ull << 30;
    bool Readable = true;
    // The drive path is ignored: every drive reports the same Total and Free, and Readable alone
    // decides the return value.
    bool DriveSpace(const std::wstring&, std::uint64_t& totalBytes, std::uint64_t& freeBytes) override {
        totalBytes = Total;
        freeBytes = Free;
        return Readable;
    }
};

// These are binary units, so kGigabyte equals the 1ull << 30 used above.
constexpr std::uint64_t kMegabyte = 1024ull * 1024;
constexpr std::uint64_t kGigabyte = 1024ull * 1024 * 1024;

}  // namespace testing_support
