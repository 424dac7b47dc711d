// Starting programs as the desktop's ordinary user while the engine runs elevated or as another account.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace launch {

// Starts the command line with the token of a medium-integrity process of the active console session
// (Explorer first); never waits. True when a start succeeded.
bool RunAsDesktopUser(run::Setup& setup, const std::wstring& commandLine, bool hide);

// Starts the command line with the logged-on user's kept token; an empty working folder means the program's
// folder. With wait, waits for it to end and, when asked, gives its exit code. True when the process was
// created.
bool RunWithUserToken(run::Setup& setup, const std::wstring& commandLine, const std::wstring& workingFolder, bool hide,
                      bool wait, std::uint32_t* exitCode = nullptr);

// The command line that starts a command as the user: a program with its path quoted when it names a file,
// a document or web address through the command interpreter ("cmd.exe /C"), hidden. A command holding
// characters the interpreter would act on (quote, %, &, |, <, >, ^, parentheses) is never handed to it:
// it is opened through Explorer instead. hide tells whether the start should hide its window.
std::wstring CommandLineForUser(run::Setup& setup, const std::wstring& command, bool& hide);

}  // namespace launch
