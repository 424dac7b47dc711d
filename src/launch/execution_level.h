// The execution level another program asks Windows for in its manifest, so that the program the install
// opens at its end can be started elevated when it needs that.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace launch {

// The program part of the text naming the program to open: the text up to and including the first ".EXE",
// ".COM", ".BAT" or ".PIF" (any case) that a blank, a double quote or the end follows, without a leading
// double quote. An extension inside a folder name ("C:\Tools\app.company\x.exe") does not end the path.
// Empty when the text names no such program.
std::wstring OpenProgramPath(const std::wstring& openProgramText);

// The level the program's manifest requests: "asInvoker", "highestAvailable" or "requireAdministrator",
// from the manifest file beside it (program path + ".manifest"), else from the manifest resource built
// into it, which is read as data and never loaded as code. Empty when neither names one; errors are ignored.
std::wstring ReadExecutionLevel(run::Setup& setup, const std::wstring& programPath);

}  // namespace launch
