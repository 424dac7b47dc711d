// Clock: the current local time as the system formats it for people.
#pragma once

#include <string>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time in the user's short-date and long-time formats.
    virtual std::wstring NowText();
};

Clock& RealClock();

}  // namespace platform
