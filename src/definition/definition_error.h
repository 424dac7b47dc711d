// A fault in the setup definition ends the run with exit code 2 and the fault's own message.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace definition {

enum class ErrorBox {
    Engine,          // the engine's own message box
    SystemError,     // the system message box captioned "Error"
    SystemAppTitle,  // the system message box captioned with the application title
};

// Whether a very silent run records the fault in the return-error file.
enum class ReturnFile { Write, None };

// Shows the message (very silent runs: the install log and, unless told not to, the return-error file instead)
// and ends the run.
[[noreturn]] void FailDefinition(run::Setup& setup, const std::wstring& message, ErrorBox box = ErrorBox::Engine,
                                 ReturnFile returnFile = ReturnFile::Write);

inline constexpr const wchar_t* kMissingValues =
    L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

}  // namespace definition
