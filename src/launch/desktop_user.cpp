/*
 * Starts programs as the desktop's ordinary user from an engine that runs elevated or as another
 * account. CommandLineForUser first turns a command into a line and a hide flag. RunAsDesktopUser
 * then borrows the token of a medium-integrity process among the desktop candidates, while
 * RunWithUserToken uses the kept user token and can wait for the exit code. Both create the
 * process inside a redirection scope, and an empty line makes either return false.
 */
#include "launch/desktop_user.h"

#include "foundation/text.h"
#include "launch/launcher.h"
#include "launch/split_command.h"
#include "launch/user_token.h"
#include "privilege/privilege.h"
#include "run/setup.h"

namespace launch {

using platform::kOk;
using platform::SessionProcess;
using run::Setup;

namespace {

// The medium mandatory integrity level, 0x2000.
constexpr std::uint32_t kMediumIntegrity = 8192;

bool CmdWouldInterpret(const std::wstring& command) {
    return command.find_first_of(L"\"%&|<>^()") != std::wstring::npos;
}

// When the command's program part names an existing file, it is re-quoted with its arguments;
// otherwise the command passes through unchanged.
std::wstring ProgramCommandLine(Setup& setup, const std::wstring& command) {
    const SplitCommandResult split = SplitCommand(command);
    // Windows parses the line itself: a path with blanks is quoted so no shorter prefix is tried first.
    if (!split.ProgramPath.empty() && setup.Files.FileExists(split.ProgramPath))
        return QuotedCommandLine(split.ProgramPath, split.Args);
    return command;
}

}  // namespace

std::wstring CommandLineForUser(Setup& setup, const std::wstring& command, bool& hide) {
    if (IsProgramText(command)) {
        hide = false;
        return ProgramCommandLine(setup, command);
    }
    // Text without interpreter characters runs through cmd.exe /C in quotes, with its window
    // hidden.
    if (!CmdWouldInterpret(command)) {
        hide = true;
        return setup.Run.SystemFolder + L"\\cmd.exe /C \"" + command + L"\"";
    }
    hide = false;
    // A quote around the whole document is the one quote a path can hold.
    std::wstring document = foundation::Trim(command);
    if (document.size() >= 2 && document.front() == L'"' && document.back() == L'"')
        document = document.substr(1, document.size() - 2);
    // A quote left inside gives an empty line, which both starting functions refuse.
    if (document.find(L'"') != std::wstring::npos) return {};
    return setup.Run.WindowsFolder + L"\\explorer.exe \"" + document + L"\"";
}

bool RunAsDesktopUser(Setup& setup, const std::wstring& commandLine, bool hide) {
    if (commandLine.empty()) return false;
    auto& security = *setup.Platform.security;
    auto& processes = *setup.Platform.processes;
    const auto candidates = DesktopCandidates(setup, [&](const SessionProcess& process) {
        std::uint32_t level = 0;
        return security.ProcessIntegrity(process.Id, level) == kOk && level == kMediumIntegrity;
    });
    const std::wstring folder = SplitCommand(commandLine).Folder;
    // Candidates are tried in order until one start succeeds; a token that cannot be taken or a
    // failed creation moves on to the next.
    for (const SessionProcess& candidate : candidates) {
        platform::TokenHandle raw = nullptr;
        if (security.TakeProcessToken(candidate.Id, raw) != kOk || !raw) continue;
        platform::OwnedToken token(security, raw);
        platform::ProcessHandle started = nullptr;
        privilege::RedirectionOnScope redirectionOn(setup);
        if (processes.CreateWithToken(raw, commandLine, folder, hide, started) != kOk) continue;
        platform::OwnedProcess process(processes, started);
        return true;
    }
    return false;
}

bool RunWithUserToken(Setup& setup, const std::wstring& commandLine, const std::wstring& workingFolder, bool hide,
                      bool wait, std::uint32_t* exitCode) {
    const platform::TokenHandle token = setup.Privilege.UserToken.Get();
    if (!token || commandLine.empty()) return false;
    auto& processes = *setup.Platform.processes;
    const std::wstring folder = workingFolder.empty() ? SplitCommand(commandLine).Folder : workingFolder;
    platform::ProcessHandle raw = nullptr;
    platform::Status created = 0;
    {
        privilege::RedirectionOnScope redirectionOn(setup);
        created = processes.CreateWithToken(token, commandLine, folder, hide, raw);
    }
    if (created != kOk) return false;
    platform::OwnedProcess process(processes, raw);
    // The exit code is read only when the wait reports the end and a pointer was given; the result
    // stays true whatever the wait gives.
    if (wait && raw && WaitForProcess(setup, raw, {}) == WaitEnd::Ended && exitCode) {
        std::uint32_t code = 0;
        if (processes.ExitCode(raw, code) == kOk) *exitCode = code;
    }
    return true;
}

}  // namespace launch
