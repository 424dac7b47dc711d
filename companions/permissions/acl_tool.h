// KWB-SetACL, the permissions tool: the part of the SetACL command line the engine and the uninstaller use.
// It changes one access control entry of a file, folder or registry key ("-actn ace"), saves an object's
// security descriptor to a backup file ("-actn list" with "-bckp") and puts saved descriptors back
// ("-actn restore"), all through the Windows security API. Every run may write a log ("-log").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace acltool {

// The tool's exit codes, as the engine reads them.
namespace exitcode {
inline constexpr int Success = 0;
inline constexpr int General = 2;
inline constexpr int Parameters = 3;
inline constexpr int ObjectNotSet = 4;
inline constexpr int ReadFailed = 5;       // GetNamedSecurityInfo failed (often: access is denied)
inline constexpr int TrusteeNotFound = 6;  // the trustee's SID could not be found
inline constexpr int PermissionInvalid = 7;
inline constexpr int PrivilegeNotEnabled = 12;
inline constexpr int RegistryPathIncorrect = 20;
inline constexpr int KeyNotOpened = 22;
}  // namespace exitcode

enum class ObjectKind { None, File, Registry };

// One run's command line, read.
struct Command {
    std::wstring Object;  // "-on"
    ObjectKind Kind = ObjectKind::None;
    std::wstring Action;             // "-actn": "ace", "list" or "restore", lower-cased
    std::vector<std::wstring> Aces;  // "-ace" texts
    std::wstring ListFormat;         // "-lst"
    std::wstring Backup;             // "-bckp"
    std::wstring Recursion;          // "-rec"
    std::wstring Log;                // "-log"
};

// One "-ace" text ("n:Users;p:full;m:grant;s:n;w:dacl"), read.
struct AceEntry {
    std::wstring Trustee;
    bool TrusteeIsSid = false;
    std::wstring Permission;   // lower-cased
    std::wstring Mode;         // lower-cased: set, grant, deny, revoke
    std::wstring Where;        // lower-cased: dacl
    std::wstring Inheritance;  // lower-cased flags: so, sc, np, io, separated by ","
};

// The arguments of a command line as Windows splits them (quotes removed).
std::vector<std::wstring> SplitArguments(std::wstring_view commandLine);
// Reads the arguments (the program's name already left out). False with a reason when they are not usable.
bool ReadCommand(const std::vector<std::wstring>& arguments, Command& command, std::wstring& reason);
bool ReadAce(const std::wstring& text, AceEntry& ace, std::wstring& reason);

// The parts a "-lst" text's "w:" asks for ("d,s,o,g"); empty means d.
struct Parts {
    bool Dacl = false;
    bool Sacl = false;
    bool Owner = false;
    bool Group = false;
};
Parts ReadParts(const std::wstring& listFormat);

// The object's name as the security API names it: a file path as written, a registry key with its root in
// the API's form ("MACHINE\SOFTWARE\..."); empty when a registry root is not known or the key is a root itself.
std::wstring SecurityObjectName(ObjectKind kind, const std::wstring& object);

// One line of a backup file: the object, its kind and its descriptor in SDDL.
struct BackupLine {
    std::wstring Object;
    ObjectKind Kind = ObjectKind::None;
    std::wstring Sddl;
};
std::wstring FormatBackupLine(const BackupLine& line);
bool ReadBackupLine(const std::wstring& text, BackupLine& line);

// What a run reports into its log.
class ToolLog {
public:
    void Add(const std::wstring& line) { lines_.push_back(line); }
    const std::vector<std::wstring>& Lines() const { return lines_; }
    // Writes the lines as UTF-16 with its mark; false when the file cannot be written.
    bool Save(const std::wstring& path) const;

private:
    std::vector<std::wstring> lines_;
};

// Carries out the command; the exit code.
int Execute(const Command& command, ToolLog& log);
// The whole run from a command line without the program's name: read, execute, write the log.
int RunTool(std::wstring_view arguments);

}  // namespace acltool
