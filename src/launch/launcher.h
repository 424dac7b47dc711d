// The one launcher for every program the engine starts: by the shell (with or without elevation), by direct
// process creation, or as a whole command line; with waiting on the process, a time limit and the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "launch/split_command.h"
#include "platform/processes.h"

namespace run {
struct Setup;
}

namespace launch {

enum class StartMethod : std::int16_t {
    ShellWithHandle = 1,  // the shell's execution with the process handle ("open", or "runas" to elevate)
    Shell = 2,            // the shell's plain "Open", never waited for
    Direct = 3,           // direct process creation
    CommandLine = 4,      // a whole command line, for programs only, waited for and never elevated
};

// ShowMode that picks the window by what is started: hidden for console programs, normal otherwise.
inline constexpr std::int16_t kAutomaticShow = 999;

struct LaunchRequest {
    std::wstring Command;        // program or document, with arguments when Arguments is empty
    std::wstring Arguments;      // empty: those split off the command
    std::wstring WorkingFolder;  // empty: the program's folder
    bool Wait = false;
    std::int16_t ShowMode = platform::show::Normal;
    bool Elevate = false;
    StartMethod Method = StartMethod::ShellWithHandle;
    void* OwnerWindow = nullptr;
    std::int32_t TimeoutSeconds = 0;  // above 0: a time limit
    bool AdvanceProgress = false;     // advance the wizard's bar once about 3 seconds into the wait
    bool KillOnTimeout = false;       // end what this start began when the limit ends the wait
    std::wstring CheckFile;           // consulted when the limit is reached
    std::int16_t CaptureMode = 0;     // 1: direct creation, waited for; 2: search CheckFile for FindText
    std::wstring FindText;
};

struct LaunchResult {
    bool Succeeded = false;  // started and, when waited for, ended within the limit
    std::uint32_t ExitCode = 0;
    bool TimedOut = false;
    bool FoundText = false;
};

inline constexpr std::uint32_t kExitRestartNeeded = 3010;

LaunchResult RunProgram(run::Setup& setup, const LaunchRequest& request);

// Starts a whole command line (the program part quoted where it names a file with blanks) and waits for it,
// with the time limit and check file of RunProgram. True when it was started and did not run into the limit.
bool ShellAndWait(run::Setup& setup, const std::wstring& commandLine, int showMode, std::int32_t timeoutSeconds,
                  bool advanceProgress, bool killOnTimeout, const std::wstring& checkFile);

// A console or MS-DOS program, by the shell's executable type.
bool IsConsoleProgram(run::Setup& setup, const std::wstring& path);
// The text names a program: it holds ".EXE", ".COM", ".BAT" or ".PIF" (any case).
bool IsProgramText(const std::wstring& text);
// A command line whose program part is quoted, as Windows parses it.
std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments);

struct PreparedCommand {
    std::wstring Command;  // made absolute against the base folder
    SplitCommandResult Split;
};
// Makes a relative command absolute against the base folder and the program's folder the current folder.
PreparedCommand PrepareRunCommand(run::Setup& setup, const std::wstring& command, const std::wstring& baseFolder);
void RestoreCurrentFolder(run::Setup& setup, const std::wstring& baseFolder);

// Waiting for a started process, shared by every start that waits.
struct WaitLimits {
    std::int32_t TimeoutSeconds = 0;
    bool AdvanceProgress = false;
    std::wstring CheckFile;
    std::int16_t CaptureMode = 0;
    std::wstring FindText;
};
enum class WaitEnd { Ended, LimitReached, Failed };
// Waits on the process handle in short steps while window messages run (never by polling the exit code,
// which a program may return as 259 itself).
WaitEnd WaitForProcess(run::Setup& setup, platform::ProcessHandle process, const WaitLimits& limits,
                       bool* foundText = nullptr);
// Ends a process this run started, and the processes it started in turn; nothing else of the same name.
void EndStartedProcess(run::Setup& setup, platform::ProcessHandle process);

}  // namespace launch
