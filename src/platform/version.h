// Version group: what the system says about itself.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct WindowsVersion {
    bool Answered = false;          // the basic version query succeeded
    bool ExtendedAnswered = false;  // the extended data (service pack numbers, product type) came with it
    std::uint32_t PlatformId = 2;   // 1 Windows 95 family, 2 NT family
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Build = 0;  // as reported; the Windows 95 family packs major and minor into the high word
    std::uint32_t ServicePackMajor = 0;
    std::uint32_t ServicePackMinor = 0;
    std::uint32_t ProductType = 1;  // 1 workstation, 2 domain controller, 3 server
    std::wstring ServicePackText;   // e.g. "Service Pack 1"; empty without one
};

class Version {
public:
    virtual ~Version() = default;
    virtual WindowsVersion Query();
    // True on 64-bit Windows, whether this process is 32-bit (WOW64) or 64-bit.
    virtual bool Is64BitWindows();
    // True when this process is a 32-bit one on 64-bit Windows, so that the system redirects its view of the
    // system folder and of part of the registry. Never true for a 64-bit process.
    virtual bool RunsUnderWow64();
    virtual bool IsThemeActive();
    // The system's data-execution-prevention policy (0 always off, 1 always on, 2 opt-in, 3 opt-out), -1 unknown.
    virtual int DepPolicy();
};

Version& RealVersion();

}  // namespace platform
