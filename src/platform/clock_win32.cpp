/*
 * Implements Clock with GetLocalTime and the user's locale formats. Now, ShortDateText and
 * TimeText convert between SYSTEMTIME and LocalTime. NowText caches the text of the last second it
 * formatted, so many calls within one second format once.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::wstring Clock::NowText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Year to second packed in one number; formats change only with the second (and the user's settings,
    // which a run does not see change between two lines of the same second).
    const std::uint64_t second =
        ((((static_cast<std::uint64_t>(now.wYear) * 13 + now.wMonth) * 32 + now.wDay) * 24 + now.wHour) * 60 +
         now.wMinute) *
            60 +
        now.wSecond + 1;
    // Each factor is larger than the field it multiplies, so two different seconds never pack to
    // the same number; the +1 keeps the result above the initial textSecond_ of 0, so the first
    // call always formats.
    if (second == textSecond_) return text_;
    // A failed format call leaves its part empty, but the text is still cached for that second.
    wchar_t date[128] = L"";
    wchar_t time[128] = L"";
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128, nullptr);
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128);
    textSecond_ = second;
    text_ = std::wstring(date) + L" " + time;
    return text_;
}

namespace {

SYSTEMTIME ToSystemTime(const LocalTime& time) {
    SYSTEMTIME st{};
    st.wYear = time.Year;
    st.wMonth = time.Month;
    st.wDay = time.Day;
    st.wHour = time.Hour;
    st.wMinute = time.Minute;
    st.wSecond = time.Second;
    return st;
}

}  // namespace

LocalTime Clock::Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::wstring Clock::ShortDateText(const LocalTime& time) {
    SYSTEMTIME st = ToSystemTime(time);
    wchar_t text[128] = L"";
    // Returns empty when the system cannot format the moment, such as a month of 0.
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, 128, nullptr) == 0) return {};
    return text;
}

std::wstring Clock::TimeText(const LocalTime& time) {
    SYSTEMTIME st = ToSystemTime(time);
    wchar_t text[128] = L"";
    if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, text, 128) == 0) return {};
    return text;
}

Clock& RealClock() {
    // A single shared instance, so every caller shares the one-second text cache.
    static Clock clock;
    return clock;
}

}  // namespace platform
