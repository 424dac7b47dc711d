// Splits a free-form command text into program and arguments. Program paths in the definition and on
// command lines may hold spaces and dots and need no quotes.
#pragma once

#include <string>

namespace launch {

struct SplitCommandResult {
    std::wstring Folder;       // the program's folder, no trailing backslash
    std::wstring FileName;     // the program's file name
    std::wstring ProgramPath;  // without quotes
    std::wstring Args;         // trimmed rest
};

SplitCommandResult SplitCommand(const std::wstring& command);

}  // namespace launch
