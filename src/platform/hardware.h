// Hardware group: the measurements behind the system requirements and the log's hardware lines, and the
// state of the network connection. Tests give any machine by replacing the group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct MemoryFigures {
    std::uint64_t TotalBytes = 0;
    std::uint64_t AvailableBytes = 0;
};

struct ScreenSize {
    int Width = 0;  // pixels
    int Height = 0;
};

// What the system says about the Internet connection and the network.
struct ConnectionFacts {
    bool InternetConnected = false;  // the connected-state query reported a connection
    std::uint32_t InternetFlags = 0;
    bool NetworkAlive = false;  // the network-alive query reported a live network
    std::uint32_t NetworkType = 0;
};

class Hardware {
public:
    virtual ~Hardware() = default;
    // Total and available physical memory; nullopt when the system cannot say.
    virtual std::optional<MemoryFigures> Memory();
    virtual ScreenSize Screen();
    // Bits per pixel of the desktop's device context; 0 when it cannot be read.
    virtual int BitsPerPixel();
    // The "~MHz" value of processor number index (0 to 63) in the machine's description; nullopt when the
    // processor's key or the value cannot be read. Text values come back as written.
    virtual std::optional<std::wstring> ProcessorSpeed(int index);
    // The character the system puts between the whole and the fractional part of a number.
    virtual wchar_t DecimalSeparator();
    virtual ConnectionFacts Connection();
};

Hardware& RealHardware();

}  // namespace platform
