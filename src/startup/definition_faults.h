// How the start-up stages report what the definition reader returns: its notices, then its fault, which ends
// the run with exit code 2.
#pragma once

#include <string>
#include <vector>

#include "definition/definition_error.h"
#include "definition/key_reader.h"

namespace run {
struct Setup;
}

namespace startup {

// Shows the fault in its box (very silent runs: the install log and, unless the fault says not to, the
// return-error file) and ends the run with exit code 2.
[[noreturn]] void EndForDefinitionFault(run::Setup& setup, const definition::DefinitionFault& fault);

// Shows the pass's notices in order, then ends the run on its fault, if it has one.
void ReportPass(run::Setup& setup, const definition::PassReport& report);

// Runs one key pass and reports it.
void RunKeyPassOrEnd(run::Setup& setup, std::vector<std::wstring>& lines, definition::KeyPass pass,
                     const definition::KeyPassOptions& options = {});

}  // namespace startup
