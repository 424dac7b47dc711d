// The text that describes a scheduled task: lines of key, separator and value, read into the record of the
// item type (a task to create, to delete or to run). Symbolic names of the Task Scheduler become numbers and
// time expressions ("NOW+7TNOW") become the ISO 8601 texts the scheduler expects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace tasks {

struct TaskDefinition {
    std::wstring TaskName;
    std::wstring TaskDesc;
    std::wstring TaskFolder;
    std::wstring TaskAuthor;
    std::int16_t ActionType = 0;
    std::wstring ActionExe;
    std::wstring ActionExeArgs;
    std::wstring ActionExeWorkingDirectory;
    std::wstring ActionShowMsgText;
    std::wstring ActionShowMsgTitle;
    std::wstring ActionEmailServer;
    std::wstring ActionEmailFrom;
    std::wstring ActionEmailReplyTo;
    std::wstring ActionEmailTo;
    std::wstring ActionEmailSubject;
    std::wstring ActionEmailBody;
    std::wstring ActionEmailAttachment;
    std::int16_t LogonType = 0;
    std::wstring GroupId;
    std::wstring UserId;
    std::wstring Pw;
    bool Hidden = false;
    bool RunElevated = false;
    bool RunElevatedCreateAnyway = false;
    bool WakeToRun = false;
    std::wstring DeleteExpiredTaskAfter;
    std::int16_t Priority = 0;
    std::wstring ExecutionTimeLimit;
    bool BlockHardTerminate = false;
    bool NoBatteryStart = false;
    bool StopIfGoingOnBattery = false;
    bool StartWhenAvailable = false;
    bool RunOnlyIfIdle = false;
    std::wstring IdleDuration;
    std::wstring IdleWaitTimeout;
    bool StopOnIdleEnd = false;
    bool RestartOnIdle = false;
    std::int16_t MultipleInstances = 2;
    std::int16_t RestartCount = 0;
    std::wstring RestartInterval;
    bool RunOnlyIfNetworkAvail = false;
    std::wstring NetworkName;
    std::wstring NetworkId;
    std::int32_t TriggerType = -1;  // no trigger
    std::wstring TriggerStartTime;
    std::wstring TriggerStopTime;
    std::wstring TriggerRepeatInterval;
    std::wstring TriggerRepeatDuration;
    bool TriggerRepeatStopAtDurationEnd = false;
    std::int16_t TriggerDaysInterval = 0;
    std::int16_t TriggerWeeksInterval = 0;
    std::int16_t TriggerDaysOfWeek = 0;
    std::int32_t TriggerDaysOfMonth = 0;
    std::int16_t TriggerMonthsOfYear = 0;
    bool TriggerRunOnLastDayOfMonth = false;
    std::int16_t TriggerWeeksOfMonth = 0;
    bool TriggerRunOnLastWeekOfMonth = false;
    std::wstring TriggerDelay;
    std::wstring TriggerUserId;
    std::int16_t TriggerStateChange = 0;
};

struct DeleteRecord {
    std::wstring TaskName;
    std::wstring TaskFolder = L"\\";
    bool NoStop = false;
};

inline constexpr std::int16_t kNoSession = -99;
inline constexpr std::int16_t kActiveConsoleSession = -1;

struct RunRecord {
    std::wstring TaskName;
    std::wstring TaskFolder = L"\\";
    std::wstring ExeParams;
    std::int16_t SessionId = kNoSession;
    std::int32_t ExtraFlags = 0;
    std::wstring UserAcct;
};

enum class TaskKind { Create, Delete, Run };

// What the reading needs to know of the run: the moment for the time expressions and the account name that
// "CURRENT USER" stands for.
struct TaskReadContext {
    platform::LocalTime Now;
    std::wstring CurrentUser;
};

struct TaskRecords {
    TaskDefinition Create;
    DeleteRecord Delete;
    RunRecord Run;
};

// The kind an item type names: "CREATE" or empty, "DELETE", "RUN" (the uninstall-time types are the
// uninstaller's and are named here with their "UNINSTALL" prefix removed). False for any other type.
bool KindOfItemType(const std::wstring& itemType, TaskKind& kind);

// Resets the records and reads every line into the record of the item type. False when a value does not
// convert or the item type is not known; the records then hold what was read so far.
bool ReadTaskDefinition(const std::wstring& text, const std::wstring& itemType, wchar_t separator,
                        const TaskReadContext& context, TaskRecords& records);

// One line each; false when the value does not convert.
bool SetCreateSetting(TaskDefinition& record, const std::wstring& key, const std::wstring& value,
                      const TaskReadContext& context);
bool SetRunSetting(RunRecord& record, const std::wstring& key, const std::wstring& value);
bool SetDeleteSetting(DeleteRecord& record, const std::wstring& key, const std::wstring& value);

// A time expression as an ISO 8601 local time ("2026-12-20T10:20:30", an offset kept when given).
std::wstring ResolveTaskTime(const std::wstring& expression, const platform::LocalTime& now);

// The text with the value of every password line replaced by asterisks, for logs, dumps and stored copies.
inline constexpr const wchar_t* kMaskedPassword = L"********";
std::wstring MaskTaskPasswords(const std::wstring& text);
bool IsTaskPasswordLine(const std::wstring& line);

}  // namespace tasks
