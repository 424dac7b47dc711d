// The engine's argument text: how it is read from the process command line and how switches and their
// values are found in it.
#pragma once

#include <string>
#include <string_view>

#include "run/switches.h"

namespace startup {

struct ArgumentText {
    std::wstring SwitchText;
    std::wstring DistributionFolder;
    std::wstring RedirectedEngineFolder;
};

// Splits the process command line. currentDirectory resolves a definition path given without a folder.
ArgumentText ReadArgumentText(const std::wstring& commandLine, const std::wstring& engineName,
                              const std::wstring& engineFolder, const std::wstring& currentDirectory);

// Caption and text of the command-line help box.
inline constexpr std::wstring_view kHelpCaption = L"Installer Command-Line Help";
std::wstring HelpText(const std::wstring& engineName);

}  // namespace startup
