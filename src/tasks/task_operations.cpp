/*
 * Creates, deletes and runs scheduled tasks through platform::TaskService, each public operation
 * connecting afresh through Connect and letting the service go when it returns. CreateTask fills a
 * TaskDraft through the Draft wrapper (SetDefinition, which ends with SetTrigger and SetAction),
 * which logs and remembers every refused property. It then makes the task's folder and registers,
 * once more at the normal run level when the definition allows it. Deletions refuse any folder
 * whose path contains "MICROSOFT", and bulk deletions also refuse the root. After tasks go, the
 * now empty folder levels are deleted deepest first. RunTaskBlock reads a block's text and hands
 * it to the create, delete or run operation its item type names.
 */
#include "tasks/task_operations.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/text.h"

namespace tasks {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::Trim;
using platform::kOk;
using platform::Status;
using platform::TaskProperty;
using platform::TaskValue;

namespace {

// The root task folder; IsRoot also counts an empty folder as the root.
constexpr const wchar_t* kRoot = L"\\";

// Formats a status as eight upper-case hex digits for the log, e.g. 5 gives "0x00000005".
std::wstring Hex(Status status) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(status));
    return text;
}

// Local time as yyyyMMdd-HHmm with zero-padded fields; with minute resolution, two tasks created
// in the same minute get the same principal and trigger ids.
std::wstring Stamp(const platform::LocalTime& now) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u%02u%02u-%02u%02u", unsigned{now.Year}, unsigned{now.Month}, unsigned{now.Day},
                  unsigned{now.Hour}, unsigned{now.Minute});
    return text;
}

// No trimming here: callers that accept blank folders trim before calling.
bool IsRoot(const std::wstring& folder) { return folder.empty() || folder == kRoot; }

// "\A\B\C", "\A\B", "\A": the levels of a task folder path, deepest first.
std::vector<std::wstring> LevelsDeepestFirst(const std::wstring& folder) {
    // Trailing backslashes go first, but a lone "\" is kept so it still counts as the root;
    // "\A\B\" becomes "\A\B".
    std::wstring path = folder;
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    std::vector<std::wstring> levels;
    while (!IsRoot(path)) {
        levels.push_back(path);
        // "\A\B" pushes "\A\B", cuts at 2 and pushes "\A", then the cut at 0 stops; "A\B" pushes
        // "A\B" and "A", then find gives npos.
        const size_t cut = path.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut == 0) break;
        path.resize(cut);
    }
    return levels;
}

// Removes the levels of the path that are empty, deepest first; a level that still holds something stays.
void RemoveEmptyLevels(platform::TaskService& service, const std::wstring& folder, bool onlyThisLevel) {
    // Each DeleteFolder status is ignored; with onlyThisLevel only the deepest level is tried and
    // its parents stay.
    for (const auto& level : LevelsDeepestFirst(folder)) {
        (void)service.DeleteFolder(level);
        if (onlyThisLevel) break;
    }
}

// Sets the properties one by one; a refused one is reported and marks the task as partly made.
class Draft {
public:
    // Keeps references only: the TaskDraft and TaskReport must outlive this wrapper.
    Draft(platform::TaskDraft& draft, const TaskReport& report) : draft_(draft), report_(report) {}
    void Set(TaskProperty property, const TaskValue& value) {
        // A refusal does not stop the caller: the remaining properties are still set, and the task
        // is only marked as partly made.
        if (Status rc = draft_.Set(property, value); rc != kOk) Refused(platform::TaskPropertyName(property), rc);
    }
    void Text(TaskProperty property, const std::wstring& text) { Set(property, TaskValue::Of(text)); }
    void Number(TaskProperty property, std::int32_t number) { Set(property, TaskValue::Of(number)); }
    void Flag(TaskProperty property, bool on) { Set(property, TaskValue::Of(on)); }
    bool AddTrigger(std::int32_t type) {
        Status rc = draft_.AddTrigger(type);
        if (rc != kOk) Refused(L"Triggers.Create(" + std::to_wstring(type) + L")", rc);
        return rc == kOk;
    }
    bool AddAction(std::int32_t type) {
        Status rc = draft_.AddAction(type);
        if (rc != kOk) Refused(L"Actions.Create(" + std::to_wstring(type) + L")", rc);
        return rc == kOk;
    }
    // Once set, stays set for the draft's life, including changes made after registration was
    // first tried.
    bool Failed() const { return failed_; }

private:
    void Refused(const std::wstring& what, Status rc) {
        failed_ = true;
        report_.Say(L"Task Scheduler did not accept " + what + L" (" + Hex(rc) + L")");
    }
    platform::TaskDraft& draft_;
    const TaskReport& report_;
    bool failed_ = false;
};

void SetTrigger(Draft& d, const TaskDefinition& t, const std::wstring& stamp) {
    using P = TaskProperty;
    const std::int32_t type = t.TriggerType;
    // Types -1, 0 and 7 add no trigger at all, so the task gets none from this definition.
    if (type == -1 || type == 0 || type == 7) return;
    // When the trigger itself is refused, none of its properties are set.
    if (!d.AddTrigger(type)) return;
    switch (type) {
        case 1: d.Text(P::TriggerStartBoundary, t.TriggerStartTime); break;
        // A zero interval is taken as 1, every day; the weekly interval below is treated the same
        // way.
        case 2: d.Number(P::TriggerDaysInterval, t.TriggerDaysInterval == 0 ? 1 : t.TriggerDaysInterval); break;
        case 3:
            d.Number(P::TriggerWeeksInterval, t.TriggerWeeksInterval == 0 ? 1 : t.TriggerWeeksInterval);
            d.Number(P::TriggerDaysOfWeek, t.TriggerDaysOfWeek);
            break;
        case 4:
            d.Number(P::TriggerDaysOfMonth, t.TriggerDaysOfMonth);
            // A zero month mask becomes 4095, all twelve low bits set.
            d.Number(P::TriggerMonthsOfYear, t.TriggerMonthsOfYear == 0 ? 4095 : t.TriggerMonthsOfYear);
            d.Flag(P::TriggerRunOnLastDayOfMonth, t.TriggerRunOnLastDayOfMonth);
            break;
        case 5:
            d.Number(P::TriggerDaysOfWeek, t.TriggerDaysOfWeek);
            d.Number(P::TriggerMonthsOfYear, t.TriggerMonthsOfYear);
            d.Number(P::TriggerWeeksOfMonth, t.TriggerWeeksOfMonth);
            d.Flag(P::TriggerRunOnLastWeekOfMonth, t.TriggerRunOnLastWeekOfMonth);
            break;
        default: break;  // idle, boot, logon and session changes have no settings of their own
    }
    // Type 1 already set the start boundary in the switch, so it is not set twice.
    if (!t.TriggerStartTime.empty() && type != 1) d.Text(P::TriggerStartBoundary, t.TriggerStartTime);
    if (!t.TriggerStopTime.empty()) d.Text(P::TriggerEndBoundary, t.TriggerStopTime);
    if (!t.ExecutionTimeLimit.empty()) d.Text(P::TriggerExecutionTimeLimit, t.ExecutionTimeLimit);
    // Repetition is keyed on the interval alone; the duration is written even when empty.
    if (!t.TriggerRepeatInterval.empty()) {
        d.Text(P::TriggerRepetitionDuration, t.TriggerRepeatDuration);
        d.Text(P::TriggerRepetitionInterval, t.TriggerRepeatInterval);
        d.Flag(P::TriggerRepetitionStopAtDurationEnd, t.TriggerRepeatStopAtDurationEnd);
    }
    if (!t.TriggerDelay.empty()) {
        // The delay becomes a random delay for types 1 to 5 and a plain delay for 8, 9 and 11; any
        // other type drops it.
        if (type >= 1 && type <= 5) d.Text(P::TriggerRandomDelay, t.TriggerDelay);
        if (type == 8 || type == 9 || type == 11) d.Text(P::TriggerDelay, t.TriggerDelay);
    }
    if ((type == 9 || type == 11) && !t.TriggerUserId.empty()) d.Text(P::TriggerUserId, t.TriggerUserId);
    if (type == 11) d.Number(P::TriggerStateChange, t.TriggerStateChange);
    // Trigger and principal ids share the stamp, prefixed "T" and "P".
    d.Text(P::TriggerId, L"T" + stamp);
    d.Flag(P::TriggerEnabled, true);
}

void SetAction(Draft& d, const TaskDefinition& t) {
    using P = TaskProperty;
    switch (t.ActionType) {
        case 0: {
            if (!d.AddAction(0)) return;
            d.Text(P::ExecPath, t.ActionExe);
            // "NODEFINE" (trimmed, any case) leaves the working directory unset; an empty one is
            // taken from the folder part of ActionProgramPath, so "C:\A B\x.exe /s" uses the
            // folder of "C:\A B\x.exe".
            if (!EqualsNoCase(Trim(t.ActionExeWorkingDirectory), L"NODEFINE")) {
                std::wstring folder = t.ActionExeWorkingDirectory;
                if (folder.empty()) folder = foundation::FolderOf(ActionProgramPath(t.ActionExe));
                d.Text(P::ExecWorkingDirectory, folder);
            }
            if (!t.ActionExeArgs.empty()) d.Text(P::ExecArguments, t.ActionExeArgs);
            break;
        }
        case 7:
            if (!d.AddAction(7)) return;
            d.Text(P::MessageBody, t.ActionShowMsgText);
            // The message title falls back to the task's name.
            d.Text(P::MessageTitle, t.ActionShowMsgTitle.empty() ? t.TaskName : t.ActionShowMsgTitle);
            break;
        case 6:
            if (!d.AddAction(6)) return;
            d.Text(P::EmailServer, t.ActionEmailServer);
            d.Text(P::EmailFrom, t.ActionEmailFrom);
            d.Text(P::EmailReplyTo, t.ActionEmailReplyTo);
            d.Text(P::EmailTo, t.ActionEmailTo);
            d.Text(P::EmailSubject, t.ActionEmailSubject);
            d.Text(P::EmailBody, t.ActionEmailBody);
            d.Text(P::EmailAttachment, t.ActionEmailAttachment);
            break;
        // Any other action type adds no action.
        default: break;
    }
}

void SetDefinition(Draft& d, const TaskDefinition& t, const CreateContext& context, const std::wstring& stamp) {
    using P = TaskProperty;
    d.Text(P::Description, t.TaskDesc);
    // With no author in the definition, the program's name is used.
    d.Text(P::Author, t.TaskAuthor.empty() ? context.ProgramName : t.TaskAuthor);

    d.Text(P::PrincipalId, L"P" + stamp);
    d.Text(P::PrincipalDisplayName, t.TaskName);
    // A group takes precedence: the user id is set only when no group is given.
    if (!t.GroupId.empty()) d.Text(P::PrincipalGroupId, t.GroupId);
    if (!t.UserId.empty() && t.GroupId.empty()) d.Text(P::PrincipalUserId, t.UserId);
    d.Number(P::PrincipalLogonType, t.LogonType);
    // Only an elevated task gets run level 1; otherwise the draft keeps its own default, and
    // CreateTask may later set 0.
    if (t.RunElevated) d.Number(P::PrincipalRunLevel, 1);

    d.Flag(P::Enabled, true);
    d.Flag(P::StartWhenAvailable, t.StartWhenAvailable);
    d.Flag(P::AllowDemandStart, true);
    d.Text(P::DeleteExpiredTaskAfter, t.DeleteExpiredTaskAfter);
    if (!t.ExecutionTimeLimit.empty()) d.Text(P::ExecutionTimeLimit, t.ExecutionTimeLimit);
    d.Flag(P::WakeToRun, t.WakeToRun);
    // Priority 0 becomes 7.
    d.Number(P::Priority, t.Priority == 0 ? 7 : t.Priority);
    d.Flag(P::DisallowStartIfOnBatteries, t.NoBatteryStart);
    d.Flag(P::StopIfGoingOnBatteries, t.StopIfGoingOnBattery);
    d.Flag(P::AllowHardTerminate, !t.BlockHardTerminate);
    d.Flag(P::Hidden, t.Hidden);
    d.Number(P::Compatibility, 2);
    d.Flag(P::RunOnlyIfIdle, t.RunOnlyIfIdle);
    d.Text(P::IdleDuration, t.IdleDuration);
    d.Text(P::IdleWaitTimeout, t.IdleWaitTimeout);
    d.Flag(P::IdleStopOnIdleEnd, t.StopOnIdleEnd);
    d.Flag(P::IdleRestartOnIdle, t.RestartOnIdle);
    d.Number(P::MultipleInstances, t.MultipleInstances);
    d.Number(P::RestartCount, t.RestartCount);
    d.Text(P::RestartInterval, t.RestartInterval);
    d.Flag(P::RunOnlyIfNetworkAvailable, t.RunOnlyIfNetworkAvail);
    // Network id and name only matter when the task needs a network, so they are skipped
    // otherwise.
    if (t.RunOnlyIfNetworkAvail) {
        if (!t.NetworkId.empty()) d.Text(P::NetworkId, t.NetworkId);
        if (!t.NetworkName.empty()) d.Text(P::NetworkName, t.NetworkName);
    }
    // Trigger and action come after the task-wide settings; a refusal in either still marks the
    // task as partly made.
    SetTrigger(d, t, stamp);
    SetAction(d, t);
}

// The account is the group when given, else the user. Logon types 2 and 3 register with neither
// account nor password, 5 with the account alone, and every other type with both.
platform::TaskRegistration RegistrationOf(const TaskDefinition& t, const std::wstring& folder) {
    platform::TaskRegistration r;
    r.Folder = folder;
    r.Name = t.TaskName;
    r.LogonType = t.LogonType;
    const std::wstring account = !t.GroupId.empty() ? t.GroupId : t.UserId;
    switch (t.LogonType) {
        case 2:  // S4U and the interactive token need neither
        case 3: break;
        case 5: r.Account = account; break;  // a service account has no password
        default:
            r.Account = account;
            r.Password = t.Pw;
            break;
    }
    return r;
}

bool Connect(platform::TaskScheduler& scheduler, std::unique_ptr<platform::TaskService>& service,
             const TaskReport& report) {
    // Success needs both an ok status and a service object.
    Status rc = scheduler.Connect(service);
    if (rc == kOk && service) return true;
    report.Say(L"Task Scheduler could not be reached (" + Hex(rc) + L")");
    return false;
}

bool FolderHoldsNoTasks(platform::TaskService& service, const std::wstring& folder) {
    std::vector<std::wstring> names;
    // A failed listing counts as not empty, so folders are kept when their contents are unknown.
    return service.ListTasks(folder, names) == kOk && names.empty();
}

}  // namespace

std::wstring ActionProgramPath(const std::wstring& actionExe) {
    // For "C:\a.b\x.exe /s" the first dot is skipped because four places later there is no blank;
    // the dot of ".exe" has one, giving "C:\a.b\x.exe". Without such a dot the whole text is
    // returned.
    for (size_t dot = actionExe.find(L'.'); dot != std::wstring::npos; dot = actionExe.find(L'.', dot + 1))
        if (dot + 4 < actionExe.size() && actionExe[dot + 4] == L' ') return actionExe.substr(0, dot + 4);
    return actionExe;
}

CreateResult CreateTask(platform::TaskScheduler& scheduler, const TaskDefinition& task, const CreateContext& context,
                        const TaskReport& report) {
    // Taken once so the principal's and trigger's ids match.
    const std::wstring stamp = Stamp(context.Now);
    std::unique_ptr<platform::TaskService> service;
    if (!Connect(scheduler, service, report)) return CreateResult::NotCreated;
    std::unique_ptr<platform::TaskDraft> made;
    // The draft must exist as well as the status being ok before any property is set.
    if (Status rc = service->NewTask(made); rc != kOk || !made) {
        report.Say(L"Task Scheduler did not give a new task (" + Hex(rc) + L")");
        return CreateResult::NotCreated;
    }
    Draft draft(*made, report);
    SetDefinition(draft, task, context, stamp);

    // A blank folder means the root; otherwise the folder is used as given, untrimmed.
    const std::wstring folder = Trim(task.TaskFolder).empty() ? std::wstring(kRoot) : task.TaskFolder;
    // Its status is ignored; a real failure shows up at registration.
    if (!IsRoot(folder)) (void)service->CreateFolder(folder);  // it may exist already
    // Captured before registering, so a refused run-level change in the retry does not turn the
    // result into Partly.
    const bool failedBefore = draft.Failed();

    bool created = false;
    bool retried = false;
    for (;;) {
        Status rc = service->Register(RegistrationOf(task, folder), *made);
        // Registration counts only if the task can then be found.
        if (rc == kOk) rc = service->TaskExists(folder, task.TaskName);
        created = rc == kOk;
        if (!created) report.Say(L"Task Scheduler did not register the task (" + Hex(rc) + L")");
        // The retry happens at most once, only for an elevated task whose definition allows
        // creating it anyway, and only when every property was accepted.
        if (created || retried || !task.RunElevated || !task.RunElevatedCreateAnyway || failedBefore) break;
        // Allowed by the definition: the task is made at the normal run level rather than not at all.
        retried = true;
        report.Say(L"Registering again without the highest run level");
        draft.Number(TaskProperty::PrincipalRunLevel, 0);
    }
    if (!created) {
        // Removes the levels left empty, including any CreateFolder just made, walking up towards
        // the root.
        if (!IsRoot(folder)) RemoveEmptyLevels(*service, folder, false);
        return CreateResult::NotCreated;
    }
    return failedBefore ? CreateResult::Partly : CreateResult::Created;
}

bool DeleteTask(platform::TaskScheduler& scheduler, const std::wstring& name, const std::wstring& givenFolder,
                bool noStop, const TaskReport& report) {
    // The system's own tasks are never touched.
    if (ContainsNoCase(givenFolder, L"MICROSOFT")) {
        report.Say(L"Tasks in a folder of the system (" + givenFolder + L") are never deleted");
        return false;
    }
    // Two names select bulk deletion, both checked after the system-folder guard: "*.*<RECURSIVE>"
    // and "*.*" (trimmed, any case).
    if (EqualsNoCase(Trim(name), L"*.*<RECURSIVE>"))
        return DeleteTasksRecursively(scheduler, givenFolder, noStop, report);
    if (EqualsNoCase(Trim(name), L"*.*")) return DeleteAllTasksInFolder(scheduler, givenFolder, noStop, false, report);
    const std::wstring folder = Trim(givenFolder).empty() ? std::wstring(kRoot) : givenFolder;
    std::unique_ptr<platform::TaskService> service;
    if (!Connect(scheduler, service, report)) return false;
    // A missing folder fails without a log line.
    if (service->FolderExists(folder) != kOk) return false;
    if (!noStop) {
        // When stopping, a missing task fails here without a log line; with noStop, existence is
        // left to DeleteTask to report.
        if (service->TaskExists(folder, name) != kOk) return false;
        if (Status rc = service->StopTask(folder, name); rc != kOk)
            report.Say(L"Task Scheduler did not stop the task (" + Hex(rc) + L")");
        // A failed stop is logged but the delete still goes ahead.
        if (report.LetMessagesRun) report.LetMessagesRun();
    }
    if (Status rc = service->DeleteTask(folder, name); rc != kOk) {
        report.Say(L"Task Scheduler did not delete the task (" + Hex(rc) + L")");
        return false;
    }
    // Levels are cleared only if this folder now holds no other task.
    if (!IsRoot(folder) && FolderHoldsNoTasks(*service, folder)) RemoveEmptyLevels(*service, folder, false);
    return true;
}

bool DeleteAllTasksInFolder(platform::TaskScheduler& scheduler, const std::wstring& folder, bool noStop,
                            bool onlyThisFolder, const TaskReport& report) {
    // Emptying the root folder would take every task of the computer with it.
    if (IsRoot(Trim(folder))) return false;
    if (ContainsNoCase(folder, L"MICROSOFT")) return false;
    std::unique_ptr<platform::TaskService> service;
    if (!Connect(scheduler, service, report)) return false;
    std::vector<std::wstring> names;
    // A folder that cannot be found or listed fails with nothing deleted.
    if (service->FolderExists(folder) != kOk || service->ListTasks(folder, names) != kOk) return false;
    bool allDeleted = true;
    for (const auto& name : names) {
        if (!noStop) {
            (void)service->StopTask(folder, name);
            if (report.LetMessagesRun) report.LetMessagesRun();
        }
        // One failed delete makes the result false, but the loop carries on with the rest.
        if (service->DeleteTask(folder, name) != kOk) allDeleted = false;
    }
    // onlyThisFolder stops the cleanup at this level, so the recursive caller does not delete
    // parents before their own turn.
    if (FolderHoldsNoTasks(*service, folder)) RemoveEmptyLevels(*service, folder, onlyThisFolder);
    return allDeleted;
}

bool DeleteTasksRecursively(platform::TaskScheduler& scheduler, const std::wstring& folder, bool noStop,
                            const TaskReport& report) {
    if (IsRoot(Trim(folder))) return false;
    if (ContainsNoCase(folder, L"MICROSOFT")) return false;
    std::vector<std::wstring> subfolders;
    {
        std::unique_ptr<platform::TaskService> service;
        if (!Connect(scheduler, service, report)) return false;
        (void)service->ListFolders(folder, subfolders);
    }
    bool any = false;
    // Each subfolder's own subfolders are emptied first, then the subfolder, and the given folder
    // comes last.
    for (const auto& sub : subfolders) {
        std::vector<std::wstring> deeper;
        {
            std::unique_ptr<platform::TaskService> service;
            if (Connect(scheduler, service, report)) (void)service->ListFolders(sub, deeper);
        }
        for (const auto& deepest : deeper)
            any = DeleteAllTasksInFolder(scheduler, deepest, noStop, true, report) || any;
        any = DeleteAllTasksInFolder(scheduler, sub, noStop, true, report) || any;
    }
    // Only this final call walks up and removes the given folder's empty levels; the result is
    // true when any call deleted every task it found.
    return DeleteAllTasksInFolder(scheduler, folder, noStop, false, report) || any;
}

bool RunTask(platform::TaskScheduler& scheduler, const RunRecord& run, std::uint32_t activeConsoleSession,
             const TaskReport& report) {
    const std::wstring folder = Trim(run.TaskFolder).empty() ? std::wstring(kRoot) : run.TaskFolder;
    std::unique_ptr<platform::TaskService> service;
    if (!Connect(scheduler, service, report)) return false;
    if (service->TaskExists(folder, run.TaskName) != kOk) return false;
    std::int32_t session = run.SessionId;
    // The caller's active console session replaces kActiveConsoleSession.
    if (session == kActiveConsoleSession) session = static_cast<std::int32_t>(activeConsoleSession);
    std::int32_t flags = run.ExtraFlags;
    Status rc;
    // Plain Run only when no session is given and no flags are positive; otherwise RunEx. A
    // session adds flag 4: flags 0 give 4, flags 2 give 6.
    if (session < 0 && flags <= 0) {
        rc = service->Run(folder, run.TaskName, run.ExeParams);
    } else {
        if (session >= 0) flags = flags == 0 ? 4 : flags | 4;
        rc = service->RunEx(folder, run.TaskName, run.ExeParams, flags, session, run.UserAcct);
    }
    if (rc != kOk) report.Say(L"Task Scheduler did not run the task (" + Hex(rc) + L")");
    return rc == kOk;
}

TaskBlockOutcome RunTaskBlock(platform::TaskScheduler& scheduler, const std::wstring& itemType,
                              const std::wstring& text, const TaskBlockContext& context, const TaskReport& report) {
    TaskBlockOutcome outcome;
    TaskRecords records;
    // An unknown item type returns at once with Read false and nothing done.
    if (!KindOfItemType(itemType, outcome.Kind)) return outcome;
    outcome.Read = ReadTaskDefinition(text, itemType, L':', context.Reading, records);
    switch (outcome.Kind) {
        case TaskKind::Create:
            outcome.TaskName = records.Create.TaskName;
            // A create block reports the root for an empty folder; delete and run blocks report
            // the folder as read.
            outcome.TaskFolder = records.Create.TaskFolder.empty() ? std::wstring(kRoot) : records.Create.TaskFolder;
            // The name and folder are filled in before this check, so a caller can log even a
            // block whose text could not be read.
            if (!outcome.Read) return outcome;
            if (report.Acting) report.Acting(outcome.TaskName);
            outcome.Created = CreateTask(scheduler, records.Create, context.Creating, report);
            // A partly created task exists but may not do what it should: it does not count as done.
            outcome.Done = outcome.Created == CreateResult::Created;
            break;
        case TaskKind::Delete:
            outcome.TaskName = records.Delete.TaskName;
            outcome.TaskFolder = records.Delete.TaskFolder;
            if (!outcome.Read) return outcome;
            if (report.Acting) report.Acting(outcome.TaskName);
            outcome.Done = DeleteTask(scheduler, records.Delete.TaskName, records.Delete.TaskFolder,
                                      records.Delete.NoStop, report);
            break;
        case TaskKind::Run:
            outcome.TaskName = records.Run.TaskName;
            outcome.TaskFolder = records.Run.TaskFolder;
            if (!outcome.Read) return outcome;
            if (report.Acting) report.Acting(outcome.TaskName);
            outcome.Done = RunTask(scheduler, records.Run, context.ActiveConsoleSession, report);
            break;
    }
    return outcome;
}

}  // namespace tasks
