// The one way out of the engine, and the files it leaves for the program that started it.
#pragma once

#include <cstdint>
#include <string>

namespace run {

struct Setup;

// Removes the companion files, closes every file, opens the kept log when asked, and ends the run by
// throwing SetupEnded with the run's exit code. Never returns.
[[noreturn]] void EndSetup(Setup& setup);
[[noreturn]] void EndSetup(Setup& setup, std::uint32_t exitCode);

// Thrown by a step that has already reported its own failure (log, message or return-error file) and
// cannot return it through its callers; the stage running the step ends the run with ExitCode. Like
// SetupEnded it is no std::exception, so the stages' handlers for unexpected errors let it pass.
struct StepAborted {
    std::uint32_t ExitCode;
};

// Removes the companion files the engine puts in the temporary folders (animation, update module, staged
// uninstaller, permissions tool).
void RemoveSharedCompanions(Setup& setup);
// The staged uninstaller is this prefix and the uninstaller's file name, in the temporary folder.
inline constexpr const wchar_t* kStagedUninstallerPrefix = L"S-";

// "kwbreturnerror.dat" in the temporary folder: reason, language name, an empty line, the shown text.
void WriteReturnErrorFile(Setup& setup, const std::wstring& reason, const std::wstring& shownText);

inline constexpr const wchar_t* kReturnErrorFile = L"kwbreturnerror.dat";

// The temporary folder of the run, or the system's when start-up has not filled it yet.
std::wstring TempFolderOf(Setup& setup);

}  // namespace run
