/*
 * Turns <NOUAC> link items into hidden task-scheduler task blocks, then rewrites those links so
 * they start the intermediary program, which asks the named task to run the real target.
 * MakeNoUacTasks runs first. It groups matching links into shared tasks, appends a "CREATE" block
 * to the run's task items for each group, and returns NoUacTask records that hold the block's
 * index and the link indexes. Those blocks must be processed before RedirectNoUacLinks, which
 * reads each block's Done flag, extracts the intermediary and rewrites only the links whose task
 * was made. The stored indexes point into Setup's link and task vectors, so those vectors must not
 * be reordered or shrunk in between.
 */
#include "shortcuts/no_uac.h"

#include <algorithm>

#include "foundation/text.h"
#include "log/install_log.h"
#include "run/setup.h"
#include "shortcuts/links.h"
#include "tasks/task_phases.h"

namespace shortcuts {

using foundation::EqualsNoCase;
using foundation::Trim;
using logging::Blank;
using logging::Step;
using run::Setup;

namespace {

// Two links share one task only when name, target, arguments, icon file, icon index and window
// state all match, ignoring case. Any other field of a link item is not compared, so links that
// differ only there share a task.
bool SameLink(const definition::LinkItem& a, const definition::LinkItem& b) {
    return EqualsNoCase(a.Name, b.Name) && EqualsNoCase(a.Target, b.Target) && EqualsNoCase(a.Arguments, b.Arguments) &&
           EqualsNoCase(a.IconFile, b.IconFile) && EqualsNoCase(a.IconIndex, b.IconIndex) &&
           EqualsNoCase(a.WindowState, b.WindowState);
}

// The placeholder is matched after trimming and ignoring case, so " <uninstallprogram> " also
// counts.
bool ForUninstaller(const definition::LinkItem& link) { return EqualsNoCase(Trim(link.Target), kUninstallProgram); }

std::wstring IntermediaryPath(const Setup& setup) { return setup.Run.ProgramFolder + L"\\" + kIntermediaryName; }

// Names are compared trimmed and ignoring case, and only against tasks made earlier in this call.
// A clash takes the first free suffix from 2 upward: if "App" and "App - 2" are taken, the result
// is "App - 3".
std::wstring UniqueTaskName(const std::vector<NoUacTask>& added, const std::wstring& name) {
    auto taken = [&](const std::wstring& candidate) {
        return std::any_of(added.begin(), added.end(),
                           [&](const NoUacTask& task) { return EqualsNoCase(Trim(task.TaskName), Trim(candidate)); });
    };
    if (!taken(name)) return name;
    for (int n = 2;; ++n)
        if (!taken(name + L" - " + std::to_wstring(n))) return name + L" - " + std::to_wstring(n);
}

}  // namespace

bool HoldsCommandInterpreterCharacters(const std::wstring& text) {
    // The characters checked are double quote, percent, ampersand, pipe, both angle brackets,
    // caret and parentheses.
    return text.find_first_of(L"\"%&|<>^()") != std::wstring::npos;
}

std::wstring IntermediaryLinkArguments(const std::wstring& taskName, const std::wstring& product,
                                       const std::wstring& target, const std::wstring& arguments) {
    // The target is not quoted. For task "Edit", product "Acme", target "C:\P\a.exe" and arguments
    // "-x", this gives "/R:Edit,\Acme /A:C:\P\a.exe -x". Empty arguments add no trailing space.
    return L"/R:" + taskName + L",\\" + product + L" /A:" + target + (arguments.empty() ? L"" : L" " + arguments);
}

std::wstring IntermediaryUninstallArguments(const std::wstring& taskName, const std::wstring& product,
                                            const std::wstring& definitionNumber) {
    // For task "Edit", product "Acme" and definition number "3", this gives "/U:Edit,\Acme /Z:3".
    return L"/U:" + taskName + L",\\" + product + L" /Z:" + definitionNumber;
}

bool ExtractIntermediary(Setup& setup) {
    auto& files = setup.Files;
    const std::wstring path = IntermediaryPath(setup);
    // An older copy is set to normal attributes and then deleted, so a read-only file does not
    // block the write. Failures of both calls are ignored because the existence check further down
    // decides the result.
    if (files.FileExists(path)) {
        (void)files.SetAttr(path, platform::attr::Normal);
        (void)files.UniRemoveFile(path);
    }
    Step(setup, L"Extract the KWBIntermediary program to the program folder");
    // The program bytes come from the setup's own resource with this type and id. A missing or
    // empty resource writes nothing, and the check below then fails unless an older copy survived
    // the removal above.
    auto bytes = setup.Platform.resources->ReadOwnNamed(kIntermediaryResourceType,
                                                        static_cast<std::uint16_t>(kIntermediaryResourceId));
    if (bytes && !bytes->empty()) {
        foundation::NumberedFile output(files);
        const int number = output.Number();
        // The chain short-circuits, so a file number of 0 skips opening, writing and flushing.
        // Close runs on every path.
        const bool written =
            number != 0 && files.OpenForBinaryOutput(path, number) &&
            files.WriteBytes(number, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) &&
            files.Flush(number);
        output.Close();
        // A partly written program would be started by every redirected shortcut.
        if (!written) (void)files.UniRemoveFile(path);
    }
    // Success is judged by the file being present, not by the write result.
    if (!files.FileExists(path)) {
        Step(setup,
             L"ERROR: Extracting KWBIntermediary program to program folder. Any <NOUAC> Links/Shortcuts will NOT "
             L"point to task scheduler items.");
        return false;
    }
    Step(setup, L"Success extracting KWBIntermediary program to program folder");
    auto& removed = setup.Items.UninstallRemoveLines;
    // The path is added to the uninstaller's removal list only once, however often extraction
    // succeeds.
    if (std::find(removed.begin(), removed.end(), path) == removed.end()) removed.push_back(path);
    return true;
}

std::vector<NoUacTask> MakeNoUacTasks(Setup& setup) {
    const auto& run = setup.Run;
    const auto& settings = setup.Settings;
    std::vector<NoUacTask> added;
    auto& links = setup.Items.Links;
    // No tasks are made when the Windows major version is 5 or below, when the run is not
    // administrator, or when there are no links. An empty result makes RedirectNoUacLinks do
    // nothing, so every link stays as written.
    if (run.WindowsMajor <= 5 || !run.IsAdmin || links.empty()) return added;
    if (std::none_of(links.begin(), links.end(), [](const auto& link) { return link.NoUac; })) return added;
    // In impersonation mode, tasks are made only when LinkUacAdmin is set.
    if (run.ImpersonationMode && !settings.LinkUacAdmin) return added;
    if (!tasks::IsTaskSchedulerAvailable(setup)) return added;

    for (size_t i = 0; i < links.size(); ++i) {
        const auto& link = links[i];
        if (!link.NoUac) continue;
        // A link joins the first earlier task whose first link matches it and whose LinkRefs are
        // still below kMaxLinksPerTask; otherwise it starts a new task. For example, three
        // matching links at indexes 0, 1 and 2 give one task with LinkRefs {0, 1, 2}.
        auto shared = std::find_if(added.begin(), added.end(), [&](const NoUacTask& task) {
            return task.LinkRefs.size() < kMaxLinksPerTask && SameLink(links[task.LinkRefs.front()], link);
        });
        if (shared != added.end()) {
            shared->LinkRefs.push_back(i);
            continue;
        }
        // The uninstaller placeholder resolves to the installed uninstaller, with the uninstall
        // definition path as its arguments. RedirectNoUacLinks repeats the same resolution when it
        // rewrites the link.
        const bool uninstaller = ForUninstaller(link);
        const std::wstring target = uninstaller ? run.InstalledUninstallerPath : link.Target;
        const std::wstring arguments = uninstaller ? run.UninstallDefinitionPath : link.Arguments;
        const std::wstring targetFolder = foundation::WithoutTrailingBackslash(foundation::FolderOf(target));

        // A task that runs with the highest privileges must not start a program a standard user can replace.
        const auto writable = setup.Platform.security->UserCanWriteFolder(
            run.ImpersonationMode ? setup.Privilege.UserToken.Get() : nullptr, targetFolder);
        if (!writable.has_value() || *writable) {
            Step(setup, L"Warning: The <NOUAC> link " + link.Name + L" stays an ordinary link: its program's folder " +
                            targetFolder +
                            (writable.has_value() ? L" can be changed by the logged-on user, so no task running with "
                                                    L"the highest privileges is made for it."
                                                  : L" could not be checked for write access by the logged-on user, "
                                                    L"so no task running with the highest privileges is made for it."));
            continue;
        }

        // Method 1 runs the target directly, method 2 runs it through "cmd.exe /c start", and any
        // other value runs it through the intermediary with "/FTS:". Method 2 falls back to the
        // intermediary when the target or arguments contain characters the interpreter would act
        // on, because the start line passes the arguments as they are.
        std::int16_t method = settings.LinkUacMethod;
        if (method == 2 &&
            (HoldsCommandInterpreterCharacters(target) || HoldsCommandInterpreterCharacters(arguments))) {
            Step(setup, L"Warning: The <NOUAC> link " + link.Name +
                            L" holds characters the command interpreter would act on, so its task starts it through "
                            L"KWBIntermediary.exe instead (LINKUACMETHOD:0).");
            method = 0;
        }
        std::wstring program, programArguments, workingFolder;
        switch (method) {
            case 1:
                program = target;
                programArguments = arguments;
                break;
            case 2:
                program = run.SystemFolder + L"\\cmd.exe";
                programArguments =
                    L"/c start \"\" /I /B \"" + target + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
                workingFolder = targetFolder;
                break;
            default:
                program = IntermediaryPath(setup);
                programArguments = L"/FTS:\"" + target + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
                workingFolder = targetFolder;
                break;
        }
        NoUacTask task;
        task.TaskName = UniqueTaskName(added, link.Name);
        task.LinkRefs.push_back(i);
        definition::TaskItem block;
        block.Name = L"CREATE";
        block.AppliesTo = 0;
        if (settings.LinkUacAdmin && run.ImpersonationMode) block.NonAdminWhere = 1;
        const std::wstring product = settings.Name;
        // The block's text is CRLF-separated key:value lines. They place the task in a folder
        // named after the product and set a zero execution time limit (PT0S), a single instance,
        // an interactive-token logon, hidden and elevated. The working directory line is empty for
        // method 1.
        block.TaskText = L"TaskName:" + task.TaskName + L"\r\n" + L"TaskDesc:Helper task used to start " + link.Name +
                         L".  It is only run on demand and is required for proper operation - do not delete.\r\n" +
                         L"TaskFolder:\\" + product + L"\r\n" + L"TaskAuthor:" + product + L" Setup\r\n" +
                         L"ActionEXE:" + program + L"\r\n" + L"ActionEXEArgs:" + programArguments + L"\r\n" +
                         L"ActionEXEWorkingDirectory:" + workingFolder + L"\r\n" + L"ExecutionTimeLimit:PT0S\r\n" +
                         L"MultipleInstances:0\r\n" + L"LogonType:TASK_LOGON_INTERACTIVE_TOKEN\r\n" +
                         L"Hidden:True\r\n" + L"RunElevated:True\r\n" + L"NoBatteryStart:False\r\n";
        // TaskIndex is read before the push, so it equals the new block's position in Items.Tasks.
        // RedirectNoUacLinks later uses it to read the block's Done flag.
        task.TaskIndex = setup.Items.Tasks.size();
        setup.Items.Tasks.push_back(std::move(block));
        added.push_back(std::move(task));
    }
    return added;
}

void RedirectNoUacLinks(Setup& setup, const std::vector<NoUacTask>& added) {
    if (added.empty()) return;
    const auto& run = setup.Run;
    Step(setup, L"BEGIN modifying <NOUAC> links to point to KWBIntermediary.exe (to run created tasks)");
    // If the intermediary cannot be present, no link is changed, including links whose task was
    // created.
    if (!ExtractIntermediary(setup)) return;
    auto& links = setup.Items.Links;
    for (const auto& task : added) {
        // A task block that is not Done leaves every link it serves with its original target.
        if (!setup.Items.Tasks[task.TaskIndex].Done) {
            Step(setup, L"Warning: Because a successful task scheduler task could not be created for " +
                            links[task.LinkRefs.front()].Name +
                            L", the link/shortcut created will be the original one specified (i.e. the <NOUAC> tag "
                            L"has no effect).");
            continue;
        }
        for (size_t ref : task.LinkRefs) {
            auto& link = links[ref];
            const bool uninstaller = ForUninstaller(link);
            if (uninstaller) {
                link.Target = run.InstalledUninstallerPath;
                link.Arguments = run.UninstallDefinitionPath;
            }
            // Icons are settled before the target is replaced, so the shortcut does not take the
            // intermediary's icon. An empty icon file takes the program's own icon at index 0.
            if (EqualsNoCase(Trim(link.IconFile), kUninstallProgram)) {
                link.IconFile = run.InstalledUninstallerPath;
                link.IconIndex = L"0";
            } else if (link.IconFile.empty()) {
                link.IconFile = link.Target;  // the shortcut keeps the program's icon
                link.IconIndex = L"0";
            }
            // Arguments that are exactly "$(ARG0)", after trimming and in any case, are dropped
            // rather than forwarded to the intermediary.
            const std::wstring arguments = EqualsNoCase(Trim(link.Arguments), L"$(ARG0)") ? L"" : link.Arguments;
            const std::wstring target = link.Target;
            // The real target survives only inside the intermediary's arguments. The uninstaller's
            // link passes the definition number instead of the target.
            link.Target = IntermediaryPath(setup);
            link.Arguments =
                uninstaller
                    ? IntermediaryUninstallArguments(task.TaskName, setup.Settings.Name, run.UninstallDefinitionNumber)
                    : IntermediaryLinkArguments(task.TaskName, setup.Settings.Name, target, arguments);
        }
    }
    Step(setup, L"END modifying <NOUAC> links to point to KWBIntermediary.exe (to run created tasks)");
    Blank(setup);
}

}  // namespace shortcuts
