/*
 * Turns the intermediary's command line into a Call and carries it out only through the scheduler
 * and callbacks held in System. ParseArguments splits the task text with SplitTask and the target
 * with SplitTarget, and marks anything it does not recognise as Invalid. Run tries the named
 * scheduled task first. Only when that cannot run does it start the target, or the uninstaller
 * named by a KWBun definition file, directly, and it writes a Note line about that fallback.
 */
#include "intermediary_core.h"

#include "foundation/text.h"
#include "tasks/task_operations.h"

namespace intermediary {

using foundation::FindNoCase;
using foundation::StartsWithNoCase;
using foundation::Trim;

namespace {

// Splits at the first ",\" and the folder keeps its leading backslash, so "Update,\Vendor" gives
// "Update" and "\Vendor". Without that marker the whole text is the name and the folder is the
// root "\".
void SplitTask(const std::wstring& text, std::wstring& name, std::wstring& folder) {
    const size_t comma = text.find(L",\\");
    if (comma == std::wstring::npos) {
        name = Trim(text);
        folder = L"\\";
        return;
    }
    name = Trim(text.substr(0, comma));
    folder = Trim(text.substr(comma + 1));
}

bool RunNamedTask(const System& system, const std::wstring& name, const std::wstring& folder) {
    // Without a scheduler the task counts as not run, so Run falls back to starting the program
    // directly.
    if (!system.Scheduler) return false;
    tasks::RunRecord run;
    run.TaskName = name;
    run.TaskFolder = folder;
    return tasks::RunTask(*system.Scheduler, run, 0);
}

std::wstring DefinitionPath(const System& system, const std::wstring& number) {
    // An empty or "0" number names the default file: "" or "0" gives KWBun.dat, "3" gives
    // KWBun3.dat, always inside OwnFolder.
    const std::wstring name = number.empty() || number == L"0" ? L"KWBun.dat" : L"KWBun" + number + L".dat";
    return system.OwnFolder + L"\\" + name;
}

}  // namespace

void SplitTarget(const std::wstring& text, const std::function<bool(const std::wstring&)>& fileExists,
                 std::wstring& program, std::wstring& arguments) {
    const std::wstring trimmed = Trim(text);
    // A quoted program runs to the next quote and the arguments are the trimmed rest. With no
    // closing quote, all of the rest is the program and there are no arguments.
    if (!trimmed.empty() && trimmed.front() == L'"') {
        const size_t close = trimmed.find(L'"', 1);
        program = trimmed.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        arguments = close == std::wstring::npos ? L"" : Trim(trimmed.substr(close + 1));
        return;
    }
    // Blanks are tried from left to right. "C:\Program Files\App\a.exe -x" first checks
    // "C:\Program", then "C:\Program Files\App\a.exe", and stops at the first prefix that exists.
    for (size_t blank = trimmed.find(L' '); blank != std::wstring::npos; blank = trimmed.find(L' ', blank + 1)) {
        if (!fileExists(trimmed.substr(0, blank))) continue;
        program = trimmed.substr(0, blank);
        arguments = Trim(trimmed.substr(blank + 1));
        return;
    }
    program = trimmed;
    arguments.clear();
}

Call ParseArguments(const std::wstring& arguments, const std::function<bool(const std::wstring&)>& fileExists) {
    Call call;
    const std::wstring text = Trim(arguments);
    if (StartsWithNoCase(text, L"/FTS:")) {
        call.What = Call::Kind::StartTarget;
        SplitTarget(text.substr(5), fileExists, call.Program, call.Arguments);
        if (call.Program.empty()) call.What = Call::Kind::Invalid;
        return call;
    }
    const bool link = StartsWithNoCase(text, L"/R:");
    const bool uninstall = StartsWithNoCase(text, L"/U:");
    if (!link && !uninstall) return call;
    // Both markers are four characters with their leading blank, so the target or number starts at
    // second + 4. The task text is what lies between the 3-character prefix and the marker.
    const size_t second = FindNoCase(text, link ? L" /A:" : L" /Z:");
    if (second == std::wstring::npos) return call;
    SplitTask(text.substr(3, second - 3), call.TaskName, call.TaskFolder);
    if (call.TaskName.empty()) return call;
    if (link) {
        call.What = Call::Kind::RunTask;
        SplitTarget(text.substr(second + 4), fileExists, call.Program, call.Arguments);
    } else {
        call.What = Call::Kind::RunUninstallTask;
        call.DefinitionNumber = Trim(text.substr(second + 4));
    }
    return call;
}

Exit Run(const std::wstring& arguments, const System& system) {
    const Call call = ParseArguments(arguments, system.FileExists);
    auto note = [&](const std::wstring& line) {
        if (system.Note) system.Note(line);
    };
    switch (call.What) {
        case Call::Kind::Invalid: note(L"Arguments not understood: " + arguments); return Exit::BadArguments;
        case Call::Kind::StartTarget:
            return system.Start(call.Program, call.Arguments) ? Exit::Done : Exit::NothingStarted;
        case Call::Kind::RunTask:
            if (RunNamedTask(system, call.TaskName, call.TaskFolder)) return Exit::Done;
            note(L"The task " + call.TaskFolder + L"\\" + call.TaskName + L" could not be run; starting " +
                 call.Program + L" directly");
            return !call.Program.empty() && system.Start(call.Program, call.Arguments) ? Exit::Done
                                                                                       : Exit::NothingStarted;
        case Call::Kind::RunUninstallTask: {
            if (RunNamedTask(system, call.TaskName, call.TaskFolder)) return Exit::Done;
            const std::wstring definition = DefinitionPath(system, call.DefinitionNumber);
            // Without UninstallerOf, or when the definition cannot be read, the uninstaller is
            // empty and nothing is started. Otherwise the uninstaller gets the definition path as
            // its argument.
            const std::wstring uninstaller = system.UninstallerOf ? system.UninstallerOf(definition) : L"";
            note(L"The task " + call.TaskFolder + L"\\" + call.TaskName +
                 L" could not be run; starting the uninstaller " + uninstaller + L" directly");
            return !uninstaller.empty() && system.Start(uninstaller, definition) ? Exit::Done : Exit::NothingStarted;
        }
    }
    return Exit::BadArguments;
}

}  // namespace intermediary
