#include <windows.h>

#include "clock.h"

namespace platform {

std::wstring Clock::NowText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t date[128] = L"";
    wchar_t time[128] = L"";
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128, nullptr);
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128);
    return std::wstring(date) + L" " + time;
}

Clock& RealClock() {
    static Clock clock;
    return clock;
}

}  // namespace platform
