/*
 * Turns a task block's text of key-separator-value lines into a create, delete or run record,
 * chosen by the block's item type, and masks password lines for the log. ReadTaskDefinition splits
 * the lines and passes each non-empty value to SetCreateSetting, SetDeleteSetting or
 * SetRunSetting. These translate symbolic names into numbers through TranslateValue, then store
 * text, flags or range-checked integers. The first value that cannot be stored fails the whole
 * read. ResolveTaskTime turns relative start and stop times into a full date and time from the
 * context's current local time, using the civil-date day-count helpers.
 */
#include "tasks/task_text.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "foundation/text.h"

namespace tasks {

using foundation::EqualsNoCase;
using foundation::Trim;
using foundation::Upper;

namespace {

// A separator that ordinary values never contain: values are split at it so that several symbolic names may
// still be combined, while a description with commas stays whole.
constexpr const wchar_t* kElementSeparator = L"<AFDA2DF83NV1>";

// Built once on first use. Keys are upper-case because lookups upper-case their input.
const std::map<std::wstring, std::int64_t>& SymbolicNames() {
    static const std::map<std::wstring, std::int64_t> names = [] {
        std::map<std::wstring, std::int64_t> m = {
            {L"TASK_LOGON_NONE", 0},
            {L"TASK_LOGON_PASSWORD", 1},
            {L"TASK_LOGON_S4U", 2},
            {L"TASK_LOGON_INTERACTIVE_TOKEN", 3},
            {L"TASK_LOGON_GROUP", 4},
            {L"TASK_LOGON_SERVICE_ACCOUNT", 5},
            {L"TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD", 6},
            {L"TASK_RUNLEVEL_HIGHEST", 1},
            {L"TASK_ACTION_EXEC", 0},
            {L"TASK_ACTION_COM_HANDLER", 5},
            {L"TASK_ACTION_SEND_EMAIL", 6},
            {L"TASK_ACTION_SHOW_MESSAGE", 7},
            {L"TASK_TRIGGER_EVENT", 0},
            {L"TASK_TRIGGER_TIME", 1},
            {L"TASK_TRIGGER_DAILY", 2},
            {L"TASK_TRIGGER_WEEKLY", 3},
            {L"TASK_TRIGGER_MONTHLY", 4},
            {L"TASK_TRIGGER_MONTHLYDOW", 5},
            {L"TASK_TRIGGER_IDLE", 6},
            {L"TASK_TRIGGER_REGISTRATION", 7},
            {L"TASK_TRIGGER_BOOT", 8},
            {L"TASK_TRIGGER_LOGON", 9},
            {L"TASK_TRIGGER_SESSION_STATE_CHANGE", 11},
            {L"TASK_CONSOLE_CONNECT", 1},
            {L"TASK_CONSOLE_DISCONNECT", 2},
            {L"TASK_REMOTE_CONNECT", 3},
            {L"TASK_REMOTE_DISCONNECT", 4},
            {L"TASK_SESSION_LOCK", 7},
            {L"TASK_SESSION_UNLOCK", 8},
            {L"TASK_COMPATIBILITY_V1", 1},
            {L"TASK_COMPATIBILITY_V2", 2},
            {L"TASK_CREATE_OR_UPDATE", 6},
            {L"THREAD_PRIORITY_UPPERNORMAL", 4},
            {L"THREAD_PRIORITY_NORMAL", 5},
            {L"THREAD_PRIORITY_BELOW_NORMAL", 7},
            {L"WEEK_1", 1},
            {L"WEEK_2", 2},
            {L"WEEK_3", 4},
            {L"WEEK_4", 8},
        };
        // Day names become single bits counted from Sunday: SUNDAY 1, MONDAY 2, SATURDAY 64.
        const wchar_t* days[] = {L"SUNDAY", L"MONDAY", L"TUESDAY", L"WEDNESDAY", L"THURSDAY", L"FRIDAY", L"SATURDAY"};
        for (int i = 0; i < 7; ++i) m[days[i]] = std::int64_t{1} << i;
        const wchar_t* months[] = {L"JANUARY", L"FEBRUARY", L"MARCH",     L"APRIL",   L"MAY",      L"JUNE",
                                   L"JULY",    L"AUGUST",   L"SEPTEMBER", L"OCTOBER", L"NOVEMBER", L"DECEMBER"};
        // Months work the same way: JANUARY 1, MARCH 4, DECEMBER 2048.
        for (int i = 0; i < 12; ++i) m[months[i]] = std::int64_t{1} << i;
        // DAY_n becomes 1 << (n - 1): DAY_1 is 1 and DAY_31 is 1073741824.
        for (int n = 1; n <= 31; ++n) m[L"DAY_" + std::to_wstring(n)] = std::int64_t{1} << (n - 1);
        return m;
    }();
    return names;
}

// Used only for run records, where EXTRAFLAGS may combine several of these names.
const std::map<std::wstring, std::int64_t>& RunFlagNames() {
    static const std::map<std::wstring, std::int64_t> names = {
        {L"TASK_RUN_NO_FLAGS", 0},       {L"TASK_RUN_AS_SELF", 1},  {L"TASK_RUN_IGNORE_CONSTRAINTS", 2},
        {L"TASK_RUN_USE_SESSION_ID", 4}, {L"TASK_RUN_USER_SID", 8},
    };
    return names;
}

// Trims the text, then rejects an empty string and any character above 0x7F. A leading '+' is
// skipped because from_chars does not accept one. The whole string must be consumed and fit in 64
// bits: " +12 " gives 12, "-3" gives -3, "12a" and "+" give nothing.
std::optional<std::int64_t> WholeNumber(const std::wstring& text) {
    std::wstring trimmed = Trim(text);
    if (trimmed.empty()) return std::nullopt;
    std::string narrow;
    for (wchar_t c : trimmed) {
        if (c > 0x7F) return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    const char* first = narrow.data();
    if (*first == '+') ++first;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, narrow.data() + narrow.size(), value);
    if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
    return value;
}

// Always returns at least one part. Empty text gives one empty part, and adjacent separators give
// empty parts: "a,,b" split at "," gives "a", "", "b".
std::vector<std::wstring> SplitAt(const std::wstring& value, const std::wstring& separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t at = value.find(separator); at != std::wstring::npos; at = value.find(separator, start)) {
        parts.push_back(value.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(value.substr(start));
    return parts;
}

// Splits, translates each element that is a symbolic name, and joins several elements by OR.
std::wstring TranslateValue(const std::wstring& value, bool listKey,
                            const std::map<std::wstring, std::int64_t>& names) {
    // List keys split at commas; all other keys split only at kElementSeparator, so "Mon, Tue" in
    // a description stays one element.
    std::vector<std::wstring> elements = SplitAt(value, listKey ? L"," : kElementSeparator);
    for (auto& element : elements) {
        auto found = names.find(Upper(Trim(element)));
        if (found != names.end()) element = std::to_wstring(found->second);
    }
    // A single element is returned trimmed, translated or not, so ordinary text passes through
    // unchanged.
    if (elements.size() == 1) return Trim(elements[0]);
    std::int64_t combined = 0;
    // Elements are OR-combined, and any element that is not a whole number counts as 0. For a list
    // key, "MONDAY,FRIDAY" gives 2 | 32 = 34, returned as "34".
    for (const auto& element : elements) combined |= WholeNumber(element).value_or(0);
    return std::to_wstring(combined);
}

template <typename Number>
bool StoreNumber(const std::wstring& value, Number& field) {
    auto number = WholeNumber(value);
    if (!number || *number < std::numeric_limits<Number>::min() || *number > std::numeric_limits<Number>::max())
        return false;
    field = static_cast<Number>(*number);
    return true;
}

// Accepts TRUE or FALSE in any case, or a whole number where any non-zero value means true. "yes"
// fails and leaves field unchanged.
bool StoreFlag(const std::wstring& value, bool& field) {
    std::wstring trimmed = Trim(value);
    if (EqualsNoCase(trimmed, L"TRUE")) {
        field = true;
        return true;
    }
    if (EqualsNoCase(trimmed, L"FALSE")) {
        field = false;
        return true;
    }
    auto number = WholeNumber(trimmed);
    if (!number) return false;
    field = *number != 0;
    return true;
}

// Compared against an already upper-cased key. ReadTaskDefinition removes every double quote from
// these values, not only quotes at the ends.
bool KeyWithoutQuotes(const std::wstring& key) {
    for (const wchar_t* quoted : {L"TASKNAME", L"TASKFOLDER", L"ACTIONEXE", L"ACTIONEXEWORKINGDIRECTORY",
                                  L"ACTIONEMAILATTACHMENT", L"GROUPID", L"USERID"})
        if (key == quoted) return true;
    return false;
}

// Only the trimmed, case-insensitive text "CURRENT USER" is replaced; any other value is returned
// exactly as given.
std::wstring CurrentUserOr(const std::wstring& value, const TaskReadContext& context) {
    return EqualsNoCase(Trim(value), L"CURRENT USER") ? context.CurrentUser : value;
}

// ---- Dates ----

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts days with 1970-01-01 as day 0, using 400-year eras and years that start in March so
    // that a leap day falls at a year's end. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy
    // 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: 0 gives 1970-01-01 and 1 gives 1970-01-02.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::wstring DateText(std::int64_t days) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    wchar_t text[16];
    // Zero-padded as yyyy-mm-dd, which the 16-character buffer holds for four-digit years.
    std::swprintf(text, 16, L"%04d-%02d-%02d", y, m, d);
    return text;
}

std::wstring TimeText(int seconds) {
    // Wraps at a full day, so 90000 seconds gives "01:00:00".
    seconds %= 24 * 3600;
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// Seconds of the day that a time text such as "3", "03:00" or "03:00:00" names; nothing when it names none.
std::optional<int> SecondsOfDay(const std::wstring& time) {
    // The first part is hours, limited to 0-23; any later parts are minutes and seconds, limited
    // to 0-59. "3:05" gives 3 * 3600 + 5 * 60 = 11100. Empty text or an empty part gives nothing
    // because WholeNumber rejects it.
    std::vector<std::wstring> parts = SplitAt(time, L":");
    if (parts.size() > 3) return std::nullopt;
    int seconds = 0;
    int scale = 3600;
    for (const auto& part : parts) {
        auto number = WholeNumber(part);
        if (!number || *number < 0 || *number > (scale == 3600 ? 23 : 59)) return std::nullopt;
        seconds += static_cast<int>(*number) * scale;
        scale /= 60;
    }
    return seconds;
}

}  // namespace

// Splits the text at its first 'T' into a date part and a time part and drops anything after a
// second 'T'. Each part is resolved against now, and the result is date, "T", time and offset
// joined. With now at 2024-05-10 14:30:00: "NOW+90" gives "2024-05-10T16:00:00", "T09:00" gives
// "2024-05-11T09:00:00", and "NOW+2T08:00" gives "2024-05-12T08:00:00".
std::wstring ResolveTaskTime(const std::wstring& expression, const platform::LocalTime& now) {
    const std::wstring text = Upper(Trim(expression));
    const std::int64_t today = DaysFromCivil(now.Year, now.Month, now.Day);
    const int nowSeconds = now.Hour * 3600 + now.Minute * 60 + now.Second;

    std::wstring datePart, timePart;
    const size_t t = text.find(L'T');
    const bool noDatePart = t == std::wstring::npos;
    if (noDatePart) {
        timePart = text;
    } else {
        datePart = Trim(text.substr(0, t));
        const size_t second = text.find(L'T', t + 1);
        timePart = Trim(text.substr(t + 1, second == std::wstring::npos ? std::wstring::npos : second - t - 1));
    }

    std::wstring time, offset;
    std::optional<int> timeSeconds;
    // Adds the given number of minutes to now and wraps at midnight; the date part is decided
    // separately below.
    if (foundation::StartsWithNoCase(timePart, L"NOW+") && WholeNumber(timePart.substr(4))) {
        timeSeconds = static_cast<int>((nowSeconds + *WholeNumber(timePart.substr(4)) * 60) % (24 * 3600));
        time = TimeText(*timeSeconds);
    } else if (timePart.empty() || timePart == L"NOW") {
        timeSeconds = nowSeconds;
        time = TimeText(nowSeconds);
    } else {
        // The first '-', or failing that the first '+', starts an offset that is kept verbatim
        // after the time.
        size_t sign = timePart.find(L'-');
        if (sign == std::wstring::npos) sign = timePart.find(L'+');
        time = timePart.substr(0, sign);
        if (sign != std::wstring::npos) offset = timePart.substr(sign);
        timeSeconds = SecondsOfDay(time);
        // Always two digits each ("3:00" is not a time the Task Scheduler takes); what cannot be read stays.
        if (timeSeconds) time = TimeText(*timeSeconds);
    }

    std::wstring date;
    // Text without any 'T' always gets today's date.
    if (noDatePart) {
        date = DateText(today);
    } else if (datePart.empty() || datePart == L"NOW") {
        // An empty or NOW date moves to tomorrow when the time has already passed today or an
        // offset is given, otherwise it stays today.
        const bool passed = timeSeconds && *timeSeconds < nowSeconds;
        date = DateText(!offset.empty() || passed ? today + 1 : today);
    } else if (foundation::StartsWithNoCase(datePart, L"NOW+") && WholeNumber(datePart.substr(4))) {
        date = DateText(today + *WholeNumber(datePart.substr(4)));
    } else {
        // Any other date is kept as written, so a date that cannot be read is passed on unchanged.
        date = datePart;
    }
    return date + L"T" + time + offset;
}

bool KindOfItemType(const std::wstring& itemType, TaskKind& kind) {
    // A leading UNINSTALL is dropped, so "UninstallDelete" reads as Delete and a bare "UNINSTALL"
    // reads as Create.
    std::wstring type = Upper(Trim(itemType));
    if (type.rfind(L"UNINSTALL", 0) == 0) type = type.substr(9);
    if (type.empty() || type == L"CREATE") {
        kind = TaskKind::Create;
    } else if (type == L"DELETE") {
        kind = TaskKind::Delete;
    } else if (type == L"RUN") {
        kind = TaskKind::Run;
    } else {
        return false;
    }
    return true;
}

bool SetCreateSetting(TaskDefinition& r, const std::wstring& rawKey, const std::wstring& rawValue,
                      const TaskReadContext& context) {
    // The value is translated before its key is matched, so symbolic names are resolved for any
    // key, text keys included.
    const std::wstring key = Upper(Trim(rawKey));
    // Only these four keys may combine several names with commas; they add up to bit masks.
    const bool listKey = key == L"TRIGGERDAYSOFWEEK" || key == L"TRIGGERDAYSOFMONTH" || key == L"TRIGGERMONTHSOFYEAR" ||
                         key == L"TRIGGERWEEKSOFMONTH";
    const std::wstring v = TranslateValue(rawValue, listKey, SymbolicNames());

    struct TextKey {
        const wchar_t* Key;
        std::wstring TaskDefinition::*Field;
    };
    static const TextKey texts[] = {
        {L"TASKNAME", &TaskDefinition::TaskName},
        {L"TASKDESC", &TaskDefinition::TaskDesc},
        {L"TASKFOLDER", &TaskDefinition::TaskFolder},
        {L"TASKAUTHOR", &TaskDefinition::TaskAuthor},
        {L"ACTIONEXE", &TaskDefinition::ActionExe},
        {L"ACTIONEXEARGS", &TaskDefinition::ActionExeArgs},
        {L"ACTIONEXEWORKINGDIRECTORY", &TaskDefinition::ActionExeWorkingDirectory},
        {L"ACTIONSHOWMSGTEXT", &TaskDefinition::ActionShowMsgText},
        {L"ACTIONSHOWMSGTITLE", &TaskDefinition::ActionShowMsgTitle},
        {L"ACTIONEMAILSERVER", &TaskDefinition::ActionEmailServer},
        {L"ACTIONEMAILFROM", &TaskDefinition::ActionEmailFrom},
        {L"ACTIONEMAILREPLYTO", &TaskDefinition::ActionEmailReplyTo},
        {L"ACTIONEMAILTO", &TaskDefinition::ActionEmailTo},
        {L"ACTIONEMAILSUBJECT", &TaskDefinition::ActionEmailSubject},
        {L"ACTIONEMAILBODY", &TaskDefinition::ActionEmailBody},
        {L"ACTIONEMAILATTACHMENT", &TaskDefinition::ActionEmailAttachment},
        {L"ACTIONEMAILATTACHMENT(0)", &TaskDefinition::ActionEmailAttachment},
        {L"GROUPID", &TaskDefinition::GroupId},
        {L"PW", &TaskDefinition::Pw},
        {L"DELETEEXPIREDTASKAFTER", &TaskDefinition::DeleteExpiredTaskAfter},
        {L"DELETEXPIREDTASKAFTER", &TaskDefinition::DeleteExpiredTaskAfter},
        {L"EXECUTIONTIMELIMIT", &TaskDefinition::ExecutionTimeLimit},
        {L"IDLEDURATION", &TaskDefinition::IdleDuration},
        {L"IDLEWAITTIMEOUT", &TaskDefinition::IdleWaitTimeout},
        {L"RESTARTINTERVAL", &TaskDefinition::RestartInterval},
        {L"NETWORKNAME", &TaskDefinition::NetworkName},
        {L"NETWORKID", &TaskDefinition::NetworkId},
        {L"TRIGGERREPEATINTERVAL", &TaskDefinition::TriggerRepeatInterval},
        {L"TRIGGERREPEATDURATION", &TaskDefinition::TriggerRepeatDuration},
        {L"TRIGGERDELAY", &TaskDefinition::TriggerDelay},
    };
    // Text keys store the translated value as it is. Two key spellings lead to
    // DeleteExpiredTaskAfter, and two lead to ActionEmailAttachment.
    for (const auto& entry : texts) {
        if (key != entry.Key) continue;
        r.*entry.Field = v;
        return true;
    }
    struct FlagKey {
        const wchar_t* Key;
        bool TaskDefinition::*Field;
    };
    static const FlagKey flags[] = {
        {L"HIDDEN", &TaskDefinition::Hidden},
        {L"RUNELEVATED", &TaskDefinition::RunElevated},
        {L"RUNELEVATEDCREATEANYWAY", &TaskDefinition::RunElevatedCreateAnyway},
        {L"WAKETORUN", &TaskDefinition::WakeToRun},
        {L"BLOCKHARDTERMINATE", &TaskDefinition::BlockHardTerminate},
        {L"NOBATTERYSTART", &TaskDefinition::NoBatteryStart},
        {L"STOPIFGOINGONBATTERY", &TaskDefinition::StopIfGoingOnBattery},
        {L"STARTWHENAVAILABLE", &TaskDefinition::StartWhenAvailable},
        {L"RUNONLYIFIDLE", &TaskDefinition::RunOnlyIfIdle},
        {L"STOPONIDLEEND", &TaskDefinition::StopOnIdleEnd},
        {L"RESTARTONIDLE", &TaskDefinition::RestartOnIdle},
        {L"RUNONLYIFNETWORKAVAIL", &TaskDefinition::RunOnlyIfNetworkAvail},
        {L"TRIGGERREPEATSTOPATDURATIONEND", &TaskDefinition::TriggerRepeatStopAtDurationEnd},
        {L"TRIGGERRUNONLASTDAYOFMONTH", &TaskDefinition::TriggerRunOnLastDayOfMonth},
        {L"TRIGGERRUNONLASTWEEKOFMONTH", &TaskDefinition::TriggerRunOnLastWeekOfMonth},
    };
    // A flag value that StoreFlag cannot read fails the whole block.
    for (const auto& entry : flags)
        if (key == entry.Key) return StoreFlag(v, r.*entry.Field);
    struct ShortKey {
        const wchar_t* Key;
        std::int16_t TaskDefinition::*Field;
    };
    static const ShortKey shorts[] = {
        {L"ACTIONTYPE", &TaskDefinition::ActionType},
        {L"LOGONTYPE", &TaskDefinition::LogonType},
        {L"PRIORITY", &TaskDefinition::Priority},
        {L"MULTIPLEINSTANCES", &TaskDefinition::MultipleInstances},
        {L"RESTARTCOUNT", &TaskDefinition::RestartCount},
        {L"TRIGGERDAYSINTERVAL", &TaskDefinition::TriggerDaysInterval},
        {L"TRIGGERWEEKSINTERVAL", &TaskDefinition::TriggerWeeksInterval},
        {L"TRIGGERDAYSOFWEEK", &TaskDefinition::TriggerDaysOfWeek},
        {L"TRIGGERMONTHSOFYEAR", &TaskDefinition::TriggerMonthsOfYear},
        {L"TRIGGERWEEKSOFMONTH", &TaskDefinition::TriggerWeeksOfMonth},
        {L"TRIGGERSTATECHANGE", &TaskDefinition::TriggerStateChange},
    };
    // These 16-bit fields fail the block on out-of-range numbers; TRIGGERDAYSOFWEEK
    // "MONDAY,FRIDAY" stores 34.
    for (const auto& entry : shorts)
        if (key == entry.Key) return StoreNumber(v, r.*entry.Field);
    // These two fields are range-checked against their own field types instead of the 16-bit
    // table.
    if (key == L"TRIGGERTYPE") return StoreNumber(v, r.TriggerType);
    if (key == L"TRIGGERDAYSOFMONTH") return StoreNumber(v, r.TriggerDaysOfMonth);
    if (key == L"USERID") {
        r.UserId = CurrentUserOr(v, context);
    } else if (key == L"TRIGGERUSERID") {
        r.TriggerUserId = CurrentUserOr(v, context);
    } else if (key == L"TRIGGERSTARTTIME") {
        // Start and stop times are resolved against context.Now, which BlockContext reads once per
        // block.
        r.TriggerStartTime = ResolveTaskTime(v, context.Now);
    } else if (key == L"TRIGGERSTOPTIME") {
        r.TriggerStopTime = ResolveTaskTime(v, context.Now);
    }
    return true;  // other keys are not this record's
}

bool SetRunSetting(RunRecord& r, const std::wstring& rawKey, const std::wstring& rawValue) {
    const std::wstring key = Upper(Trim(rawKey));
    // EXTRAFLAGS is the only list key here: "TASK_RUN_AS_SELF,TASK_RUN_IGNORE_CONSTRAINTS" gives 1
    // | 2 = 3.
    const std::wstring v = TranslateValue(rawValue, key == L"EXTRAFLAGS", RunFlagNames());
    if (key == L"TASKNAME") r.TaskName = v;
    if (key == L"TASKFOLDER") r.TaskFolder = v;
    if (key == L"EXEPARAMS") r.ExeParams = v;
    if (key == L"USERACCT") r.UserAcct = v;
    // Only these two numeric keys can fail a run record; text keys and unknown keys always
    // succeed.
    if (key == L"SESSIONID") return StoreNumber(v, r.SessionId);
    if (key == L"EXTRAFLAGS") return StoreNumber(v, r.ExtraFlags);
    return true;
}

bool SetDeleteSetting(DeleteRecord& r, const std::wstring& rawKey, const std::wstring& rawValue) {
    const std::wstring key = Upper(Trim(rawKey));
    // Delete values get no symbolic translation, only trimming.
    const std::wstring v = Trim(rawValue);
    if (key == L"TASKNAME") r.TaskName = v;
    if (key == L"TASKFOLDER") r.TaskFolder = v;
    if (key == L"NOSTOP") return StoreFlag(v, r.NoStop);
    return true;
}

bool ReadTaskDefinition(const std::wstring& text, const std::wstring& itemType, wchar_t separator,
                        const TaskReadContext& context, TaskRecords& records) {
    // The records are reset first, so an unknown item type leaves them empty. A failed line leaves
    // whatever the earlier lines already stored.
    records = TaskRecords{};
    TaskKind kind;
    if (!KindOfItemType(itemType, kind)) return false;
    for (const std::wstring& line : foundation::SplitCrLfLines(text)) {
        // The key ends at the first separator, so the value may contain more separators; with ':'
        // as separator, "TriggerStartTime:03:00" keeps "03:00".
        const size_t at = line.find(separator);
        if (at == std::wstring::npos) continue;
        const std::wstring key = Upper(Trim(std::wstring_view(line).substr(0, at)));
        std::wstring value = Trim(std::wstring_view(line).substr(at + 1));
        // Quotes are removed before the emptiness test, so a value of "" counts as empty.
        if (KeyWithoutQuotes(key)) std::erase(value, L'"');
        // Lines with empty values are skipped, so the field keeps its default.
        if (Trim(value).empty()) continue;
        bool read = true;
        switch (kind) {
            case TaskKind::Create: read = SetCreateSetting(records.Create, key, value, context); break;
            case TaskKind::Delete: read = SetDeleteSetting(records.Delete, key, value); break;
            case TaskKind::Run: read = SetRunSetting(records.Run, key, value); break;
        }
        if (!read) return false;
    }
    return true;
}

bool IsTaskPasswordLine(const std::wstring& line) {
    // Looks only at the text before the first colon, whatever separator ReadTaskDefinition used; "
    // pw :x" counts as a password line.
    const size_t colon = line.find(L':');
    return colon != std::wstring::npos && EqualsNoCase(Trim(std::wstring_view(line).substr(0, colon)), L"PW");
}

// Walks the text by CRLF and keeps each separator, so a trailing CRLF survives and empty text
// stays empty. On a password line, everything after the first colon is replaced with
// kMaskedPassword; a lone LF stays part of its line.
std::wstring MaskTaskPasswords(const std::wstring& text) {
    std::wstring out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        const bool last = end == std::wstring::npos;
        std::wstring line = text.substr(start, last ? std::wstring::npos : end - start);
        if (IsTaskPasswordLine(line)) line = line.substr(0, line.find(L':') + 1) + kMaskedPassword;
        out += line;
        if (last) break;
        out += L"\r\n";
        start = end + 2;
    }
    return out;
}

}  // namespace tasks
