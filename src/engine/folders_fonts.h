// Folder creation with its record for the undo, and font installation with its registry entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/result.h"

namespace run {
struct Setup;
}

namespace engine {

// The most folders the engine handles: those one run records in CreatedFolderList, and the subfolders of one
// recursive wildcard item.
inline constexpr std::size_t kMaxFolders = 30000;
inline constexpr const wchar_t* kTooManyFoldersText =
    L"Error: Too many folders encountered. KWB Setup can only handle creating up to 30,000 folders.";
inline constexpr const wchar_t* kCreateFolderSource = L"CreateFolder function";
// The error number the folder limits are reported with (no system error stands for it).
inline constexpr std::uint32_t kTooManyFoldersNumber = 30001;

struct FolderOptions {
    bool IgnoreErrors = false;                // every error is skipped and the next step runs
    std::int16_t ItemErrorMode = 1;           // the placing item's error mode; 0 skips errors too
    bool DoNotRecord = false;                 // leave CreatedFolderList alone
    std::optional<std::uint32_t> Attributes;  // given to each folder created
};

// Creates every missing folder of the path, highest first, and records each in CreatedFolderList. An error
// that the options do not skip stops at once and comes back; the folder limit is such an error (LimitReached,
// reported with kTooManyFoldersNumber).
foundation::Result CreateFolderPath(run::Setup& setup, const std::wstring& path, const FolderOptions& options = {});

inline constexpr const wchar_t* kFontsKey = L"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts";
// What adding a font did: the system added it; the system had it already (nothing was tried); or it was not
// added (the system added no font from the file, or the registry entry could not be written).
enum class FontOutcome { Added, AlreadyPresent, NotAdded };

// Adds a font file placed in the fonts folder to the system's font table and enters it under the fonts key
// of HKEY_LOCAL_MACHINE (in both views on 64-bit Windows), recording the statements that remove the entry at
// uninstall. fileName is the font's file name as the entry's data. The run's registry view is 32-bit afterwards.
FontOutcome InstallFont(run::Setup& setup, const std::wstring& fontPath, const std::wstring& fileName);

}  // namespace engine
