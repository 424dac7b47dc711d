// Processes group: the engine's own command line and programs started without waiting.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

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
};

Processes& RealProcesses();

}  // namespace platform
