/*
 * Reads an uninstall definition back into an UninstallRecord and judges whether that record may be
 * acted on. ReadUninstallDefinition checks that the file exists and how large it is, loads its
 * text and hands it to ParseUninstallDefinition. The parser checks the star header and the
 * trailer, then walks the lines while tracking the open block, passing each line to that block's
 * reader. CheckUninstallRecord measures every recorded path against the program folder and the
 * system's folders, splitting problems into refusals and entries that are only left out.
 * RegistryRefusals applies a depth rule to registry statements.
 */
#include "uninstall/uninstall_reader.h"

#include <string_view>

#include "foundation/file_layer.h"
#include "foundation/text.h"
#include "sysconfig/registry_statements.h"
#include "uninstall/uninstall_grammar.h"

namespace uninstall {

using foundation::ContainsNoCase;
using foundation::EqualsNoCase;
using foundation::StartsWithNoCase;
using foundation::Trim;
using foundation::WithoutTrailingBackslash;
namespace g = grammar;

namespace {

// The text after a key at the start of a line, trimmed; false when the line does not start with it.
bool KeyValue(const std::wstring& line, std::wstring_view key, std::wstring& value) {
    // The key matches in any case and only at the very start of the line; the rest is trimmed, so
    // "name:  Foo " yields "Foo".
    if (!StartsWithNoCase(line, key)) return false;
    value = Trim(std::wstring_view(line).substr(key.size()));
    return true;
}

// A small decimal number (a set number, a mode); 0 for anything else.
std::int32_t SmallNumber(const std::wstring& text) {
    // Six digits at most keep the value below 1,000,000, so the int32 cannot overflow; "", "12a"
    // and "1234567" all give 0.
    if (text.empty() || text.size() > 6) return 0;
    std::int32_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + (c - L'0');
    }
    return value;
}

// None means between blocks, where only header lines, the uninstaller lines and opening words are
// accepted.
enum class Block { None, ProgramInfo, Miscellaneous, Files, Registry, RunPrograms, ProgramFolders };

struct BlockWords {
    Block Kind;
    const wchar_t* Open;
    const wchar_t* Close;
};
// The parser tries every entry's opening word outside a block and the open block's closing word
// inside one.
constexpr BlockWords kBlocks[] = {
    {Block::ProgramInfo, g::kProgramInfo, g::kProgramInfoEnd},
    {Block::Miscellaneous, g::kMiscellaneous, g::kMiscellaneousEnd},
    {Block::Files, g::kFiles, g::kFilesEnd},
    {Block::Registry, g::kRegistry, g::kRegistryEnd},
    {Block::RunPrograms, g::kRunPrograms, g::kRunProgramsEnd},
    {Block::ProgramFolders, g::kProgramFolders, g::kProgramFoldersEnd},
};

const BlockWords& WordsOf(Block kind) {
    for (const auto& words : kBlocks)
        if (words.Kind == kind) return words;
    // Block::None has no entry and falls back to the first one; both callers pass only an open
    // block.
    return kBlocks[0];
}

ReadReport Fault(ReadFault fault, const std::wstring& text) { return {fault, text}; }

// The first key that matches wins and unknown keys are ignored. RemoveProgramFolder is true only
// for exactly "1", and InstalledPath loses its trailing backslash so that later folder comparisons
// line up.
void ReadProgramInfoLine(const std::wstring& line, UninstallRecord& record) {
    std::wstring value;
    if (KeyValue(line, g::kName, value))
        record.Name = value;
    else if (KeyValue(line, g::kVersion, value))
        record.Version = value;
    else if (KeyValue(line, g::kRemoveProgramFolder, value))
        record.RemoveProgramFolder = value == L"1";
    else if (KeyValue(line, g::kSixtyFourBitMode, value))
        record.SixtyFourBitMode = SmallNumber(value);
    else if (KeyValue(line, g::kInstalledPath, value))
        record.InstalledPath = WithoutTrailingBackslash(value);
    else if (KeyValue(line, g::kType, value))
        record.Type = value;
}

// MODIFYRIGHTS and ACLCUSTOMLINE lines are kept whole, key included, and gathered in file order;
// the other keys keep only their value.
void ReadMiscellaneousLine(const std::wstring& line, UninstallRecord& record) {
    std::wstring value;
    if (KeyValue(line, g::kLanguageName, value))
        record.LanguageName = value;
    else if (KeyValue(line, g::kOverwriteSet, value))
        record.OverwriteSetNumber = SmallNumber(value);
    else if (KeyValue(line, g::kSystemSet, value))
        record.SystemSetNumber = SmallNumber(value);
    else if (StartsWithNoCase(line, g::kModifyRights))
        record.RightsLines.push_back(line);
    else if (StartsWithNoCase(line, g::kAclLine))
        record.AclLines.push_back(line);
    else if (KeyValue(line, g::kPatchesIncluded, value))
        record.PatchesIncluded = value;
    else if (KeyValue(line, g::kAddedAutorunUninstallTo, value))
        record.AddedAutorunUninstallTo = value;
}

// ---- path checks ----

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "X:\name\name...": a full path on a local drive letter, no device or share form, no stream names, no empty,
// "." or ".." parts. Wildcards only in the last part, and only when allowed.
bool IsPlainFullPath(const std::wstring& path, bool wildcardsInLastPart = false) {
    // It must start with a letter, a colon and a backslash, so "C:", "C:x" and share paths such as
    // "\\server\share" all fail.
    if (path.size() < 3 || !IsLetter(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
    const std::wstring rest = path.substr(3);
    // "C:\" passes here; HoldsProtectedFolder refuses drive roots.
    if (rest.empty()) return true;  // the drive's root: a full path, refused elsewhere
    size_t start = 0;
    while (true) {
        size_t end = rest.find(L'\\', start);
        const bool last = end == std::wstring::npos;
        const std::wstring part = rest.substr(start, last ? std::wstring::npos : end - start);
        // An empty part passes only at the end after a real part: "C:\a\" passes, while "C:\a\\b"
        // and "C:\\" fail.
        if (part.empty()) return last && start > 0;  // one trailing backslash is fine
        if (part == L"." || part == L"..") return false;
        for (wchar_t c : part) {
            // A colon is refused after the drive letter, which rules out stream names such as
            // "a.txt:s".
            if (c < 32 || c == L':' || c == L'/' || c == L'"' || c == L'<' || c == L'>' || c == L'|') return false;
            // "C:\P\*.log" passes only with wildcards allowed; "C:\*\a.log" never passes.
            if ((c == L'*' || c == L'?') && !(last && wildcardsInLastPart)) return false;
        }
        if (last) return true;
        start = end + 1;
    }
}

// Empty or up to two characters once a trailing backslash is gone: "C:\" becomes "C:" and counts
// as a root.
bool IsDriveRoot(const std::wstring& path) { return WithoutTrailingBackslash(path).size() <= 2; }

bool Same(const std::wstring& a, const std::wstring& b) {
    return EqualsNoCase(WithoutTrailingBackslash(a), WithoutTrailingBackslash(b));
}

// An empty folder contains nothing, and the folder itself does not count: "C:\P\" is not below
// "C:\P".
bool StrictlyBelow(const std::wstring& path, const std::wstring& folder) {
    return !folder.empty() && foundation::IsSameOrBelow(path, folder) && !Same(path, folder);
}

// The folders no record may name as its own: drive roots, Windows and its system folders, the standard folders.
std::vector<std::wstring> ProtectedFolders(const SystemFolders& folders) {
    // Standard, link and system folders in one list; empty entries, folders not known on this
    // system, are dropped before any comparison.
    std::vector<std::wstring> list = folders.StandardFolders;
    list.insert(list.end(), folders.LinkFolders.begin(), folders.LinkFolders.end());
    for (const std::wstring* f :
         {&folders.WindowsFolder, &folders.SystemFolder, &folders.SysWow64Folder, &folders.FontsFolder})
        list.push_back(*f);
    std::erase_if(list, [](const std::wstring& f) { return f.empty(); });
    return list;
}

// A folder that holds, or is, one of the protected folders.
bool HoldsProtectedFolder(const std::wstring& folder, const std::vector<std::wstring>& protectedFolders) {
    // A drive root holds every folder on its drive, so it always counts.
    if (IsDriveRoot(folder)) return true;
    for (const auto& p : protectedFolders)
        if (foundation::IsSameOrBelow(p, folder)) return true;
    return false;
}

bool IsFontFile(const std::wstring& path) {
    // Compared in upper case, so "a.ttf" matches ".TTF".
    for (const wchar_t* extension : {L".TTF", L".TTC", L".OTF", L".FON", L".FNT"})
        if (foundation::Upper(path).ends_with(extension)) return true;
    return false;
}

}  // namespace

// Everything before the first '<', trimmed, is the path; an entry without tags returns with only
// Line and Path set. "C:\P\x.dll <32BIT><NOREG>" gives Shared true, Is64Bit false and Registered
// false.
FileEntry ReadFileEntry(const std::wstring& line) {
    FileEntry entry;
    entry.Line = line;
    const size_t tag = line.find(L'<');
    entry.Path = Trim(std::wstring_view(line).substr(0, tag));
    if (tag == std::wstring::npos) return entry;
    const std::wstring tags = line.substr(tag);
    entry.Shared = ContainsNoCase(tags, g::kTag64Bit) || ContainsNoCase(tags, g::kTag32Bit) ||
                   ContainsNoCase(tags, g::kTagRegistered) || ContainsNoCase(tags, g::kTagNotRegistered);
    entry.Is64Bit = ContainsNoCase(tags, g::kTag64Bit);
    entry.Registered = !ContainsNoCase(tags, g::kTagNotRegistered);
    return entry;
}

ReadReport ParseUninstallDefinition(const std::wstring& text, UninstallRecord& record) {
    // The record is reset first, so after a fault it holds what was read up to that point.
    record = {};
    if (text.find(L'\0') != std::wstring::npos)
        return Fault(ReadFault::Unreadable, L"The uninstall information file holds binary data.");
    const std::vector<std::wstring> lines = foundation::SplitCrLfLines(text);
    // Leading blank lines are skipped; the first other line must be the star line.
    size_t first = 0;
    while (first < lines.size() && Trim(lines[first]).empty()) ++first;
    if (first == lines.size() || Trim(lines[first]) != g::kStarLine)
        return Fault(ReadFault::NotADefinition, L"The file does not begin like an uninstall information file.");
    // Last stays above first because lines[first] is not blank, so lines[last - 1] exists. A file
    // holding only the star line fails as Truncated.
    size_t last = lines.size();
    while (last > first && Trim(lines[last - 1]).empty()) --last;
    if (!StartsWithNoCase(Trim(lines[last - 1]), g::kTrailerStart))
        return Fault(ReadFault::Truncated, L"The uninstall information file ends before its last line.");

    Block block = Block::None;
    bool inTask = false;
    bool afterFlag = false;
    bool sawProgramInfo = false;
    bool sawFiles = false;
    // Only the lines strictly between the header star line and the trailer are read, each trimmed.
    for (size_t i = first + 1; i + 1 < last; ++i) {
        const std::wstring line = Trim(lines[i]);
        if (block == Block::None) {
            // Outside blocks, blank lines and the boxed title lines, which all start with '*', are
            // skipped.
            if (line.empty() || line == g::kStarLine || line.front() == L'*') continue;
            std::wstring value;
            if (KeyValue(line, g::kUninstallerFileName, value)) {
                record.UninstallerFileName = value;
                continue;
            }
            if (KeyValue(line, g::kUninstallerFullPath, value)) {
                record.UninstallerPath = value;
                continue;
            }
            // The opening words all differ, so at most one entry matches even without a break.
            bool opened = false;
            for (const auto& words : kBlocks) {
                if (!EqualsNoCase(line, words.Open)) continue;
                block = words.Kind;
                opened = true;
            }
            // Any other line outside a block rejects the whole file; i + 1 is its 1-based line
            // number in the text.
            if (!opened)
                return Fault(ReadFault::NotADefinition,
                             L"Line " + std::to_wstring(i + 1) + L" belongs to no part: " + line);
            if (block == Block::ProgramInfo) sawProgramInfo = true;
            if (block == Block::Files) sawFiles = true;
            continue;
        }
        // Inside a task only the task's own end word counts, so "</MISCELLANEOUS>" there is stored
        // as a task line.
        if (!inTask && EqualsNoCase(line, WordsOf(block).Close)) {
            block = Block::None;
            continue;
        }
        switch (block) {
            case Block::ProgramInfo: ReadProgramInfoLine(line, record); break;
            case Block::Miscellaneous:
                // Task lines keep their untrimmed text, so the task reader gets them as they were
                // written.
                if (inTask) {
                    if (EqualsNoCase(line, g::kTaskBlockEnd))
                        inTask = false;
                    else
                        record.Tasks.back().Lines.push_back(lines[i]);
                } else if (StartsWithNoCase(line, g::kTaskBlock)) {
                    // "TASKSCHEDULERITEM: UninstallRun" opens a task of kind "UNINSTALLRUN", and
                    // its lines are appended to the last task.
                    record.Tasks.push_back(
                        {foundation::Upper(Trim(line.substr(std::wstring_view(g::kTaskBlock).size()))), {}});
                    inTask = true;
                } else {
                    ReadMiscellaneousLine(line, record);
                }
                break;
            case Block::Files:
                if (line.empty()) break;
                // Lines after the flag are created folders; before it, "KEEP:" lines (5 characters
                // cut off) are kept files and the rest are file entries.
                if (EqualsNoCase(line, g::kCreatedFoldersFlag))
                    afterFlag = true;
                else if (afterFlag)
                    record.CreatedFolders.push_back(WithoutTrailingBackslash(line));
                else if (StartsWithNoCase(line, g::kKeep))
                    record.KeepFiles.push_back(Trim(line.substr(5)));
                else
                    record.Files.push_back(ReadFileEntry(line));
                break;
            case Block::Registry:
                // Blank lines are dropped here and in the next two blocks; the others are kept in
                // file order.
                if (!line.empty()) record.RegistryStatements.push_back(line);
                break;
            case Block::RunPrograms:
                if (!line.empty()) record.RunLines.push_back(line);
                break;
            case Block::ProgramFolders:
                // Trailing backslashes go so that these folders compare like InstalledPath.
                if (!line.empty()) record.ProgramFolders.push_back(WithoutTrailingBackslash(line));
                break;
            case Block::None: break;
        }
    }
    // Reaching the trailer inside a block means the closing word is missing.
    if (block != Block::None)
        return Fault(ReadFault::Truncated, std::wstring(L"The part ") + WordsOf(block).Open + L" is not closed.");
    // Both required blocks must have appeared and NAME and INSTALLEDPATH must both have values.
    if (!sawProgramInfo || !sawFiles || record.Name.empty() || record.InstalledPath.empty())
        return Fault(ReadFault::NotADefinition,
                     L"The uninstall information file lacks its program name, its folder or its file list.");
    return {};
}

ReadReport ReadUninstallDefinition(foundation::FileLayer& files, const std::wstring& path, UninstallRecord& record) {
    // A negative length is taken to mean the file is missing. The size is checked before any
    // reading, so an oversized file is never loaded.
    const std::int64_t size = files.FileLength(path);
    if (size < 0 || !files.FileExists(path))
        return Fault(ReadFault::Missing, L"The uninstall information file was not found: " + path);
    if (size > kMaxDefinitionBytes)
        return Fault(ReadFault::TooLarge, L"The uninstall information file is too large to be one: " + path);
    if (size == 0) return Fault(ReadFault::NotADefinition, L"The uninstall information file is empty: " + path);
    std::wstring text;
    if (foundation::Result read = files.GetContents(path, text); !read)
        return Fault(ReadFault::Unreadable, L"The uninstall information file could not be read: " + read.Description);
    return ParseUninstallDefinition(text, record);
}

// Anything strictly below the program folder or a created folder is allowed. Tagged shared files
// may also sit below the system folders or a standard folder, and nowhere else. Any other file may
// sit directly in the fonts folder if it is a font, or below a link folder.
bool FileEntryAllowed(const UninstallRecord& record, const FileEntry& entry, const SystemFolders& folders) {
    const std::wstring& path = entry.Path;
    if (StrictlyBelow(path, record.InstalledPath)) return true;
    for (const auto& created : record.CreatedFolders)
        if (StrictlyBelow(path, created)) return true;
    if (entry.Shared) {
        // Its count decides; it may sit in any folder meant for shared files.
        for (const std::wstring* f : {&folders.SystemFolder, &folders.SysWow64Folder})
            if (StrictlyBelow(path, *f)) return true;
        for (const auto& standard : folders.StandardFolders)
            if (StrictlyBelow(path, standard)) return true;
        return false;
    }
    // Only files directly in the fonts folder come here, and the answer is final:
    // "C:\Windows\Fonts\a.ttf" passes, "a.exe" there does not.
    if (Same(foundation::FolderOf(path), folders.FontsFolder)) return IsFontFile(path);
    for (const auto& links : folders.LinkFolders)
        if (StrictlyBelow(path, links)) return true;
    return false;
}

// Refusals are faults in the record as a whole; LeftOut lists file lines that are only skipped.
SafetyReport CheckUninstallRecord(const UninstallRecord& record, const std::wstring& definitionPath,
                                  const SystemFolders& folders) {
    SafetyReport report;
    auto refuse = [&report](const std::wstring& why, const std::wstring& path) {
        report.Refusals.push_back(why + L": " + path);
    };
    const std::wstring& program = record.InstalledPath;
    const std::vector<std::wstring> protectedFolders = ProtectedFolders(folders);

    // The program folder must be a plain full path that holds no protected folder and is neither
    // Windows nor inside it.
    if (!IsPlainFullPath(program) || HoldsProtectedFolder(program, protectedFolders) ||
        foundation::IsSameOrBelow(program, folders.WindowsFolder)) {
        refuse(L"The recorded program folder is not a folder an install may own", program);
        return report;  // every other check measures against it
    }
    // A misplaced definition is refused, but checking goes on so that every problem gets listed.
    if (!Same(foundation::FolderOf(definitionPath), program))
        refuse(L"The uninstall information file is not in the program folder it records", definitionPath);

    for (const auto& entry : record.Files) {
        const std::wstring& path = entry.Path;
        // Wildcards are allowed in a file line's last part, such as "C:\P\*.tmp".
        if (!IsPlainFullPath(path, true)) {
            refuse(L"A file line is not a full local path", entry.Line);
            continue;
        }
        // A line naming a system folder, a folder above one, or the program folder itself is a
        // refusal, not just a skipped entry.
        if (HoldsProtectedFolder(path, protectedFolders) || Same(path, program)) {
            refuse(L"A file line names a folder of the system or the program folder itself", entry.Line);
            continue;
        }
        // Sound paths outside the allowed places are only left out of the uninstall.
        if (!FileEntryAllowed(record, entry, folders)) report.LeftOut.push_back(entry.Line);
    }
    for (const auto& folder : record.CreatedFolders) {
        if (!IsPlainFullPath(folder) || HoldsProtectedFolder(folder, protectedFolders)) {
            refuse(L"A created folder line names no folder an install may own", folder);
            continue;
        }
        // A created folder may be the program folder itself or lie below it, or lie strictly below
        // a protected or link folder.
        bool inside = foundation::IsSameOrBelow(folder, program);
        for (const auto& standard : protectedFolders) inside = inside || StrictlyBelow(folder, standard);
        for (const auto& links : folders.LinkFolders) inside = inside || StrictlyBelow(folder, links);
        if (!inside) refuse(L"A created folder lies outside the program folder and the standard folders", folder);
    }
    for (const auto& folder : record.ProgramFolders) {
        // It must hold the program folder: for "C:\Apps\Co\Prod", "C:\Apps\Co" qualifies and
        // "C:\Apps\Other" does not.
        if (!IsPlainFullPath(folder) || HoldsProtectedFolder(folder, protectedFolders) ||
            !foundation::IsSameOrBelow(program, folder))
            refuse(L"A program folder line names no folder the install made around its program folder", folder);
    }
    return report;
}

// Keys are counted below their hive: "HKEY_LOCAL_MACHINE\SOFTWARE\Co" has depth 2. Key deletion
// and creation need depth 2, while values need 1, so a value directly in "SOFTWARE" passes but
// deleting "SOFTWARE" does not.
std::vector<std::wstring> RegistryRefusals(const definition::DefinitionItems& items) {
    std::vector<std::wstring> refusals;
    // Below a hive's top level: a statement about "HKEY_LOCAL_MACHINE\SOFTWARE" itself is no install's own.
    auto depth = [](const std::wstring& key) {
        const std::wstring subkey = Trim(sysconfig::SplitHive(key).Subkey);
        // An empty subkey means the statement names a hive itself.
        if (subkey.empty()) return 0;
        int parts = 1;
        // Without its trailing backslash, "SOFTWARE\" counts as 1, not 2.
        for (wchar_t c : WithoutTrailingBackslash(subkey))
            if (c == L'\\') ++parts;
        return parts;
    };
    auto check = [&](const std::wstring& key, int least) {
        if (depth(key) < least) refusals.push_back(L"A registry statement names a key at a root: " + key);
    };
    for (const auto& item : items.DeleteKeys) check(item.Key, 2);
    for (const auto& item : items.DeleteValues) check(item.Key, 1);
    for (const auto& item : items.CreateKeys) check(item.Key, 2);
    for (const auto& item : items.SetValues) check(item.Key, 1);
    return refusals;
}

}  // namespace uninstall
