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

// The log line for a tool exit code other than 0.
std::wstring AclToolErrorLine(std::uint32_t code);

}  // namespace sysconfig
