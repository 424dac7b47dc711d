// A text file read whole, and a file replaced in one step: the new content is written to a work file beside
// it and checked, then one rename puts it over the old file. There is no moment without the file, and a
// failure leaves the old one as it was, attributes too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace foundation {

class FileLayer;

// Reads a text file's lines and the encoding they were in; source names the step in a failure.
Result ReadTextLines(FileLayer& files, const std::wstring& path, std::vector<std::wstring>& lines, int& encoding,
                     const wchar_t* source);

struct FileReplacement {
    std::wstring Target;
    std::wstring Work;  // beside Target, so that the rename stays on one volume
    // Writes the new content to the work file and checks it; on a failure the work file is removed.
    std::function<Result(const std::wstring& work)> WriteWork;
    // The failure of the rename: the step's name and the text before the system's error.
    const wchar_t* Source = L"";
    std::wstring RenameFailedText;
    // What the replaced file gets when its own attributes could not be read or put back; without it, it keeps
    // those of the work file.
    std::optional<std::uint32_t> AttributesWhenLost;
};

Result ReplaceInOneStep(FileLayer& files, const FileReplacement& replacement);

}  // namespace foundation
