/*
 * Turns the process command line into the engine's argument text, and builds the usage text for
 * the help box. ReadArgumentText removes the program part with the shared command splitter, then
 * looks for a definition file name in what remains. When one is found, the text before it names
 * the distribution folder and only the text after it is kept as switches. The engine's own folder
 * is then kept aside as the redirected engine folder.
 */
#include "startup/command_line.h"

#include "foundation/text.h"
#include "launch/split_command.h"

namespace startup {

using foundation::Trim;
using foundation::Upper;

namespace {

constexpr std::wstring_view kDefinitionFile = L"KWBSET.DAT";

// A path counts as absolute when its second character is a drive colon, as in "C:...", or when it
// starts with two backslashes. Anything else is read against the current directory.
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
        // Example: engine name "Setup" and line "setup /SILENT" gives "setup.exe /SILENT". A line
        // that already starts with "SETUP.EXE", in any case, is left as it is.
        if (upper.rfind(base, 0) == 0 && upper.rfind(base + L".EXE", 0) != 0) line.insert(engineName.size(), L".exe");
    }
    std::wstring candidate = launch::SplitCommand(line).Args;

    ArgumentText result;
    // The search ignores case, so "kwbset.dat" matches too. With no definition file, the engine's
    // folder is the distribution folder and the whole argument text is switches.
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
        folder =
            folder.empty() ? currentDirectory : foundation::WithoutTrailingBackslash(currentDirectory) + L"\\" + folder;
    size_t after = at + kDefinitionFile.size();
    // Skips the closing quote after the file name, so "\"D:\\Dist\\KWBSET.DAT\" /SILENT" leaves
    // "/SILENT" as the switch text.
    if (after < candidate.size() && candidate[after] == L'"') ++after;
    result.DistributionFolder = foundation::WithoutTrailingBackslash(folder);
    result.SwitchText = after < candidate.size() ? Trim(candidate.substr(after)) : std::wstring();
    result.RedirectedEngineFolder = engineFolder;
    return result;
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
