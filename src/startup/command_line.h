// The engine's argument text: how it is read from the process command line and how switches and their
// values are found in it.
#pragma once

#include <string>
#include <string_view>

#include "run_state.h"

namespace startup {

struct ArgumentText {
    std::wstring SwitchText;
    std::wstring DistributionFolder;
    std::wstring RedirectedEngineFolder;
};

// Splits the process command line. currentDirectory resolves a definition path given without a folder.
ArgumentText ReadArgumentText(const std::wstring& commandLine, const std::wstring& engineName,
                              const std::wstring& engineFolder, const std::wstring& currentDirectory);

// A switch is present when its literal occurs anywhere in the upper-cased text; "/DIAG" only as the whole text.
bool SwitchPresent(std::wstring_view switchText, std::wstring_view literal);
bool IsDiagnosticRun(std::wstring_view switchText);

// The language name after "/LANGFORCE:", empty when the switch is absent.
std::wstring LangForceValue(std::wstring_view switchText);
// The folder after "/D=", empty when the switch is absent.
std::wstring DefaultFolderValue(std::wstring_view switchText);

DisplayMode DisplayModeFromSwitches(std::wstring_view switchText);

// Caption and text of the command-line help box.
inline constexpr std::wstring_view kHelpCaption = L"Installer Command-Line Help";
std::wstring HelpText(const std::wstring& engineName);

}  // namespace startup
