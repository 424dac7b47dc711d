/*
 * Turns a typed install folder into a normalised form of a root plus its segments, then checks it.
 * A value that is not a full drive or share path is refused. So are a bare root, a folder equal to
 * one of the given system folders, and a result longer than kLongestProgramFolder.
 * FolderRefusalText turns each refusal into its message.
 */
#include "startup/program_folder.h"

#include "foundation/text.h"

namespace startup {

namespace {

// "C:" plus the segments, or "\\server\share" plus the segments.
struct FolderParts {
    std::wstring Root;
    std::vector<std::wstring> Segments;
};

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The result always has at least one part. Doubled or trailing backslashes give empty parts; for
// example, "a\\" gives "a" and "".
std::vector<std::wstring> SplitAtBackslashes(std::wstring_view text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find(L'\\', start);
        parts.emplace_back(text.substr(start, slash == std::wstring_view::npos ? slash : slash - start));
        if (slash == std::wstring_view::npos) return parts;
        start = slash + 1;
    }
}

bool ReadParts(const std::wstring& value, FolderParts& parts) {
    std::wstring_view rest;
    // A drive path needs the backslash: "C:foo" is refused as not a full path.
    if (value.size() >= 3 && IsDriveLetter(value[0]) && value[1] == L':' && value[2] == L'\\') {
        parts.Root = value.substr(0, 2);
        rest = std::wstring_view(value).substr(3);
    } else if (value.size() > 2 && value[0] == L'\\' && value[1] == L'\\' && value[2] != L'\\' && value[2] != L'?' &&
               value[2] != L'.') {
        // A share: the server and share names belong to the root.
        const std::vector<std::wstring> names = SplitAtBackslashes(std::wstring_view(value).substr(2));
        if (names.size() < 2 || names[0].empty() || names[1].empty()) return false;
        parts.Root = L"\\\\" + names[0] + L"\\" + names[1];
        // For example, in "\\srv\sh\a" shareEnd is 2+3+1+2 = 8, the backslash there, so the rest
        // is "a". For "\\srv\sh" shareEnd equals the size and the rest is empty.
        const size_t shareEnd = 2 + names[0].size() + 1 + names[1].size();
        rest = shareEnd < value.size() ? std::wstring_view(value).substr(shareEnd + 1) : std::wstring_view();
    } else {
        return false;
    }
    for (std::wstring& segment : SplitAtBackslashes(rest)) {
        const std::wstring trimmed = foundation::Trim(segment);
        // Empty segments from doubled or trailing backslashes are dropped, and so are "."
        // segments.
        if (segment.empty() || segment == L".") continue;
        // A ".." (spaces around it allowed) removes the previous segment but never goes above the
        // root. Kept segments are not trimmed. For example, "C:\a\.\b\..\c\" reads as C: with a
        // and c.
        if (trimmed == L"..") {
            if (!parts.Segments.empty()) parts.Segments.pop_back();
            continue;
        }
        parts.Segments.push_back(std::move(segment));
    }
    return true;
}

std::wstring Joined(const FolderParts& parts) {
    // A drive's root keeps its backslash: "C:" alone means the current folder of drive C.
    if (parts.Segments.empty() && parts.Root.size() == 2) return parts.Root + L"\\";
    std::wstring folder = parts.Root;
    for (const std::wstring& segment : parts.Segments) folder += L"\\" + segment;
    return folder;
}

}  // namespace

std::wstring FullFolderPath(const std::wstring& value) {
    FolderParts parts;
    // An empty result means the value could not be read as a full path.
    if (!ReadParts(foundation::Trim(value), parts)) return {};
    return Joined(parts);
}

ProgramFolderCheck CheckProgramFolder(const std::wstring& value, const std::vector<std::wstring>& systemFolders) {
    FolderParts parts;
    // A value that cannot be read gives an empty folder along with the refusal.
    if (!ReadParts(foundation::Trim(value), parts)) return {FolderRefusal::NotFullPath, {}};
    ProgramFolderCheck check{FolderRefusal::None, Joined(parts)};
    // A share root counts here too, because only the segments are checked.
    if (parts.Segments.empty()) {
        check.Refusal = FolderRefusal::DriveRoot;
        return check;
    }
    for (const std::wstring& system : systemFolders) {
        // System folders are normalised the same way and compared without case. Ones that cannot
        // be read are skipped.
        const std::wstring full = FullFolderPath(system);
        if (!full.empty() && foundation::EqualsNoCase(full, check.Folder)) check.Refusal = FolderRefusal::SystemFolder;
    }
    // Where the system would make it anyway (Wine does), the product's files, its uninstaller and the log would
    // lie beyond what most programs can open.
    if (check.Refusal == FolderRefusal::None && check.Folder.size() > kLongestProgramFolder)
        check.Refusal = FolderRefusal::TooLong;
    return check;
}

// The message quotes the value as the user gave it, not the normalised folder; no refusal gives an
// empty text.
std::wstring FolderRefusalText(FolderRefusal refusal, const std::wstring& value) {
    switch (refusal) {
        case FolderRefusal::None: return {};
        case FolderRefusal::NotFullPath:
            return L"The folder to install to must be a full path (a drive letter, a colon and a backslash, or a "
                   L"network path): " +
                   value;
        case FolderRefusal::DriveRoot: return L"The folder to install to cannot be the root of a drive: " + value;
        case FolderRefusal::SystemFolder:
            return L"The folder to install to cannot be a folder of Windows itself: " + value;
        case FolderRefusal::TooLong:
            return L"The folder to install to is longer than a folder of Windows may be (" +
                   std::to_wstring(kLongestProgramFolder) + L" characters): " + value;
    }
    return {};
}

}  // namespace startup
