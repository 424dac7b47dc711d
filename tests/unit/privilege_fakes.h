// Stand-ins for the accounts of a computer, for the account, impersonation, registry and token tests: any
// mix of administrator and standard accounts, a logged-on user with his own hive (a scratch registry key),
// failures at chosen calls, and a 32-bit engine's redirection switch.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/shell.h"

namespace run {
struct Setup;
}

namespace testing_support {

// A fresh key "Software\SetupEngineTest-<pid>-<n>" under a root, removed with everything below it (in
// both registry views) at the end.
class ScratchRegistryKey {
public:
    explicit ScratchRegistryKey(HKEY root = HKEY_CURRENT_USER);
    ~ScratchRegistryKey();
    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;
    const std::wstring& Path() const { return path_; }  // below the root, no leading backslash
    std::wstring operator/(const std::wstring& below) const { return path_ + L"\\" + below; }

private:
    HKEY root_;
    std::wstring path_;
};

// What the system's registry holds, read past the engine's code. flag is KEY_WOW64_32KEY or KEY_WOW64_64KEY.
struct StoredValue {
    bool Found = false;
    DWORD Type = 0;
    std::wstring Text;
    DWORD Number = 0;
};
StoredValue ReadStored(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM flag = KEY_WOW64_64KEY);
bool KeyStored(HKEY root, const std::wstring& path, REGSAM flag = KEY_WOW64_64KEY);

struct FakeAccount {
    std::wstring Name;  // domain\user
    std::wstring Sid;
    std::wstring Profile;  // the profile folder the shell gives while acting as this account
    std::map<std::wstring, std::wstring> Environment;  // by upper-cased name
};

// One computer's accounts as the security group reports them. The engine runs as Own; every other account
// is a user the test may log on. Each account's hive is a key below HivesKey (under HKEY_CURRENT_USER).
class FakeSecurity : public platform::Security {
public:
    explicit FakeSecurity(std::wstring hivesKey = L"");

    FakeAccount Own{L"PC\\admin", L"S-1-5-21-7-7-7-500", L"C:\\users\\admin", {}};
    std::vector<FakeAccount> Others;
    void AddAccount(FakeAccount account) { Others.push_back(std::move(account)); }
    const FakeAccount* Find(const std::wstring& name) const;

    // The engine's own token.
    platform::Status GroupsStatus = 0;
    std::vector<platform::TokenGroup> Groups{{L"S-1-1-0", platform::group_attr::Enabled},
                                             {platform::sid::Administrators, platform::group_attr::Enabled}};
    platform::Status ElevationStatus = 0;
    bool Elevated = true;
    std::optional<bool> ShellSays = true;

    // Accounts.
    platform::Status NameStatus = 0;
    bool NameThrows = false;
    platform::Status QueryStatus = 0;
    std::vector<std::optional<std::wstring>> ConsoleNames;
    bool NetInterface = true;
    platform::Status NetStatus = 0;
    std::map<std::wstring, std::uint32_t> Privileges;               // by upper-cased user name
    std::vector<std::pair<std::wstring, std::wstring>> NetQueries;  // (server, user) asked

    // Processes of the computer and their owners.
    std::uint32_t ConsoleSession = 1;
    struct Process {
        platform::SessionProcess Entry;
        std::wstring Account;  // empty: the engine's own
    };
    std::vector<Process> Processes;
    void Run(std::uint32_t id, const std::wstring& name, const std::wstring& account, std::uint32_t session = 1) {
        Processes.push_back({{id, name, session}, account});
    }
    std::vector<std::uint32_t> TokensTaken;  // process ids, in order
    int TokensClosed = 0;
    int TokensOpen() const { return static_cast<int>(TokensTaken.size()) - TokensClosed; }

    // Impersonation and hives.
    platform::Status ImpersonateStatus = 0;
    platform::Status RevertStatus = 0;
    platform::Status HiveStatus = 0;
    std::wstring ActingAs;            // empty: the engine's own account
    std::vector<std::wstring> Calls;  // "Impersonate <account>", "Revert", "OpenHive <account>"
    std::wstring HivePathOf(const std::wstring& account) const;  // below HKEY_CURRENT_USER

    // 64-bit file-system redirection.
    platform::RedirectionCall DisableOutcome = platform::RedirectionCall::Switched;
    platform::RedirectionCall RevertOutcome = platform::RedirectionCall::Switched;
    int DisableCalls = 0;
    int RevertCalls = 0;
    void* SavedHandedOut = nullptr;  // the value the last disable gave
    std::vector<void*> RevertValues;

    platform::Status ProcessGroups(std::vector<platform::TokenGroup>& groups) override;
    platform::Status ProcessElevation(bool& elevated) override;
    std::optional<bool> ShellAdminTest() override { return ShellSays; }
    platform::Status AccountName(std::wstring& name) override;
    platform::Status ConsoleUserNames(std::vector<std::optional<std::wstring>>& names) override;
    bool AccountPrivilege(const std::wstring& server, const std::wstring& user, platform::Status& status,
                          std::uint32_t& privilege) override;
    platform::Status AccountSid(const std::wstring& account, std::wstring& sid) override;
    std::uint32_t ActiveConsoleSession() override { return ConsoleSession; }
    platform::Status SessionProcesses(std::vector<platform::SessionProcess>& processes) override;
    platform::Status TakeProcessToken(std::uint32_t processId, platform::TokenHandle& token) override;
    platform::Status TokenUserSid(platform::TokenHandle token, std::wstring& sid) override;
    void CloseToken(platform::TokenHandle token) override;
    platform::Status Impersonate(platform::TokenHandle token) override;
    platform::Status Revert() override;
    platform::Status ExpandForUser(platform::TokenHandle token, const std::wstring& text,
                                   std::wstring& expanded) override;
    platform::Status OpenCurrentUserHive(std::uint32_t access, platform::Registry& registry,
                                         platform::OwnedKey& hive) override;
    platform::RedirectionCall DisableFsRedirection(void*& saved) override;
    platform::RedirectionCall RevertFsRedirection(void* saved) override;

    // The account a token handed out by this fake belongs to.
    std::wstring AccountOfToken(platform::TokenHandle token) const;
    // A token for an account, as load time would have kept it.
    platform::OwnedToken TokenFor(const std::wstring& account);

private:
    std::wstring hivesKey_;
    std::vector<std::wstring> tokenAccounts_;  // token n (1-based) belongs to tokenAccounts_[n - 1]
    std::vector<bool> tokenClosed_;
    int nextSaved_ = 0x100;
};

// The shell's profile folder follows the account the fake security acts as.
class FakeShell : public platform::Shell {
public:
    explicit FakeShell(FakeSecurity& security) : security_(security) {}
    std::wstring SpecialFolder(int csidl) override;

private:
    FakeSecurity& security_;
};

// The process environment the engine sees, by upper-cased name.
class FakeEnvironment : public platform::Processes {
public:
    std::map<std::wstring, std::wstring> Values;
    std::wstring EnvironmentValue(const std::wstring& name) override {
        auto found = Values.find(foundation::Upper(name));
        return found == Values.end() ? std::wstring() : found->second;
    }
};

// The real registry with HKEY_LOCAL_MACHINE moved below a scratch key of HKEY_CURRENT_USER, so that a test
// can give machine-wide values of its own choosing.
class MachineHiveInScratch : public platform::Registry {
public:
    explicit MachineHiveInScratch(std::wstring scratchKey) : base_(std::move(scratchKey) + L"\\HKLM") {}
    // Where a machine-wide path lands below HKEY_CURRENT_USER.
    std::wstring Moved(const std::wstring& path) const { return path.empty() ? base_ : base_ + L"\\" + path; }
    platform::Status OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                   std::uint32_t access, platform::OwnedKey& key) override;
    platform::Status CreateKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                     std::uint32_t access, platform::OwnedKey& key) override;

private:
    std::wstring base_;
};

// An install log in a file of the test's own, and its lines read back with the time stamps cut off
// (" - Starting Impersonation"; an empty line stays empty).
void OpenTestLog(run::Setup& setup, const std::wstring& path);
std::vector<std::wstring> LoggedLines(run::Setup& setup);

}  // namespace testing_support
