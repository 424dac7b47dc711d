// A fault in the setup definition, as the reader meets it: the text to show and how to show it. The reader
// stops at its first fault and returns it; the start-up stage that ran it shows it and ends the run (exit
// code 2).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace definition {

enum class ErrorBox {
    Engine,          // the engine's own message box
    SystemError,     // the system message box captioned "Error"
    SystemAppTitle,  // the system message box captioned with the application title
};

// Whether a very silent run records the fault in the return-error file.
enum class ReturnFile { Write, None };

struct DefinitionFault {
    std::wstring Message;
    ErrorBox Box = ErrorBox::Engine;
    ReturnFile File = ReturnFile::Write;

    bool operator==(const DefinitionFault&) const = default;
};

// What one step of the reader returns: nothing when its lines were read, else the fault that stopped it.
using Fault = std::optional<DefinitionFault>;

// What a whole pass returns: the notices met on the way (texts shown, in order, before anything else; the
// reading went on after each) and the fault that stopped it, if any.
struct PassReport {
    std::vector<std::wstring> Notices;
    Fault Stopped;
};

inline constexpr const wchar_t* kMissingValues =
    L"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

inline DefinitionFault MissingValues() { return {kMissingValues}; }

}  // namespace definition
