// Security group: the engine's own token, the accounts of this computer, the logged-on user's token with
// impersonation and that user's hive, and the 64-bit file-system redirection of a 32-bit engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace platform {

using TokenHandle = void*;  // a system token handle; nullptr when none

// One group of a token: its SID in text form and its attribute bits as the system sets them.
struct TokenGroup {
    std::wstring Sid;
    std::uint32_t Attributes = 0;
};

namespace sid {
inline constexpr const wchar_t* Administrators = L"S-1-5-32-544";
inline constexpr const wchar_t* LocalSystem = L"S-1-5-18";
}  // namespace sid

// The security of a file or folder as the system reports it: its owner, whether its access list is
// protected from inheritance, and that list in the system's text form.
struct PathSecurity {
    std::wstring OwnerSid;
    bool DaclProtected = false;
    std::wstring DaclText;  // "D:P(A;OICI;FA;;;BA)..."
};

// The access list the engine gives its own work folders and control files: Administrators and SYSTEM full
// control, users read and execute, nothing inherited from the parent.
inline constexpr const wchar_t* kProtectedDescriptor = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
// A file that holds a secret: administrators and the system only, nothing inherited.
inline constexpr const wchar_t* kSecretDescriptor = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)";

namespace group_attr {
inline constexpr std::uint32_t Enabled = 0x4;
inline constexpr std::uint32_t UseForDenyOnly = 0x10;
}  // namespace group_attr

inline constexpr std::uint32_t kUnknownSession = 0xFFFFFFFFu;

// A running process as the search for the desktop user's token sees it.
struct SessionProcess {
    std::uint32_t Id = 0;
    std::wstring Name;  // the program's file name, no folder
    std::uint32_t Session = kUnknownSession;
};

// What a switch of the 64-bit file-system redirection did.
enum class RedirectionCall {
    Switched,       // the system switched it
    Failed,         // the system refused
    Unavailable,    // this Windows has no such switch
    NotApplicable,  // a 64-bit process: it sees the 64-bit file system already and has nothing to switch
};

class Security {
public:
    virtual ~Security() = default;

    // The engine's own token.
    // Every group of the process token with its attributes, also groups present only for deny checks.
    virtual Status ProcessGroups(std::vector<TokenGroup>& groups);
    // Whether the process token is elevated; an error where the system cannot say (before Windows Vista).
    virtual Status ProcessElevation(bool& elevated);
    // The shell's test whether this process has administrator rights; nullopt when it cannot be called.
    virtual std::optional<bool> ShellAdminTest();

    // Accounts.
    // The engine's account in the SAM-compatible form: domain, backslash, user name.
    virtual Status AccountName(std::wstring& name);
    // The "UserName" of every item of the management query for the computer system, in the order given;
    // nullopt for an item whose name is null.
    virtual Status ConsoleUserNames(std::vector<std::optional<std::wstring>>& names);
    // The privilege level (0 guest, 1 user, 2 administrator) of an account from the network account
    // interface (level 2). False when this system has no such interface; status is the query's status.
    virtual bool AccountPrivilege(const std::wstring& server, const std::wstring& user, Status& status,
                                  std::uint32_t& privilege);
    // The SID, in text form, of an account named domain\user.
    virtual Status AccountSid(const std::wstring& account, std::wstring& sid);

    // Other processes' tokens and impersonation.
    virtual std::uint32_t ActiveConsoleSession();
    // The running processes in the system's order, each with its session.
    virtual Status SessionProcesses(std::vector<SessionProcess>& processes);
    // A primary token duplicated from a process's token, for the engine to keep. Closed with CloseToken.
    virtual Status TakeProcessToken(std::uint32_t processId, TokenHandle& token);
    // The SID, in text form, of the user a token belongs to.
    virtual Status TokenUserSid(TokenHandle token, std::wstring& sid);
    virtual void CloseToken(TokenHandle token);
    // The engine's thread acts as the token's user until Revert.
    virtual Status Impersonate(TokenHandle token);
    virtual Status Revert();
    // Expands the environment references in text ("%TMP%") with the environment of the token's user.
    virtual Status ExpandForUser(TokenHandle token, const std::wstring& text, std::wstring& expanded);
    // The hive of the account the thread acts as: the impersonated user's while impersonating. The key is an
    // ordinary registry key: the registry group given works below it and closes it.
    virtual Status OpenCurrentUserHive(std::uint32_t access, Registry& registry, OwnedKey& hive);

    // Enables or disables one privilege ("SeDebugPrivilege") of the engine's own token; the status of the
    // adjustment (NotAllAssigned when the token does not hold it).
    virtual Status SetOwnPrivilege(const std::wstring& privilege, bool enable);
    // The last sub-authority of a process token's integrity level (8192 medium, 12288 high).
    virtual Status ProcessIntegrity(std::uint32_t processId, std::uint32_t& level);
    // Whether the user can add files to the folder: the token's user when one is given, else this account as
    // it is without its administrator rights (as its programs run unelevated). Nothing when it cannot be told.
    virtual std::optional<bool> UserCanWriteFolder(TokenHandle userToken, const std::wstring& folder);

    // Files and folders the engine protects for itself.
    // Creates a folder (its parent must exist) with the given descriptor in the system's text form; the
    // system's AlreadyExists error when something has the name already.
    virtual Status CreateFolderWithSecurity(const std::wstring& path, const std::wstring& descriptor);
    // Replaces the owner and access list of an existing file or folder with those of the descriptor.
    virtual Status ApplySecurity(const std::wstring& path, const std::wstring& descriptor);
    virtual Status ReadSecurity(const std::wstring& path, PathSecurity& security);
    // The SID, in text form, of the user of the engine's own token.
    virtual Status ProcessUserSid(std::wstring& sid);

    // 64-bit file-system redirection. Disabling hands back the value that reverting expects.
    virtual RedirectionCall DisableFsRedirection(void*& saved);
    virtual RedirectionCall RevertFsRedirection(void* saved);
};

Security& RealSecurity();

// A token the engine keeps, closed through the group that took it.
using OwnedToken = OwnedBy<Security, TokenHandle, &Security::CloseToken>;

}  // namespace platform
