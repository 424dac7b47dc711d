// The program folder a run settles on, from "/D=", the definition or the wizard: checked once before anything
// is created, and recorded in its full form.
#pragma once

#include <string>
#include <vector>

namespace startup {

enum class FolderRefusal { None, NotFullPath, DriveRoot, SystemFolder, TooLong };

// The longest folder Windows makes without long-path support: room is left for a file name of 8.3 form.
inline constexpr size_t kLongestProgramFolder = 247;

struct ProgramFolderCheck {
    FolderRefusal Refusal = FolderRefusal::None;
    std::wstring Folder;  // the full path, "." and ".." resolved, no trailing backslash but a drive root's
};

// A drive letter with ":\" or a UNC path ("\\server\share"), with "." and ".." resolved (never above the drive
// or the share); empty when the value is not a full path.
std::wstring FullFolderPath(const std::wstring& value);

// Checks a program folder that is already a full path's normal form, or a value to normalise first: refused when
// it is not a full path, a drive or share root, one of the given folders of Windows itself, or longer than a
// folder Windows can make.
ProgramFolderCheck CheckProgramFolder(const std::wstring& value, const std::vector<std::wstring>& systemFolders);

// The message (also the return-error reason) for a refused folder, naming the value as it was given.
std::wstring FolderRefusalText(FolderRefusal refusal, const std::wstring& value);

}  // namespace startup
