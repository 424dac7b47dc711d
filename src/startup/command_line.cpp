#include "command_line.h"

#include "../foundation/text.h"
#include "../launch/split_command.h"

namespace startup {

using foundation::Trim;
using foundation::Upper;

namespace {

constexpr std::wstring_view kDefinitionFile = L"KWBSET.DAT";

// The value after a switch: up to the next "/" or the end, trimmed.
std::wstring ValueUpToNextSwitch(std::wstring_view text, size_t from) {
    size_t slash = text.find(L'/', from);
    return Trim(text.substr(from, slash == std::wstring_view::npos ? std::wstring_view::npos : slash - from));
}

bool IsAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') || path.rfind(L"\\\\", 0) == 0;
}

}  // namespace

ArgumentText ReadArgumentText(const std::wstring& commandLine, const std::wstring& engineName,
                              const std::wstring& engineFolder, const std::wstring& currentDirectory) {
    std::wstring line = commandLine;
    // Started by its bare name: make the program part end in ".exe" so that the splitter finds it.
    if (!engineName.empty()) {
        std::wstring upper = Upper(line);
        std::wstring base = Upper(engineName);
        if (upper.rfind(base, 0) == 0 && upper.rfind(base + L".EXE", 0) != 0)
            line.insert(engineName.size(), L".exe");
    }
    std::wstring candidate = launch::SplitCommand(line).Args;

    ArgumentText result;
    size_t at = Upper(candidate).find(kDefinitionFile);
    if (at == std::wstring::npos) {
        result.DistributionFolder = engineFolder;
        result.SwitchText = candidate;
        return result;
    }
    // Pointed at a definition file: its folder is the distribution folder. A quoted path loses its quotes.
    std::wstring folder = Trim(candidate.substr(0, at));
    if (!folder.empty() && folder.front() == L'"') folder.erase(0, 1);
    folder = foundation::WithoutTrailingBackslash(folder);
    if (!IsAbsolute(folder))
        folder = folder.empty() ? currentDirectory
                                : foundation::WithoutTrailingBackslash(currentDirectory) + L"\\" + folder;
    size_t after = at + kDefinitionFile.size();
    if (after < candidate.size() && candidate[after] == L'"') ++after;
    result.DistributionFolder = foundation::WithoutTrailingBackslash(folder);
    result.SwitchText = after < candidate.size() ? Trim(candidate.substr(after)) : std::wstring();
    result.RedirectedEngineFolder = engineFolder;
    return result;
}

bool SwitchPresent(std::wstring_view switchText, std::wstring_view literal) {
    if (literal == L"/DIAG") return IsDiagnosticRun(switchText);
    return Upper(switchText).find(literal) != std::wstring::npos;
}

bool IsDiagnosticRun(std::wstring_view switchText) { return Upper(switchText) == L"/DIAG"; }

std::wstring LangForceValue(std::wstring_view switchText) {
    std::wstring text = Trim(switchText);
    constexpr std::wstring_view key = L"/LANGFORCE:";
    size_t at = Upper(text).find(key);
    if (at == std::wstring::npos) return {};
    return ValueUpToNextSwitch(text, at + key.size());
}

std::wstring DefaultFolderValue(std::wstring_view switchText) {
    constexpr std::wstring_view key = L"/D=";
    size_t at = Upper(switchText).find(key);
    if (at == std::wstring::npos) return {};
    size_t start = at + key.size();
    if (start < switchText.size() && switchText[start] == L'"') {
        size_t close = switchText.find(L'"', start + 2);
        if (close != std::wstring_view::npos) return Trim(switchText.substr(start + 1, close - start - 1));
    }
    return ValueUpToNextSwitch(switchText, start);
}

DisplayMode DisplayModeFromSwitches(std::wstring_view switchText) {
    std::wstring upper = Upper(switchText);
    for (std::wstring_view s : {L"/SILENT", L"/VERYSILENT", L"/QUIET"})
        if (upper.find(s) != std::wstring::npos) return DisplayMode::VerySilent;
    if (upper.find(L"/PASSIVE") != std::wstring::npos) return DisplayMode::Passive;
    return DisplayMode::Wizard;
}

std::wstring HelpText(const std::wstring& engineName) {
    static constexpr std::wstring_view kLines[] = {
        L"",
        L"Command-line switches:",
        L"/PASSIVE - Perform passive install (just notice stating it's installing)",
        L"/SILENT or /QUIET - Perform fully silent install",
        L"/NORESTART - For passive/silent installs, never auto restart the computer",
        L"/NOAUTORUN - For passive/silent installs, do not auto run program at end of install",
        L"/D=\"some path\" - For non-patch installs, specifies a different default installation folder",
        L"/SHOWLOG - Keep log file and show when installer closes",
        L"/ALLUSERS - Change all shortcuts to be for all users on the computer",
        L"/CURRENTUSER - Change all shortcuts to be for the current user only",
        L"/SRN - Do not create a system restore point before install",
        L"/SRY - Attempt to create a system restore point before install",
        L"/BYPASSCHECKS - Bypass most prerequisite checks",
        L"/NOERRORFILE - Ignore all file-related errors",
        L"/LANGFORCE:languagename - Specifies a language to use for display if available/able (i.e. "
        L"/LANGFORCE:english)",
        L"/DIAG - Create and show a diagnostic log",
    };
    std::wstring text = L"Usage: " + (engineName.empty() ? std::wstring(L"Setup") : engineName) +
                        L".exe [folder\\KWBset.dat] [switches]";
    for (std::wstring_view line : kLines) {
        text += L"\r\n";
        text += line;
    }
    return text;
}

}  // namespace startup
