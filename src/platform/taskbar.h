// Taskbar group: the progress shown on the engine's taskbar button (ITaskbarList3, Windows 6.1 and later). Tests
// fake it to see what the wizard sets; where the system has no such object the answers say so.
#pragma once

#include <cstdint>

namespace platform {

// An HRESULT as the taskbar object answered it (0 is success).
using ComResult = std::int32_t;

class Taskbar {
public:
    virtual ~Taskbar() = default;
    // Creates the taskbar object for this thread.
    virtual ComResult Open();
    // The button of the window shows done of total.
    virtual ComResult SetProgress(void* window, std::uint64_t done, std::uint64_t total);
    // The button shows no progress.
    virtual ComResult ClearProgress(void* window);
};

Taskbar& RealTaskbar();

}  // namespace platform
