// Clock: the current local time as the system formats it for people.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LocalTime {
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime Now();
    // A moment in the user's short-date format and in the user's time format.
    virtual std::wstring ShortDateText(const LocalTime& time);
    virtual std::wstring TimeText(const LocalTime& time);
    // The current local date and time in the user's short-date and long-time formats.
    virtual std::wstring NowText();

private:
    // The text of the last second asked for: a log writes many lines a second.
    std::uint64_t textSecond_ = 0;
    std::wstring text_;
};

Clock& RealClock();

}  // namespace platform
