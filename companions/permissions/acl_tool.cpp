/*
 * Reads and changes the security descriptors of files and registry keys from a command line.
 * RunTool splits the line with SplitArguments, ReadCommand fills a Command, and Execute dispatches
 * by action. The ace action merges each -ace entry into the object's DACL in turn. The list action
 * converts the chosen descriptor parts to SDDL and writes them as one backup line, and restore
 * writes each saved descriptor back to the object its line names. Every step reports into a
 * ToolLog, which RunTool closes with a finishing line and saves to the -log file; the return value
 * is an exitcode value.
 */
#include "acl_tool.h"

#include <windows.h>
#include <accctrl.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace acltool {

namespace {

// Frees memory handed out by the Windows security and command-line calls used here, which must be
// released with LocalFree.
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreer>;

// OwnedHandle closes on destruction. INVALID_HANDLE_VALUE is not null, so callers release it
// instead of letting it be closed.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Maps only ASCII A to Z and leaves every other character unchanged, so keyword comparisons do not
// depend on locale.
std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
    return text;
}

std::wstring Upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; });
    return text;
}

// Strips blanks and tabs only; an all-blank text gives an empty string.
std::wstring Trim(std::wstring_view text) {
    size_t start = text.find_first_not_of(L" \t");
    if (start == std::wstring_view::npos) return {};
    size_t end = text.find_last_not_of(L" \t");
    return std::wstring(text.substr(start, end - start + 1));
}

// The reason text of a failed call; "Access is denied." is spelled out because the engine looks for it.
std::wstring Failure(const std::wstring& what, DWORD error) {
    // For error 5, ERROR_ACCESS_DENIED, the line reads "ERROR: <what> failed with error 5: Access
    // is denied."
    std::wstring line = L"ERROR: " + what + L" failed with error " + std::to_wstring(error);
    if (error == ERROR_ACCESS_DENIED) line += L": Access is denied.";
    return line;
}

// Every kind other than Registry, including None, is treated as a file system object.
SE_OBJECT_TYPE ObjectType(ObjectKind kind) { return kind == ObjectKind::Registry ? SE_REGISTRY_KEY : SE_FILE_OBJECT; }

bool EnablePrivilege(const wchar_t* name) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
    OwnedHandle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    // AdjustTokenPrivileges succeeds even when the token lacks the privilege, and then sets
    // ERROR_NOT_ALL_ASSIGNED. Only a last error of success means the privilege was enabled.
    return GetLastError() == ERROR_SUCCESS;
}

// The access mask of a permission word for the kind of object; 0 for a word the tool does not know.
DWORD PermissionMask(ObjectKind kind, const std::wstring& word) {
    if (kind == ObjectKind::Registry) {
        if (word == L"read") return KEY_READ;
        if (word == L"write") return KEY_WRITE;
        // change adds delete rights to read and write, and profile further adds WRITE_DAC so the
        // trustee can edit the key's permissions.
        if (word == L"change") return KEY_READ | KEY_WRITE | DELETE;
        if (word == L"profile") return KEY_READ | KEY_WRITE | DELETE | WRITE_DAC;
        if (word == L"full") return KEY_ALL_ACCESS;
        return 0;
    }
    // The file words follow the same ladder, with execute rights included from change upward.
    constexpr DWORD change = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    if (word == L"read") return FILE_GENERIC_READ;
    if (word == L"write") return FILE_GENERIC_WRITE;
    if (word == L"list_folder")
        return FILE_LIST_DIRECTORY | FILE_READ_EA | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    if (word == L"read_ex") return FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    if (word == L"change") return change;
    if (word == L"profile") return change | WRITE_DAC;
    if (word == L"full") return FILE_ALL_ACCESS;
    return 0;
}

// Leaves mode untouched when the word is unknown.
bool AccessMode(const std::wstring& word, ACCESS_MODE& mode) {
    if (word == L"set")
        mode = SET_ACCESS;
    else if (word == L"grant")
        mode = GRANT_ACCESS;
    else if (word == L"deny")
        mode = DENY_ACCESS;
    else if (word == L"revoke")
        mode = REVOKE_ACCESS;
    else
        return false;
    return true;
}

// The inheritance of the new entry: given flags, else containers pass it on to what they hold (a folder to
// its files and subfolders, a key to its subkeys) and a file keeps it to itself.
DWORD Inheritance(const Command& command, const AceEntry& ace) {
    if (!ace.Inheritance.empty()) {
        DWORD flags = 0;
        size_t start = 0;
        // Walks the comma list, and "<=" lets a trailing empty piece be seen. Unknown flags are
        // ignored. "so,sc" gives OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, while a list of only
        // unknown words gives 0, no inheritance, rather than the default.
        while (start <= ace.Inheritance.size()) {
            size_t comma = ace.Inheritance.find(L',', start);
            const std::wstring flag =
                Trim(std::wstring_view(ace.Inheritance)
                         .substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
            if (flag == L"so") flags |= OBJECT_INHERIT_ACE;
            if (flag == L"sc") flags |= CONTAINER_INHERIT_ACE;
            if (flag == L"np") flags |= NO_PROPAGATE_INHERIT_ACE;
            if (flag == L"io") flags |= INHERIT_ONLY_ACE;
            if (comma == std::wstring::npos) break;
            start = comma + 1;
        }
        return flags;
    }
    if (command.Kind == ObjectKind::Registry) return CONTAINER_INHERIT_ACE;
    // The default for files checks the path as given with -on. A path whose attributes cannot be
    // read is treated as a file, with no inheritance.
    const DWORD attributes = GetFileAttributesW(command.Object.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return NO_INHERITANCE;
}

// The trustee's SID: parsed from its text form, or looked up by name.
bool TrusteeSid(const AceEntry& ace, std::vector<BYTE>& sid) {
    if (ace.TrusteeIsSid) {
        PSID parsed = nullptr;
        if (!ConvertStringSidToSidW(ace.Trustee.c_str(), &parsed)) return false;
        LocalPtr<void> owned(parsed);
        // The SID is copied out because the parsed block is freed with owned when the function
        // returns.
        sid.assign(static_cast<BYTE*>(parsed), static_cast<BYTE*>(parsed) + GetLengthSid(parsed));
        return true;
    }
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    // The first call passes no buffers and only learns the sizes; a SID size still 0 is taken to
    // mean the name did not resolve.
    LookupAccountNameW(nullptr, ace.Trustee.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return false;
    sid.assign(sidSize, 0);
    std::wstring domain(domainSize + 1, L'\0');
    return LookupAccountNameW(nullptr, ace.Trustee.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use) !=
           FALSE;
}

// A failed read of an object's descriptor: a registry key that is not there is a key that cannot be opened.
int ReadFailure(const Command& command, DWORD error, ToolLog& log) {
    log.Add(Failure(L"Reading the security descriptor of " + command.Object, error));
    if (command.Kind == ObjectKind::Registry && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        return exitcode::KeyNotOpened;
    return exitcode::ReadFailed;
}

// Runs in a fixed order and stops at the first problem: parse the entry, check it targets the
// DACL, map mode and permission, resolve the trustee, read the current DACL, merge the one new
// entry and write it back. Each stage has its own exit code, so a bad parameter, an unknown
// trustee and a failed write can be told apart.
int ApplyAce(const Command& command, const std::wstring& name, const std::wstring& text, ToolLog& log) {
    AceEntry ace;
    std::wstring reason;
    if (!ReadAce(text, ace, reason)) {
        log.Add(L"ERROR: " + reason);
        return exitcode::Parameters;
    }
    if (ace.Where != L"dacl") {
        log.Add(L"ERROR: only the DACL can be changed (w:dacl): " + text);
        return exitcode::Parameters;
    }
    ACCESS_MODE mode = GRANT_ACCESS;
    if (!AccessMode(ace.Mode, mode)) {
        log.Add(L"ERROR: unknown mode: " + ace.Mode);
        return exitcode::Parameters;
    }
    const DWORD mask = PermissionMask(command.Kind, ace.Permission);
    // Revoke removes every entry of the trustee whatever its rights, so an empty or unknown
    // permission is allowed only there.
    if (mask == 0 && mode != REVOKE_ACCESS) {
        log.Add(L"ERROR: the permission is not valid for this object: " + ace.Permission);
        return exitcode::PermissionInvalid;
    }
    std::vector<BYTE> sid;
    if (!TrusteeSid(ace, sid)) {
        // The last error comes from the SID conversion or account lookup that failed inside
        // TrusteeSid.
        log.Add(Failure(L"Finding the SID of the trustee " + ace.Trustee, GetLastError()));
        return exitcode::TrusteeNotFound;
    }

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(name.c_str(), ObjectType(command.Kind), DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &rawDescriptor);
    if (read != ERROR_SUCCESS) return ReadFailure(command, read, log);
    // dacl points into this descriptor, so the descriptor must stay alive until SetEntriesInAclW
    // has copied the list.
    LocalPtr<void> descriptor(rawDescriptor);

    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = mode;
    entry.grfInheritance = Inheritance(command, ace);
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID the name field carries the SID bytes, which sid keeps alive until the
    // merge is done.
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
    PACL rawNew = nullptr;
    // Builds a new list from the old one plus this entry. The old list is left as it was, and
    // newDacl frees the new one.
    const DWORD merged = SetEntriesInAclW(1, &entry, dacl, &rawNew);
    if (merged != ERROR_SUCCESS) {
        log.Add(Failure(L"Building the new access control list", merged));
        return exitcode::General;
    }
    LocalPtr<ACL> newDacl(rawNew);
    // Only the DACL is written; owner, group and SACL are left as they are.
    const DWORD written = SetNamedSecurityInfoW(const_cast<LPWSTR>(name.c_str()), ObjectType(command.Kind),
                                                DACL_SECURITY_INFORMATION, nullptr, nullptr, newDacl.get(), nullptr);
    if (written != ERROR_SUCCESS) {
        log.Add(Failure(L"Setting the access control list of " + command.Object, written));
        return exitcode::ObjectNotSet;
    }
    log.Add(L"Changed the DACL of " + command.Object + L": " + text);
    return exitcode::Success;
}

SECURITY_INFORMATION InformationFor(const Parts& parts) {
    SECURITY_INFORMATION information = 0;
    if (parts.Dacl) information |= DACL_SECURITY_INFORMATION;
    if (parts.Sacl) information |= SACL_SECURITY_INFORMATION;
    if (parts.Owner) information |= OWNER_SECURITY_INFORMATION;
    if (parts.Group) information |= GROUP_SECURITY_INFORMATION;
    return information;
}

// Writes a byte order mark and then each line ending in CR LF, replacing any existing file. One
// line "a" is 4 characters, 8 bytes.
bool WriteUtf16File(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::wstring text = L"\xFEFF";
    for (const auto& line : lines) text += line + L"\r\n";
    OwnedHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD done = 0;
    return WriteFile(file.get(), text.data(), size, &done, nullptr) && done == size;
}

bool ReadUtf16File(const std::wstring& path, std::vector<std::wstring>& lines) {
    OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return false;
    }
    LARGE_INTEGER size{};
    // Files over 64 MiB are refused, which also keeps the size within the DWORD that ReadFile
    // takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done != bytes.size()))
        return false;
    // Only little-endian UTF-16 with its byte order mark is accepted, the form WriteUtf16File
    // produces. An empty file fails here.
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return false;
    // An odd trailing byte is dropped: 9 bytes give a mark and 3 characters.
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    std::copy(bytes.begin() + 2, bytes.begin() + 2 + text.size() * 2, reinterpret_cast<char*>(text.data()));
    size_t start = 0;
    // Splits on LF and drops a CR before it. Empty lines are skipped, so the final line break adds
    // no entry.
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return true;
}

int List(const Command& command, const std::wstring& name, ToolLog& log) {
    const std::wstring recursion = Lower(Trim(command.Recursion));
    // An empty value or "no" in any case is accepted; any other -rec value is refused.
    if (!recursion.empty() && recursion != L"no") {
        log.Add(L"ERROR: this tool backs up single objects only (-rec " + command.Recursion + L")");
        return exitcode::Parameters;
    }
    Parts parts = ReadParts(command.ListFormat);
    // Reading the SACL needs the security privilege, which is enabled on the process token first.
    if (parts.Sacl && !EnablePrivilege(SE_SECURITY_NAME)) {
        log.Add(L"ERROR: the privilege to read the SACL could not be enabled");
        return exitcode::PrivilegeNotEnabled;
    }
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    const DWORD read = GetNamedSecurityInfoW(name.c_str(), ObjectType(command.Kind), InformationFor(parts), nullptr,
                                             nullptr, nullptr, nullptr, &rawDescriptor);
    if (read != ERROR_SUCCESS) return ReadFailure(command, read, log);
    LocalPtr<void> descriptor(rawDescriptor);
    LPWSTR rawSddl = nullptr;
    // The same information flags are used for the conversion, so only the parts asked for appear
    // in the SDDL.
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1, InformationFor(parts),
                                                              &rawSddl, nullptr)) {
        log.Add(Failure(L"Converting the security descriptor of " + command.Object, GetLastError()));
        return exitcode::General;
    }
    LocalPtr<wchar_t> sddl(rawSddl);
    // Without -bckp the backup line goes only into the log, for example "C:\Data",file,"<sddl>".
    if (command.Backup.empty()) {
        log.Add(FormatBackupLine({command.Object, command.Kind, sddl.get()}));
        return exitcode::Success;
    }
    // The backup file holds exactly one line and is overwritten each time.
    if (!WriteUtf16File(command.Backup, {FormatBackupLine({command.Object, command.Kind, sddl.get()})})) {
        log.Add(Failure(L"Writing the backup file " + command.Backup, GetLastError()));
        return exitcode::General;
    }
    log.Add(L"Backed up the security descriptor of " + command.Object + L" to " + command.Backup);
    return exitcode::Success;
}

int RestoreOne(const BackupLine& line, ToolLog& log) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(line.Sddl.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
        log.Add(Failure(L"Reading the saved descriptor of " + line.Object, GetLastError()));
        return exitcode::General;
    }
    LocalPtr<void> descriptor(raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // control supplies the protected bits below. If it cannot be read it stays 0, and the lists
    // are written as unprotected.
    GetSecurityDescriptorControl(descriptor.get(), &control, &revision);
    SECURITY_INFORMATION information = 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr, sacl = nullptr;
    PSID owner = nullptr, group = nullptr;
    // Each part present in the saved descriptor is written back. The protected flag is carried
    // over, so an object that blocked inheritance still blocks it.
    if (GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) && present)
        information |=
            DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (GetSecurityDescriptorSacl(descriptor.get(), &present, &sacl, &defaulted) && present) {
        // A saved SACL cannot be written without the security privilege, so this line fails rather
        // than restoring the other parts without it.
        if (!EnablePrivilege(SE_SECURITY_NAME)) {
            log.Add(L"ERROR: the privilege to write the SACL could not be enabled");
            return exitcode::PrivilegeNotEnabled;
        }
        information |=
            SACL_SECURITY_INFORMATION | ((control & SE_SACL_PROTECTED) ? PROTECTED_SACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_SACL_SECURITY_INFORMATION);
    }
    if (GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) && owner)
        information |= OWNER_SECURITY_INFORMATION;
    if (GetSecurityDescriptorGroup(descriptor.get(), &group, &defaulted) && group)
        information |= GROUP_SECURITY_INFORMATION;
    // Giving an object back to an owner other than oneself needs the restore privilege.
    if (information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) (void)EnablePrivilege(SE_RESTORE_NAME);
    // The name comes from the saved line, not from -on, so one backup file can restore objects of
    // either kind.
    const std::wstring name = SecurityObjectName(line.Kind, line.Object);
    if (name.empty()) {
        log.Add(L"ERROR: the registry path is not valid: " + line.Object);
        return exitcode::RegistryPathIncorrect;
    }
    const DWORD written = SetNamedSecurityInfoW(const_cast<LPWSTR>(name.c_str()), ObjectType(line.Kind), information,
                                                owner, group, dacl, sacl);
    if (written != ERROR_SUCCESS) {
        log.Add(Failure(L"Restoring the security descriptor of " + line.Object, written));
        return exitcode::ObjectNotSet;
    }
    log.Add(L"Restored the security descriptor of " + line.Object);
    return exitcode::Success;
}

int Restore(const Command& command, ToolLog& log) {
    std::vector<std::wstring> lines;
    // A file holding only its byte order mark yields no lines, and the restore reports success.
    if (!ReadUtf16File(command.Backup, lines)) {
        log.Add(Failure(L"Reading the backup file " + command.Backup, GetLastError()));
        return exitcode::General;
    }
    int result = exitcode::Success;
    for (const auto& text : lines) {
        BackupLine line;
        if (!ReadBackupLine(text, line)) {
            log.Add(L"ERROR: a line of the backup file cannot be read: " + text);
            result = exitcode::General;
            continue;
        }
        // Every saved object is put back even when one fails; the first failure gives the exit code.
        const int one = RestoreOne(line, log);
        if (result == exitcode::Success) result = one;
    }
    return result;
}

}  // namespace

// CommandLineToArgvW treats its first word as the program name under other quoting rules, and for
// an empty line returns the running program's path. A placeholder word is therefore put in front
// and skipped.
std::vector<std::wstring> SplitArguments(std::wstring_view commandLine) {
    std::vector<std::wstring> arguments;
    const std::wstring line = L"x " + std::wstring(commandLine);
    int count = 0;
    LocalPtr<LPWSTR> split(CommandLineToArgvW(line.c_str(), &count));
    if (!split) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(split.get()[i]);
    return arguments;
}

// Parameter names match in any case. -silent and -ignoreerr take no value and are skipped, while
// every other name takes the next argument. A repeated parameter keeps its last value, except
// -ace, which collects every entry in order. For example, -on C:\Data -ot file -actn ace -ace
// "n:Users;p:read" passes every check below.
bool ReadCommand(const std::vector<std::wstring>& arguments, Command& command, std::wstring& reason) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring word = Lower(arguments[i]);
        if (word == L"-silent" || word == L"-ignoreerr") continue;
        std::wstring* value = nullptr;
        std::wstring type;
        if (word == L"-on")
            value = &command.Object;
        else if (word == L"-ot")
            value = &type;
        else if (word == L"-actn")
            value = &command.Action;
        else if (word == L"-lst")
            value = &command.ListFormat;
        else if (word == L"-bckp")
            value = &command.Backup;
        else if (word == L"-rec")
            value = &command.Recursion;
        else if (word == L"-log")
            value = &command.Log;
        else if (word != L"-ace") {
            reason = L"unknown parameter: " + arguments[i];
            return false;
        }
        if (i + 1 >= arguments.size()) {
            reason = L"the parameter " + arguments[i] + L" has no value";
            return false;
        }
        ++i;
        if (word == L"-ace") {
            command.Aces.push_back(arguments[i]);
            continue;
        }
        *value = arguments[i];
        if (word == L"-ot") {
            const std::wstring kind = Lower(type);
            if (kind == L"file")
                command.Kind = ObjectKind::File;
            else if (kind == L"reg")
                command.Kind = ObjectKind::Registry;
            else {
                reason = L"unknown object type: " + type;
                return false;
            }
        }
    }
    // An empty action falls through to the unknown-action error, so -actn is needed in effect.
    command.Action = Lower(command.Action);
    // restore also needs -on and a valid -ot, even though it uses the objects named in the backup
    // file.
    if (command.Object.empty() || command.Kind == ObjectKind::None) {
        reason = L"an object (-on) and its type (-ot) are needed";
        return false;
    }
    if (command.Action == L"ace" && command.Aces.empty()) {
        reason = L"the action ace needs an -ace entry";
        return false;
    }
    if (command.Action == L"restore" && command.Backup.empty()) {
        reason = L"the action restore needs a backup file (-bckp)";
        return false;
    }
    if (command.Action != L"ace" && command.Action != L"list" && command.Action != L"restore") {
        reason = L"unknown action: " + command.Action;
        return false;
    }
    return true;
}

// Splits on ';' into key:value parts at the first colon, so values may hold colons. Empty parts
// are skipped, and a repeated key keeps its last value. The trustee keeps its case while the other
// values are lowered; mode defaults to grant and target to dacl. For example,
// "n:Users;p:change;m:deny" gives a deny entry with change rights.
bool ReadAce(const std::wstring& text, AceEntry& ace, std::wstring& reason) {
    ace = AceEntry{};
    ace.Mode = L"grant";
    ace.Where = L"dacl";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        const std::wstring part =
            Trim(std::wstring_view(text).substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (!part.empty()) {
            const size_t colon = part.find(L':');
            if (colon == std::wstring::npos) {
                reason = L"an ACE part without its name: " + part;
                return false;
            }
            const std::wstring key = Lower(Trim(std::wstring_view(part).substr(0, colon)));
            const std::wstring value = Trim(std::wstring_view(part).substr(colon + 1));
            // Only the value y for s marks the trustee as a SID string; anything else means an
            // account name.
            if (key == L"n")
                ace.Trustee = value;
            else if (key == L"p")
                ace.Permission = Lower(value);
            else if (key == L"m")
                ace.Mode = Lower(value);
            else if (key == L"s")
                ace.TrusteeIsSid = Lower(value) == L"y";
            else if (key == L"w")
                ace.Where = Lower(value);
            else if (key == L"i")
                ace.Inheritance = Lower(value);
            else {
                reason = L"unknown ACE part: " + part;
                return false;
            }
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    if (ace.Trustee.empty()) {
        reason = L"the ACE names no trustee (n:)";
        return false;
    }
    return true;
}

// Looks for "w:" anywhere in the list format and reads up to the next ';', so "f:sddl;w:d,o" asks
// for DACL and owner. With no "w:", or only unknown letters, the DACL alone is chosen.
Parts ReadParts(const std::wstring& listFormat) {
    Parts parts;
    const std::wstring lower = Lower(listFormat);
    size_t at = lower.find(L"w:");
    // When no ';' follows, the length overshoots and substr clamps it to the end of the text.
    std::wstring what = at == std::wstring::npos ? L"d" : lower.substr(at + 2, lower.find(L';', at) - at - 2);
    size_t start = 0;
    while (start <= what.size()) {
        size_t comma = what.find(L',', start);
        const std::wstring part = Trim(
            std::wstring_view(what).substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (part == L"d") parts.Dacl = true;
        if (part == L"s") parts.Sacl = true;
        if (part == L"o") parts.Owner = true;
        if (part == L"g") parts.Group = true;
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    if (!parts.Dacl && !parts.Sacl && !parts.Owner && !parts.Group) parts.Dacl = true;
    return parts;
}

// Files pass through unchanged. A registry path has its root matched in any case, in long or short
// form, and replaced by the name the security API expects: "hklm\Software\X" becomes
// "MACHINE\Software\X". A root outside the four listed gives an empty name, which callers report
// as an invalid registry path.
std::wstring SecurityObjectName(ObjectKind kind, const std::wstring& object) {
    if (kind != ObjectKind::Registry) return object;
    const size_t slash = object.find(L'\\');
    const std::wstring root = Upper(object.substr(0, slash));
    const std::wstring rest = slash == std::wstring::npos ? L"" : object.substr(slash);
    // A whole hive is never an object: its entries would pass to every key below it.
    if (rest.find_first_not_of(L'\\') == std::wstring::npos) return {};
    struct Root {
        const wchar_t* Long;
        const wchar_t* Short;
        const wchar_t* Api;
    };
    static constexpr Root roots[] = {{L"HKEY_LOCAL_MACHINE", L"HKLM", L"MACHINE"},
                                     {L"HKEY_CURRENT_USER", L"HKCU", L"CURRENT_USER"},
                                     {L"HKEY_CLASSES_ROOT", L"HKCR", L"CLASSES_ROOT"},
                                     {L"HKEY_USERS", L"HKU", L"USERS"}};
    for (const auto& r : roots)
        if (root == r.Long || root == r.Short) return r.Api + rest;
    return {};
}

std::wstring FormatBackupLine(const BackupLine& line) {
    return L"\"" + line.Object + L"\"," + (line.Kind == ObjectKind::Registry ? L"reg" : L"file") + L",\"" + line.Sddl +
           L"\"";
}

bool ReadBackupLine(const std::wstring& text, BackupLine& line) {
    if (text.size() < 2 || text.front() != L'"') return false;
    // The object ends at the first quote followed by a comma, the kind runs to the next comma, and
    // everything after must be the quoted SDDL. "C:\Data",file,"<sddl>" gives C:\Data, file and
    // <sddl>.
    const size_t objectEnd = text.find(L"\",", 1);
    if (objectEnd == std::wstring::npos) return false;
    const size_t kindEnd = text.find(L',', objectEnd + 2);
    if (kindEnd == std::wstring::npos) return false;
    const std::wstring kind = Lower(text.substr(objectEnd + 2, kindEnd - objectEnd - 2));
    const std::wstring sddl = text.substr(kindEnd + 1);
    if (sddl.size() < 2 || sddl.front() != L'"' || sddl.back() != L'"') return false;
    if (kind == L"file")
        line.Kind = ObjectKind::File;
    else if (kind == L"reg")
        line.Kind = ObjectKind::Registry;
    else
        return false;
    line.Object = text.substr(1, objectEnd - 1);
    line.Sddl = sddl.substr(1, sddl.size() - 2);
    // Either empty field makes the line unreadable even when the quoting is right.
    return !line.Object.empty() && !line.Sddl.empty();
}

// Writes all lines as UTF-16 with a byte order mark, replacing the file.
bool ToolLog::Save(const std::wstring& path) const { return WriteUtf16File(path, lines_); }

int Execute(const Command& command, ToolLog& log) {
    // Restore is handled before the name check because it takes its objects from the backup file.
    if (command.Action == L"restore") return Restore(command, log);
    const std::wstring name = SecurityObjectName(command.Kind, command.Object);
    if (name.empty()) {
        log.Add(L"ERROR: the registry path is not valid: " + command.Object);
        return exitcode::RegistryPathIncorrect;
    }
    if (command.Action == L"list") return List(command, name, log);
    // Only ace is left after ReadCommand's checks. Entries are applied one by one, and the first
    // failure stops the rest, while entries already written stay changed.
    for (const auto& ace : command.Aces)
        if (const int code = ApplyAce(command, name, ace, log); code != exitcode::Success) return code;
    return exitcode::Success;
}

int RunTool(std::wstring_view arguments) {
    const std::vector<std::wstring> split = SplitArguments(arguments);
    Command command;
    std::wstring reason;
    ToolLog log;
    int code = exitcode::Success;
    // On a parameter error nothing is changed and the exit code is Parameters.
    if (!ReadCommand(split, command, reason)) {
        log.Add(L"ERROR: " + reason);
        code = exitcode::Parameters;
        // The log still goes where the command line asked, even when another part of it could not be read.
        for (size_t i = 0; i + 1 < split.size(); ++i)
            if (Lower(split[i]) == L"-log") command.Log = split[i + 1];
    } else {
        code = Execute(command, log);
    }
    log.Add(code == exitcode::Success ? L"Finished successfully."
                                      : L"Finished with error code " + std::to_wstring(code));
    // A failed save does not change the exit code, which reflects only the command.
    if (!command.Log.empty()) (void)log.Save(command.Log);
    return code;
}

}  // namespace acltool
