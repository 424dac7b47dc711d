/*
 * Runs the install's task blocks from setup.Items.Tasks in two passes. ProcessCreateDeleteTasks
 * handles CREATE, DELETE and unnamed blocks, and ProcessRunTasks handles RUN blocks. Each pass
 * checks the Task Scheduler service, logs how many applicable blocks it will handle, and then
 * works through them one at a time. For each block it opens a BlockContextScope and hands the
 * block's text, a fresh BlockContext and a log-writing TaskReport to RunTaskBlock, then copies the
 * outcome's Done flag back into the block. Tasks the first pass creates are appended afterwards as
 * UNINSTALLDELETE blocks, which neither pass acts on.
 */
#include "tasks/task_phases.h"

#include <vector>

#include "foundation/text.h"
#include "log/install_log.h"
#include "privilege/privilege.h"
#include "run/progress.h"
#include "run/setup.h"

namespace tasks {

using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

// AppliesTo 1 limits a block to runs with IsAdmin set, 2 limits it to runs without it, and any
// other value, 0 included, lets every run take it.
bool BlockApplies(const Setup& setup, const definition::TaskItem& block) {
    switch (block.AppliesTo) {
        case 1: return setup.Run.IsAdmin;
        case 2: return !setup.Run.IsAdmin;
        default: return true;
    }
}

// Trimmed and upper-cased, so " run " and "Run" both compare as "RUN". An empty name gives an
// empty kind, which the create pass treats as CREATE.
std::wstring KindOf(const definition::TaskItem& block) { return foundation::Upper(foundation::Trim(block.Name)); }

// A prefix test, since rfind from position 0 can only match at the start: "UNINSTALLDELETE"
// matches, "DELETE" does not. Both passes skip matching blocks.
bool IsUninstallTime(const std::wstring& kind) { return kind.rfind(L"UNINSTALL", 0) == 0; }

// The desktop user's context, entered for a block when the engine works in another account and the block
// does not ask for the administrator's.
class BlockContextScope {
public:
    // Does nothing unless impersonation mode is on, the block's NonAdminWhere is not 1 and no
    // impersonation is active yet. entered_ is set only when BeginImpersonation returns kOk, so a
    // failed attempt is never ended later.
    BlockContextScope(Setup& setup, const definition::TaskItem& block) : setup_(setup) {
        if (!setup.Run.ImpersonationMode || block.NonAdminWhere == 1 || setup.Run.ImpersonationActive) return;
        Step(setup, L"Starting Impersonation");
        entered_ = privilege::BeginImpersonation(setup) == platform::kOk;
    }
    // Ends only the impersonation this scope began, so an outer impersonation that was already
    // active stays in place.
    ~BlockContextScope() {
        if (!entered_) return;
        (void)privilege::EndImpersonation(setup_);
        Step(setup_, L"Ending Impersonation");
    }
    // Copying would let two destructors call EndImpersonation for one BeginImpersonation.
    BlockContextScope(const BlockContextScope&) = delete;
    BlockContextScope& operator=(const BlockContextScope&) = delete;
    // The create pass stores this as the uninstall entry's desktop-user flag, so removal later
    // happens in the same account that created the task.
    bool Entered() const { return entered_; }

private:
    Setup& setup_;
    bool entered_ = false;
};

// Both callbacks capture setup by reference, so the report must not outlive setup. Acting is left
// unset here because each pass supplies its own.
TaskReport ReportFor(Setup& setup) {
    TaskReport report;
    report.Note = [&setup](const std::wstring& line) { Step(setup, line); };
    report.LetMessagesRun = [&setup] { ui::LetMessagesRun(setup); };
    return report;
}

// Writes one log line per CRLF-separated line of the masked text, between BEGIN and END markers,
// followed by a blank line.
void LogTaskInfo(Setup& setup, const std::wstring& text) {
    Step(setup, L"BEGIN TASK INFO");
    // A password never reaches the log, which stays readable in the program folder.
    for (const auto& line : foundation::SplitCrLfLines(MaskTaskPasswords(text))) (void)logging::LogLine(setup, line);
    Step(setup, L"END TASK INFO");
    Blank(setup);
}

// On Windows major version 5 or lower, only a notice is logged and the platform is not queried. On
// a newer version, an unreachable service is logged as an error.
bool ServiceReady(Setup& setup) {
    if (setup.Run.WindowsMajor <= 5) {
        Step(setup, L"Task Scheduler 2.0 service is not available on your OS.");
        return false;
    }
    if (IsTaskSchedulerAvailable(setup)) return true;
    Step(setup, L"ERROR: Task scheduler service expected on your OS, but is either not running or not available.");
    return false;
}

}  // namespace

// The version test short-circuits, so setup.Platform.tasks is only dereferenced on major version 6
// or above.
bool IsTaskSchedulerAvailable(Setup& setup) { return setup.Run.WindowsMajor > 5 && setup.Platform.tasks->Available(); }

// Built anew for each block inside its BlockContextScope, so "CURRENT USER" reflects impersonation
// begun for that block. The logged-on user is used only when impersonation is active and that name
// is known.
TaskBlockContext BlockContext(Setup& setup) {
    const auto& run = setup.Run;
    TaskBlockContext context;
    context.Reading.Now = setup.Platform.clock->Now();
    // "CURRENT USER" is the account the engine acts for at this moment.
    const std::wstring& account =
        run.ImpersonationActive && !run.LoggedOnUser.empty() ? run.LoggedOnUser : run.RunningAccount;
    context.Reading.CurrentUser = account;
    // Reading and creating share one clock reading, so a resolved start time and the creation
    // stamp agree.
    context.Creating.Now = context.Reading.Now;
    context.Creating.ProgramName = run.EngineName;
    // Strips only the last extension: "setup.exe" gives "setup", "my.setup.exe" gives "my.setup",
    // and a name without a dot stays whole.
    const size_t dot = context.Creating.ProgramName.rfind(L'.');
    if (dot != std::wstring::npos) context.Creating.ProgramName.resize(dot);
    context.ActiveConsoleSession = setup.Platform.security->ActiveConsoleSession();
    return context;
}

// Builds CRLF-terminated text; for name "Backup", folder "\Tools" and a desktop-user task it reads
// "NADoWhere:NON-ADMIN\r\nTaskName:Backup\r\nTaskFolder:\Tools\r\n". NonAdminWhere 1 keeps
// BlockContextScope from impersonating, while 2 allows it. Done is set because the entry has
// nothing to do during install.
void AddUninstallTaskEntry(Setup& setup, const std::wstring& name, const std::wstring& folder,
                           bool createdAsDesktopUser) {
    definition::TaskItem entry;
    entry.Name = L"UNINSTALLDELETE";
    entry.TaskText = std::wstring(createdAsDesktopUser ? L"NADoWhere:NON-ADMIN" : L"NADoWhere:ADMIN") + L"\r\n" +
                     L"TaskName:" + name + L"\r\n" + L"TaskFolder:" + folder + L"\r\n";
    entry.NonAdminWhere = createdAsDesktopUser ? 2 : 1;
    entry.Done = true;
    setup.Items.Tasks.push_back(std::move(entry));
}

void ProcessCreateDeleteTasks(Setup& setup) {
    Step(setup, L"BEGIN Processing Task Scheduler CREATE/DELETE Tasks");
    auto& blocks = setup.Items.Tasks;
    // With no blocks, ServiceReady is never called, so the log shows only the BEGIN and END lines.
    if (!blocks.empty() && ServiceReady(setup)) {
        // Uses the same filter as the loop below, so blocks of unknown kind are counted too and
        // then logged as errors.
        size_t total = 0;
        for (const auto& block : blocks) {
            const std::wstring kind = KindOf(block);
            if (BlockApplies(setup, block) && kind != L"RUN" && !IsUninstallTime(kind)) ++total;
        }
        Step(setup, L"Total number of tasks to process: " + std::to_wstring(total));
        struct Entry {
            std::wstring Name, Folder;
            bool AsDesktopUser;
        };
        // Collected here and appended only after the loop, because push_back onto blocks could
        // move the elements that block and the Acting lambda refer to.
        std::vector<Entry> entries;
        const size_t count = blocks.size();  // entries added below are not blocks of this phase
        for (size_t i = 0; i < count; ++i) {
            auto& block = blocks[i];
            const std::wstring kind = KindOf(block);
            if (!BlockApplies(setup, block) || kind == L"RUN" || IsUninstallTime(kind)) continue;
            // An empty kind counts as CREATE, matching KindOfItemType.
            const bool create = kind.empty() || kind == L"CREATE";
            const bool erase = kind == L"DELETE";
            const std::wstring number = std::to_wstring(i + 1);
            // Lives to the end of the iteration, so RunTaskBlock, BlockContext and the log lines
            // all run in the block's account.
            BlockContextScope context(setup, block);
            if (!create && !erase) {
                Step(setup, L"ERROR: Reading CREATE Task info (TaskSchedulerBlock:" + number + L")");
                continue;
            }
            Step(setup, create ? L"Reading CREATE Task info" : L"Reading DELETE Task info");
            TaskReport report = ReportFor(setup);
            bool infoLogged = false;
            // Logs the task info just before the action with the resolved name. infoLogged makes
            // sure the info is written once whether or not RunTaskBlock calls Acting.
            report.Acting = [&](const std::wstring& name) {
                LogTaskInfo(setup, block.TaskText);
                infoLogged = true;
                Step(setup, (create ? L"Creating Task (Name: " : L"Deleting Task (Name: ") + name + L")");
            };
            TaskBlockOutcome outcome =
                RunTaskBlock(*setup.Platform.tasks, kind, block.TaskText, BlockContext(setup), report);
            if (!infoLogged) LogTaskInfo(setup, block.TaskText);
            // An unreadable block keeps its Done value and gets no uninstall entry.
            if (!outcome.Read) {
                Step(setup, (create ? L"ERROR: Reading CREATE Task info (TaskSchedulerBlock:"
                                    : L"ERROR: Reading DELETE Task info (TaskSchedulerBlock:") +
                                number + L")");
                continue;
            }
            block.Done = outcome.Done;
            const std::wstring& name = outcome.TaskName;
            // A deletion never adds an uninstall entry, whatever its result.
            if (erase) {
                Step(setup, outcome.Done ? L"Success Deleting Task (Name: " + name + L")"
                                         : L"ERROR: Deleting Task (Name: " + name +
                                               L"). The task was either not found or could not be deleted.");
                continue;
            }
            switch (outcome.Created) {
                case CreateResult::Created: Step(setup, L"Success Creating Task (Name: " + name + L")"); break;
                case CreateResult::NotCreated:
                    Step(setup, L"ERROR: Creating Task (Name: " + name + L").  Task not created.");
                    break;
                case CreateResult::Partly:
                    Step(setup, L"ERROR: (Partial) Creating Task (Name: " + name +
                                    L").  The task was seemingly created, but may not be as expected - one or more "
                                    L"settings used did not work correctly. If you are the developer, please "
                                    L"double-check the format of all of your settings as there is likely a mistake.");
                    break;
            }
            // A partly created task may still exist, so it gets an uninstall entry just like a
            // fully created one.
            if (outcome.Created != CreateResult::NotCreated)
                entries.push_back({name, outcome.TaskFolder, context.Entered()});
        }
        for (const auto& entry : entries) AddUninstallTaskEntry(setup, entry.Name, entry.Folder, entry.AsDesktopUser);
    }
    Step(setup, L"END Processing Task Scheduler CREATE/DELETE Tasks");
    Blank(setup);
}

// Only RUN blocks are handled here; the UNINSTALLDELETE entries added by the first pass fail the
// kind test. Task info is not logged in this pass, only the task's name.
void ProcessRunTasks(Setup& setup) {
    Step(setup, L"BEGIN Processing Task Scheduler RUN Tasks");
    auto& blocks = setup.Items.Tasks;
    // The same test as the first phase: with any task block at all, the service and a count (of RUN blocks).
    if (!blocks.empty() && ServiceReady(setup)) {
        size_t total = 0;
        for (const auto& block : blocks)
            if (BlockApplies(setup, block) && KindOf(block) == L"RUN") ++total;
        Step(setup, L"Total number of tasks to process: " + std::to_wstring(total));
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto& block = blocks[i];
            if (!BlockApplies(setup, block) || KindOf(block) != L"RUN") continue;
            BlockContextScope context(setup, block);
            Step(setup, L"Reading RUN Task info");
            TaskReport report = ReportFor(setup);
            report.Acting = [&](const std::wstring& name) { Step(setup, L"Running Task (Name: " + name + L")"); };
            TaskBlockOutcome outcome =
                RunTaskBlock(*setup.Platform.tasks, L"RUN", block.TaskText, BlockContext(setup), report);
            if (!outcome.Read) {
                Step(setup, L"ERROR: Reading RUN Task (TaskSchedulerBlock:" + std::to_wstring(i + 1) + L")");
                continue;
            }
            // Done records whether the run succeeded; the message below reports the same result.
            block.Done = outcome.Done;
            Step(setup, outcome.Done ? L"Success Running Task (Name: " + outcome.TaskName + L")"
                                     : L"ERROR: Running Task (Name: " + outcome.TaskName +
                                           L"). The task was either not found or else could not be run right now.");
        }
    }
    Step(setup, L"END Processing Task Scheduler RUN Tasks");
    Blank(setup);
}

}  // namespace tasks
