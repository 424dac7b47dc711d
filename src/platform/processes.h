// Processes group: the engine's own command line, starting programs, waiting for them, and the list of
// running processes with their termination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/status.h"

namespace platform {

using ProcessHandle = void*;  // a system process handle; nullptr when none

enum class WaitOutcome { Ended, TimedOut, Failed };

// One entry of the system's process list.
struct RunningProcess {
    std::uint32_t Id = 0;
    std::uint32_t ParentId = 0;
    std::wstring Name;               // the executable's file name as the list gives it
    std::wstring Path;               // full image path; empty when the process could not be opened
    std::uint64_t CreationTime = 0;  // the system's creation time; 0 when unknown
};

// Window show commands the engine asks for by name.
namespace show {
inline constexpr int Hide = 0;
inline constexpr int Normal = 1;
inline constexpr int Minimized = 2;
}  // namespace show

class Processes {
public:
    virtual ~Processes() = default;
    virtual std::wstring CommandLine();
    // The value of one of this process's environment variables; empty when it is not set.
    virtual std::wstring EnvironmentValue(const std::wstring& name);
    // Starts program with the given argument text in a normal window and does not wait.
    virtual Status StartDetached(const std::wstring& program, const std::wstring& arguments);
    // Starts program with the argument text in a hidden window and waits for it to end; exitCode gets its
    // exit code. The status is that of the start.
    virtual Status RunHiddenAndWait(const std::wstring& program, const std::wstring& arguments,
                                    std::uint32_t& exitCode);

    // A library's exported entry point (no arguments, an HRESULT back), run on a thread of its own.
    struct EntryPointRun {
        enum class Outcome { Finished, NotLoaded, NoEntryPoint, NoThread, TimedOut };
        Outcome Result = Outcome::NotLoaded;
        std::int32_t ReturnValue = 0;  // the entry point's result when it finished
        Status Error = kOk;
    };
    // Loads the library into this process, runs the entry point and waits at most timeoutMs. A run that does
    // not end in time is left alone, and so is its library (unloading it under a running thread would crash).
    virtual EntryPointRun RunLibraryEntryPoint(const std::wstring& library, const char* entryPoint,
                                               std::uint32_t timeoutMs);

    // Starting programs. Each start hands back the new process's handle (nullptr when the system started
    // none, as when the shell gives a document to a program that already runs); it is closed by CloseProcess.
    // Creates a process from a whole command line, which the system parses (quote the program part); an empty
    // folder keeps the engine's current folder.
    virtual Status CreateFromCommandLine(const std::wstring& commandLine, const std::wstring& folder, int showCommand,
                                         ProcessHandle& process);
    // The same with another account's primary token (the desktop user's).
    virtual Status CreateWithToken(void* token, const std::wstring& commandLine, const std::wstring& folder, bool hide,
                                   ProcessHandle& process);
    // The shell's execution with a verb ("open", "runas") and the process handle when there is one.
    virtual Status ShellExecuteWithHandle(const std::wstring& verb, const std::wstring& file,
                                          const std::wstring& parameters, const std::wstring& folder, int showCommand,
                                          void* ownerWindow, ProcessHandle& process);
    // The shell's plain "Open", without a handle.
    virtual Status ShellOpen(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder,
                             int showCommand);
    virtual WaitOutcome Wait(ProcessHandle process, std::uint32_t milliseconds);
    virtual Status ExitCode(ProcessHandle process, std::uint32_t& code);
    virtual std::uint32_t IdOf(ProcessHandle process);
    virtual Status Terminate(ProcessHandle process, std::uint32_t exitCode);
    virtual void CloseProcess(ProcessHandle process);
    // The shell's executable type of a file (SHGFI_EXETYPE): 0 when it is not a program.
    virtual std::uint32_t ExecutableType(const std::wstring& path);
    // Milliseconds since the system started; time limits are measured with it.
    virtual std::uint64_t Ticks();
    // Sleeps the calling thread.
    virtual void Pause(std::uint32_t milliseconds);
    // A named mutex of that name exists now (another program holds it open).
    virtual bool MutexExists(const std::wstring& name);

    // The running processes in the system's order. With paths, every process is opened for its image path
    // and creation time (left empty and 0 when it cannot be opened).
    virtual Status List(bool withPaths, std::vector<RunningProcess>& processes);
    // Opens a process to end it; the same handle tells what it is, so the check and the termination meet
    // the same process even when its id is reused in between.
    virtual Status OpenForTermination(std::uint32_t processId, ProcessHandle& process);
    virtual Status Identity(ProcessHandle process, std::wstring& imagePath, std::uint64_t& creationTime);
};

using OwnedProcess = OwnedBy<Processes, ProcessHandle, &Processes::CloseProcess>;

Processes& RealProcesses();

}  // namespace platform
