// Processes group: the engine's own command line and programs started without waiting.
#pragma once

#include <string>

#include "status.h"

namespace platform {

class Processes {
public:
    virtual ~Processes() = default;
    virtual std::wstring CommandLine();
    // The value of one of this process's environment variables; empty when it is not set.
    virtual std::wstring EnvironmentValue(const std::wstring& name);
    // Starts program with the given argument text in a normal window and does not wait.
    virtual Status StartDetached(const std::wstring& program, const std::wstring& arguments);
};

Processes& RealProcesses();

}  // namespace platform
