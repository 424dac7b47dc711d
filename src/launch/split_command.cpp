/*
 * Splits a command line into the program path, its file name, its folder and its arguments.
 * ProgramOf finds where the program ends: at the closing quote when the text starts with a quote,
 * or otherwise by walking the dots and ending at the space after a dot that starts a full
 * extension. Backslashes that begin a new absolute path in the arguments move that end.
 * SplitCommand then strips the quotes and takes the folder and the arguments from around the file
 * name's position in the original text.
 */
#include "launch/split_command.h"

#include "foundation/text.h"

namespace launch {

namespace {

constexpr size_t npos = std::wstring::npos;

// The text up to x - 1, without a double quote just before x.
std::wstring EndsBefore(const std::wstring& text, size_t x) {
    std::wstring program = text.substr(0, x);
    if (!program.empty() && program.back() == L'"') program.pop_back();
    return program;
}

bool NewAbsolutePathAt(const std::wstring& text, size_t b) {
    // True when b follows a colon, as in D:\, or starts a double backslash, as in a network path.
    return (b > 0 && text[b - 1] == L':') || (b + 1 < text.size() && text[b + 1] == L'\\');
}

// Where a program ends when an absolute path begins after its arguments' first space s.
size_t EndPosition(const std::wstring& text, size_t s, size_t b) {
    // If the last space before the new path is the first space, the program ends there. Otherwise
    // it ends at the first space after the last dot before that space, so a name with blanks keeps
    // its extension.
    size_t p = text.rfind(L' ', b);
    if (p == npos || p == s) return s;
    size_t lastDot = text.rfind(L'.', p);
    if (lastDot == npos) return p;
    size_t space = text.find(L' ', lastDot);
    return space == npos ? p : space;
}

std::wstring ProgramOf(const std::wstring& text) {
    if (!text.empty() && text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        return close == npos ? text : text.substr(0, close + 1);
    }
    std::wstring program = text;
    for (size_t d = text.find(L'.'); d != npos; d = text.find(L'.', d + 1)) {
        // A dot with fewer than three characters after it stops the walk and keeps the last
        // candidate.
        if (text.size() - d - 1 < 3) break;
        size_t s = text.find(L' ', d);
        // No space follows this dot: the whole text, less a trailing quote, becomes the program.
        if (s == npos) {
            program = text;
            if (!program.empty() && program.back() == L'"') program.pop_back();
            continue;
        }
        size_t b = text.find(L'\\', d);
        size_t e = text.find(L'.', d + 1);
        // A second dot before the space means this one lay inside a folder or name. For
        // C:\v1.2\x.exe /q the dot in v1.2 is skipped, and the next dot gives C:\v1.2\x.exe.
        if (e != npos && e < s) continue;
        if (b != npos && b < s) {
            // The dot belonged to a folder and the program part after the backslash has no dot:
            // C:\a.b\run /q gives C:\a.b\run.
            if (text.find(L'.', b) == npos) return EndsBefore(text, s);
            continue;
        }
        if (b != npos && e != npos) {  // b after s
            if (NewAbsolutePathAt(text, b)) return EndsBefore(text, EndPosition(text, s, b));
            continue;
        }
        if (b != npos) {  // no dot after d's first one
            return EndsBefore(text, NewAbsolutePathAt(text, b) ? EndPosition(text, s, b) : s);
        }
        // The program ends at the space when no later dot starts a full three-character extension,
        // so x.exe /q gives x.exe.
        bool extensionEnds = e == npos || text.size() - e - 1 < 3 || text.substr(e + 1, 3).find(L' ') != npos;
        if (extensionEnds) return EndsBefore(text, s);
    }
    return program;
}

}  // namespace

SplitCommandResult SplitCommand(const std::wstring& command) {
    SplitCommandResult r;
    std::wstring program = ProgramOf(command);
    // Defaults to the end of the program text and is used when the file name cannot be found in
    // the command.
    size_t afterProgram = program.size();
    if (!program.empty() && program[0] == L'"') {
        program.erase(0, 1);
        if (!program.empty() && program.back() == L'"') program.pop_back();
    }
    r.ProgramPath = program;
    r.FileName = foundation::NameOf(program);
    // The folder is the text before the file name's first occurrence, less a leading quote and a
    // trailing backslash. For "C:\a\x.exe" /q with file name x.exe, this gives folder C:\a and
    // arguments /q.
    size_t at = r.FileName.empty() ? npos : command.find(r.FileName);
    if (at != npos) {
        r.Folder = command.substr(0, at);
        if (!r.Folder.empty() && r.Folder[0] == L'"') r.Folder.erase(0, 1);
        r.Folder = foundation::WithoutTrailingBackslash(r.Folder);
        afterProgram = at + r.FileName.size();
        // Steps over the closing quote so that it does not become part of the arguments.
        if (afterProgram < command.size() && command[afterProgram] == L'"') ++afterProgram;
    }
    r.Args = afterProgram < command.size() ? foundation::Trim(command.substr(afterProgram)) : std::wstring();
    return r;
}

}  // namespace launch
