// The command-line help box's text, line by line: the same in every build of the engine.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The final entry is two adjacent literals that the compiler joins into one string, so the list
// holds 17 lines, matching the box line for line once split by SplitLines.
inline const std::vector<std::wstring> kHelpLines = {
    L"Usage: Setup.exe [folder\\KWBset.dat] [switches]",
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

// A box's text split at its CR LF line ends.
inline std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Each found CR LF ends a line, and start then skips its two characters; for "a\r\nb" the loop
    // pushes "a" and leaves start at 3.
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // The rest after the last CR LF is always pushed, so "a\r\nb" gives "a","b", a text ending in
    // CR LF gives a final empty line, and an empty text gives one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace e2e
