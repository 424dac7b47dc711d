// Security permissions ("ACLITEM:" blocks): access control lists of files, folders and registry keys changed
// through the permissions tool, which the product's uninstaller writes out on request. Each change is backed
// up first and its restore command kept for the uninstaller.
#pragma once

#include <cstdint>
#include <string>

namespace run {
struct Setup;
}

namespace sysconfig {

inline constexpr const wchar_t* kPermissionsToolName = L"KWB-SetACL.exe";
// Marks a recorded restore made in the logged-on user's name, so the uninstaller makes it in that name too.
inline constexpr const wchar_t* kUserContextMark = L"<IMP>";

// The permissions phase of the install.
void ApplyAclItems(run::Setup& setup);

// The tool's command for an item other than "Custom": the object, its type, one DACL entry.
std::wstring AclItemCommand(const run::Setup& setup, const std::wstring& kind, const std::wstring& object,
                            const std::wstring& appliesTo, const std::wstring& permission, const std::wstring& mode);

struct PermissionsBackup {
    std::wstring RestoreCommand;  // empty: nothing to restore
    bool Failed = false;          // a backup was due and did not succeed: the change must not be made
};
// Saves the permissions a command is about to change (file and registry objects only) into the program
// folder's "UninstData" and gives the command that puts them back.
PermissionsBackup BackUpPermissions(run::Setup& setup, const std::wstring& command);

// True when a line of the tool's log says access was denied; the log file is deleted.
bool OutputSaysAccessDenied(run::Setup& setup, const std::wstring& file);

// Whether the tool must run in the logged-on user's name for a command: it works on HKEY_CURRENT_USER while
// the install impersonates that user, whose temporary folder is known.
bool RunsInUserContext(const run::Setup& setup, const std::wstring& command);

struct PermissionsToolRun {
    bool Ran = false;            // started and waited for
    bool NotPlaced = false;      // to run as the user, but it could not be put into the user's temporary folder
    std::uint32_t ExitCode = 0;  // 99 when a reported success logged "Access is denied"
};
// Runs the tool from the temporary folder on a command with its log going to outputName in the temporary
// folder (read for "Access is denied" and deleted). asUser: a copy in the logged-on user's temporary folder
// runs with that user's token, its log written there first.
PermissionsToolRun RunPermissionsTool(run::Setup& setup, const std::wstring& command, const std::wstring& outputName,
                                      bool asUser);

// A recorded "ACLCUSTOMLINE:" text as the uninstaller runs it: the command, and whether it was recorded in
// the logged-on user's name and that user's token is at hand to run it so.
struct RecordedPermissionLine {
    std::wstring Command;
    bool Marked = false;
    bool AsUser = false;
};
RecordedPermissionLine ReadRecordedPermissionLine(const run::Setup& setup, const std::wstring& text);
// For a line recorded in the user's name that must run as another account: true unless it restores a backup
// that names anything but keys of HKEY_CURRENT_USER (or cannot be read). A change that is no restore passes.
bool RestoreStaysInUsersHive(run::Setup& setup, const std::wstring& command);

// The log line for a tool exit code other than 0.
std::wstring AclToolErrorLine(std::uint32_t code);

}  // namespace sysconfig
