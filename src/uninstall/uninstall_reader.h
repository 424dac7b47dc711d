// Reading the uninstall definition ("KWBun.dat") back: the product's uninstaller takes everything it does from
// here, and checks first that every path the file names stays inside the folders the install recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/items.h"

namespace foundation {
class FileLayer;
}

namespace uninstall {

// A scheduled-task block: its kind ("UNINSTALLCREATE", "UNINSTALLRUN", "UNINSTALLDELETE") and its text lines.
struct TaskBlock {
    std::wstring Kind;
    std::vector<std::wstring> Lines;
};

// One line of the files block: a path with the tags of a DLL/OCX entry split off.
struct FileEntry {
    std::wstring Line;        // as written, tags included
    std::wstring Path;        // up to the first tag
    bool Shared = false;      // carried DLL/OCX tags: a shared count goes down before the file may go
    bool Is64Bit = false;     // "<64BIT>"
    bool Registered = false;  // "<YESREG>", or neither registration tag
};

struct UninstallRecord {
    std::wstring UninstallerFileName;
    std::wstring UninstallerPath;
    std::wstring Name;
    std::wstring Version;  // trimmed; may be empty
    bool RemoveProgramFolder = false;
    int SixtyFourBitMode = 0;  // 0, 1 (64-bit statements) or 2 (32-bit statements in a 64-bit install)
    std::wstring InstalledPath;
    std::wstring LanguageName;
    std::int32_t OverwriteSetNumber = 0;
    std::int32_t SystemSetNumber = 0;
    std::vector<TaskBlock> Tasks;
    std::vector<std::wstring> RightsLines;
    std::vector<std::wstring> AclLines;
    std::vector<FileEntry> Files;              // in the file's order (newest first)
    std::vector<std::wstring> KeepFiles;       // "KEEP:" paths
    std::vector<std::wstring> CreatedFolders;  // after the flag line, children before parents
    std::vector<std::wstring> RegistryStatements;
    std::vector<std::wstring> RunLines;
    std::vector<std::wstring> ProgramFolders;  // ancestors of the program folder the wizard made
    std::wstring Type;                         // "Patch" for a patch's own definition
    std::wstring PatchesIncluded;              // names the install recorded as patches it brings
    std::wstring AddedAutorunUninstallTo;      // a patch: the product's definition that runs its uninstall

    // "NAME VERSION", or the name alone.
    std::wstring Product() const { return Version.empty() ? Name : Name + L" " + Version; }
};

enum class ReadFault { None, Missing, TooLarge, Unreadable, NotADefinition, Truncated };

struct ReadReport {
    ReadFault Fault = ReadFault::None;
    std::wstring Text;  // what went wrong, for the log and the message
    explicit operator bool() const { return Fault == ReadFault::None; }
};

// Larger files are no uninstall definition the engine wrote (even 30,000 created folders stay far below).
inline constexpr std::int64_t kMaxDefinitionBytes = 16 * 1024 * 1024;

// Splits a files-block line into its path and tags.
FileEntry ReadFileEntry(const std::wstring& line);

// The definition's text into a record: a header, closed blocks and the trailer line, or a fault.
ReadReport ParseUninstallDefinition(const std::wstring& text, UninstallRecord& record);
// Reads the file through the file layer (any encoding by its mark) and parses it.
ReadReport ReadUninstallDefinition(foundation::FileLayer& files, const std::wstring& path, UninstallRecord& record);

// The folders of this computer the checks measure paths against; each without a trailing backslash, empty
// when unknown.
struct SystemFolders {
    std::wstring WindowsFolder;
    std::wstring SystemFolder;
    std::wstring SysWow64Folder;
    std::wstring FontsFolder;
    // Where an install may leave files outside its program folder: Program Files, Common Files, application
    // data, the start menu, the desktop... A plain file there goes only inside a folder the install created;
    // shared DLLs go by their count.
    std::vector<std::wstring> StandardFolders;
    // Where its links live (the start menu, the desktop, start-up): a recorded file there may go directly.
    std::vector<std::wstring> LinkFolders;
};

// What the checks decided about a record.
struct SafetyReport {
    // Reasons to refuse the whole definition: nothing may be done with it.
    std::vector<std::wstring> Refusals;
    // File lines left out: well-formed paths outside every folder the install recorded.
    std::vector<std::wstring> LeftOut;
    bool Refused() const { return !Refusals.empty(); }
};

// Checks a record read from definitionPath: the file lies in its recorded program folder, that folder is no
// root, Windows or standard folder, every path is a plain full local path without "." or ".." parts, folders
// lie inside the program folder or a standard folder, and registry statements name a key below a hive's
// top level. File lines outside the recorded folders are left out (reported) rather than refused.
SafetyReport CheckUninstallRecord(const UninstallRecord& record, const std::wstring& definitionPath,
                                  const SystemFolders& folders);

// Registry statements (read into the item lists) that name a hive or a key at a hive's top level, for a key
// statement, or the hive itself, for a value statement: reasons to refuse the whole definition.
std::vector<std::wstring> RegistryRefusals(const definition::DefinitionItems& items);

// True when the file entry lies where the checks allow removing it.
bool FileEntryAllowed(const UninstallRecord& record, const FileEntry& entry, const SystemFolders& folders);

}  // namespace uninstall
