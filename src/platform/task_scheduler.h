// Task scheduler group: Task Scheduler 2.0 reached through its typed interfaces. The engine decides what to
// set and in which order; this group only makes each call and reports the system's answer, so a fake can
// refuse any single call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// One settable property of a task definition. Trigger and action properties act on the trigger or action
// added last.
enum class TaskProperty {
    Description,
    Author,
    PrincipalId,
    PrincipalDisplayName,
    PrincipalGroupId,
    PrincipalUserId,
    PrincipalLogonType,
    PrincipalRunLevel,
    Enabled,
    StartWhenAvailable,
    AllowDemandStart,
    DeleteExpiredTaskAfter,
    ExecutionTimeLimit,
    WakeToRun,
    Priority,
    DisallowStartIfOnBatteries,
    StopIfGoingOnBatteries,
    AllowHardTerminate,
    Hidden,
    Compatibility,
    RunOnlyIfIdle,
    IdleDuration,
    IdleWaitTimeout,
    IdleStopOnIdleEnd,
    IdleRestartOnIdle,
    MultipleInstances,
    RestartCount,
    RestartInterval,
    RunOnlyIfNetworkAvailable,
    NetworkId,
    NetworkName,
    TriggerDaysInterval,
    TriggerWeeksInterval,
    TriggerDaysOfWeek,
    TriggerDaysOfMonth,
    TriggerMonthsOfYear,
    TriggerRunOnLastDayOfMonth,
    TriggerWeeksOfMonth,
    TriggerRunOnLastWeekOfMonth,
    TriggerStartBoundary,
    TriggerEndBoundary,
    TriggerExecutionTimeLimit,
    TriggerRepetitionDuration,
    TriggerRepetitionInterval,
    TriggerRepetitionStopAtDurationEnd,
    TriggerRandomDelay,
    TriggerDelay,
    TriggerUserId,
    TriggerStateChange,
    TriggerId,
    TriggerEnabled,
    ExecPath,
    ExecWorkingDirectory,
    ExecArguments,
    MessageBody,
    MessageTitle,
    EmailServer,
    EmailFrom,
    EmailReplyTo,
    EmailTo,
    EmailSubject,
    EmailBody,
    EmailAttachment,
};

// The property's name as the Task Scheduler documents it ("Principal.LogonType"), for the log.
const wchar_t* TaskPropertyName(TaskProperty property);

// A value for a property: text, a number (also the Booleans, non-zero true) as the property needs.
struct TaskValue {
    std::wstring Text;
    std::int32_t Number = 0;
    static TaskValue Of(std::wstring text) { return {std::move(text), 0}; }
    static TaskValue Of(std::int32_t number) { return {{}, number}; }
    static TaskValue Of(bool on) { return {{}, on ? 1 : 0}; }
};

// A task definition being built (NewTask).
class TaskDraft {
public:
    virtual ~TaskDraft() = default;
    virtual Status Set(TaskProperty property, const TaskValue& value) = 0;
    // Triggers.Create / Actions.Create with the type number.
    virtual Status AddTrigger(std::int32_t type) = 0;
    virtual Status AddAction(std::int32_t type) = 0;
};

// What RegisterTaskDefinition is given besides the definition; an empty account or password is passed as
// no value at all.
struct TaskRegistration {
    std::wstring Folder;
    std::wstring Name;
    std::wstring Account;
    std::wstring Password;
    std::int32_t LogonType = 0;
};

// A connected service: every call reaches the task folders through it. Folders are paths from the root "\".
class TaskService {
public:
    virtual ~TaskService() = default;
    virtual Status NewTask(std::unique_ptr<TaskDraft>& draft) = 0;
    // Through the root folder: CreateFolder and DeleteFolder of a whole path.
    virtual Status CreateFolder(const std::wstring& path) = 0;
    virtual Status DeleteFolder(const std::wstring& path) = 0;
    virtual Status FolderExists(const std::wstring& folder) = 0;
    // RegisterTaskDefinition with flags 6 (create or update).
    virtual Status Register(const TaskRegistration& registration, TaskDraft& draft) = 0;
    virtual Status TaskExists(const std::wstring& folder, const std::wstring& name) = 0;
    // Stops the task's running instances (Stop with 0).
    virtual Status StopTask(const std::wstring& folder, const std::wstring& name) = 0;
    virtual Status DeleteTask(const std::wstring& folder, const std::wstring& name) = 0;
    // The folder's tasks, hidden ones included; its direct subfolders (full paths).
    virtual Status ListTasks(const std::wstring& folder, std::vector<std::wstring>& names) = 0;
    virtual Status ListFolders(const std::wstring& folder, std::vector<std::wstring>& paths) = 0;
    virtual Status Run(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters) = 0;
    virtual Status RunEx(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters,
                         std::int32_t flags, std::int32_t sessionId, const std::wstring& user) = 0;
};

class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;
    // True when the service object can be created (it is released again at once).
    virtual bool Available();
    // Creates the service object and connects to the local service.
    virtual Status Connect(std::unique_ptr<TaskService>& service);
};

TaskScheduler& RealTaskScheduler();

// Status codes the task operations act on.
namespace taskerror {
inline constexpr Status NotImplemented = 0x80004001u;  // E_NOTIMPL
inline constexpr Status Failed = 0x80004005u;          // E_FAIL
inline constexpr Status NotFound = 0x80070002u;        // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
inline constexpr Status AlreadyExists = 0x800700B7u;   // HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)
inline constexpr Status DirNotEmpty = 0x80070091u;     // HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY)
}  // namespace taskerror

}  // namespace platform
