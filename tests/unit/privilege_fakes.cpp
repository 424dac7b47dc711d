/*
 * Helpers for the privilege tests: a uniquely named scratch registry key, direct reads of the real
 * registry, and FakeSecurity, which scripts the outcome of each account, token, impersonation and
 * redirection call and records the calls made. Tokens are 1-based indices into the fake's
 * per-token lists. Impersonate sets ActingAs, and OpenCurrentUserHive then creates a real key
 * named after that account below the hives key, so a test's user hive is a key the test can read
 * directly. FakeShell and MachineHiveInScratch redirect one shell folder and the predefined
 * machine hive. OpenTestLog must come before LoggedLines, which closes the log in order to read
 * it.
 */
#include "privilege_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "run/setup.h"

namespace testing_support {

using platform::kOk;
using platform::Status;

// The name is unique per process and per object: the process id plus a shared atomic counter, so
// the third key made in process 42 is Software\SetupEngineTest-42-2. The key is created in the
// 64-bit view, and a failure to create it is ignored.
ScratchRegistryKey::ScratchRegistryKey(HKEY root) : root_(root) {
    static std::atomic<unsigned> counter{0};
    path_ = L"Software\\SetupEngineTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

ScratchRegistryKey::~ScratchRegistryKey() {
    // This is the part of the path after "Software\".
    const std::wstring name = path_.substr(path_.find(L'\\') + 1);
    // Both views are cleaned because tests write to either. A view whose Software key cannot be
    // opened is skipped; otherwise the subtree is removed first, then the key itself.
    for (REGSAM flag : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(root_, L"Software", 0, KEY_ALL_ACCESS | flag, &software) != ERROR_SUCCESS) continue;
        RegDeleteTreeW(software, name.c_str());
        RegDeleteKeyExW(software, name.c_str(), flag, 0);
        RegCloseKey(software);
    }
}

StoredValue ReadStored(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM flag) {
    StoredValue stored;
    HKEY key = nullptr;
    // A missing key leaves Found false.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | flag, &key) != ERROR_SUCCESS) return stored;
    BYTE data[4096] = {};
    // The size leaves room for one wchar_t, so the zeroed buffer always ends in a terminator, even
    // for a string stored without one.
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &stored.Type, data, &size) == ERROR_SUCCESS) {
        stored.Found = true;
        // Text is taken only up to its first NUL. Types other than these three are reported as
        // found but carry neither text nor a number.
        if (stored.Type == REG_SZ || stored.Type == REG_EXPAND_SZ) stored.Text = reinterpret_cast<wchar_t*>(data);
        if (stored.Type == REG_DWORD) stored.Number = *reinterpret_cast<DWORD*>(data);
    }
    RegCloseKey(key);
    return stored;
}

bool KeyStored(HKEY root, const std::wstring& path, REGSAM flag) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | flag, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

FakeSecurity::FakeSecurity(std::wstring hivesKey) : hivesKey_(std::move(hivesKey)) {}

// An empty name or the own name (compared case-insensitively) gives Own; otherwise the first
// case-insensitive match among Others is returned, or null if there is none.
const FakeAccount* FakeSecurity::Find(const std::wstring& name) const {
    if (name.empty() || foundation::EqualsNoCase(name, Own.Name)) return &Own;
    for (const FakeAccount& account : Others)
        if (foundation::EqualsNoCase(account.Name, name)) return &account;
    return nullptr;
}

// A known account's stored spelling is used, so names differing only in case share a hive.
// Backslashes become underscores, so PC\bob maps to <hivesKey>\Hives\PC_bob.
std::wstring FakeSecurity::HivePathOf(const std::wstring& account) const {
    std::wstring name = Find(account) ? Find(account)->Name : account;
    for (wchar_t& c : name)
        if (c == L'\\') c = L'_';
    return hivesKey_ + L"\\Hives\\" + name;
}

Status FakeSecurity::ProcessGroups(std::vector<platform::TokenGroup>& groups) {
    if (GroupsStatus != kOk) return GroupsStatus;
    groups = Groups;
    return kOk;
}

Status FakeSecurity::ProcessElevation(bool& elevated) {
    if (ElevationStatus != kOk) return ElevationStatus;
    elevated = Elevated;
    return kOk;
}

Status FakeSecurity::AccountName(std::wstring& name) {
    // NameThrows is checked first, so it wins over NameStatus.
    if (NameThrows) throw std::bad_alloc();
    if (NameStatus != kOk) return NameStatus;
    name = Own.Name;
    return kOk;
}

Status FakeSecurity::ConsoleUserNames(std::vector<std::optional<std::wstring>>& names) {
    if (QueryStatus != kOk) return QueryStatus;
    names = ConsoleNames;
    return kOk;
}

bool FakeSecurity::AccountPrivilege(const std::wstring& server, const std::wstring& user, Status& status,
                                    std::uint32_t& privilege) {
    // Returning false means the network interface is unavailable. Otherwise the query is recorded
    // and status is set to the scripted NetStatus, or to 2221 when that is ok but the upper-cased
    // user is not in Privileges. privilege is written only when the final status is ok.
    if (!NetInterface) return false;
    NetQueries.emplace_back(server, user);
    status = NetStatus;
    auto found = Privileges.find(foundation::Upper(user));
    if (status == kOk && found == Privileges.end()) status = 2221;  // no such user
    if (status == kOk) privilege = found->second;
    return true;
}

Status FakeSecurity::AccountSid(const std::wstring& account, std::wstring& sid) {
    const FakeAccount* found = Find(account);
    if (!found) return 1332;  // none mapped
    sid = found->Sid;
    return kOk;
}

Status FakeSecurity::SessionProcesses(std::vector<platform::SessionProcess>& processes) {
    // The list is cleared first, so it holds exactly the scripted Processes.
    processes.clear();
    for (const Process& process : Processes) processes.push_back(process.Entry);
    return kOk;
}

// The handle is index + 1 into tokenAccounts_, so it is never null. The account is stored in
// Find's spelling when known. An unknown process id returns 87 and hands out no token.
Status FakeSecurity::TakeProcessToken(std::uint32_t processId, platform::TokenHandle& token) {
    for (const Process& process : Processes) {
        if (process.Entry.Id != processId) continue;
        TokensTaken.push_back(processId);
        tokenAccounts_.push_back(Find(process.Account) ? Find(process.Account)->Name : process.Account);
        tokenClosed_.push_back(false);
        token = reinterpret_cast<platform::TokenHandle>(static_cast<std::uintptr_t>(tokenAccounts_.size()));
        return kOk;
    }
    return 87;
}

std::wstring FakeSecurity::AccountOfToken(platform::TokenHandle token) const {
    const auto index = reinterpret_cast<std::uintptr_t>(token);
    // A null handle, or one past the list, gives the placeholder name "<no token>" instead of
    // indexing out of range.
    if (index == 0 || index > tokenAccounts_.size()) return L"<no token>";
    return tokenAccounts_[index - 1];
}

platform::OwnedToken FakeSecurity::TokenFor(const std::wstring& account) {
    // A 0 in TokensTaken marks a token that was not taken from a process.
    TokensTaken.push_back(0);
    tokenAccounts_.push_back(account);
    tokenClosed_.push_back(false);
    return platform::OwnedToken(
        *this, reinterpret_cast<platform::TokenHandle>(static_cast<std::uintptr_t>(tokenAccounts_.size())));
}

Status FakeSecurity::TokenUserSid(platform::TokenHandle token, std::wstring& sid) {
    const FakeAccount* account = Find(AccountOfToken(token));
    if (!account) return 1332;
    sid = account->Sid;
    return kOk;
}

void FakeSecurity::CloseToken(platform::TokenHandle token) {
    const auto index = reinterpret_cast<std::uintptr_t>(token);
    // A second close, a null handle or an unknown one does not change the count.
    if (index == 0 || index > tokenClosed_.size() || tokenClosed_[index - 1]) return;
    tokenClosed_[index - 1] = true;
    ++TokensClosed;
}

Status FakeSecurity::Impersonate(platform::TokenHandle token) {
    // The attempt is recorded before any failure, so refused impersonations still appear in Calls.
    // A null token with no scripted failure gives 6. ActingAs changes only on success.
    Calls.push_back(L"Impersonate " + AccountOfToken(token));
    if (ImpersonateStatus != kOk) return ImpersonateStatus;
    if (!token) return 6;
    ActingAs = AccountOfToken(token);
    return kOk;
}

Status FakeSecurity::Revert() {
    // Recorded first; when the revert fails, ActingAs keeps the impersonated account.
    Calls.push_back(L"Revert");
    if (RevertStatus != kOk) return RevertStatus;
    ActingAs.clear();
    return kOk;
}

Status FakeSecurity::ExpandForUser(platform::TokenHandle token, const std::wstring& text, std::wstring& expanded) {
    const FakeAccount* account = Find(AccountOfToken(token));
    if (!account) return 1332;
    expanded = text;
    // Only a whole text of the form %NAME%, with something between the signs, is looked up
    // (upper-cased) in the account's environment. Anything else, or an unknown name, comes back
    // unchanged. For example, "%appdata%" looks up APPDATA, while "%%" stays "%%".
    if (text.size() > 2 && text.front() == L'%' && text.back() == L'%') {
        auto found = account->Environment.find(foundation::Upper(text.substr(1, text.size() - 2)));
        if (found != account->Environment.end()) expanded = found->second;
    }
    return kOk;
}

Status FakeSecurity::OpenCurrentUserHive(std::uint32_t access, platform::Registry& registry, platform::OwnedKey& hive) {
    // Records whose hive is opened: the own name when nothing is being impersonated, matching
    // HivePathOf(""), which resolves to Own.
    Calls.push_back(L"OpenHive " + (ActingAs.empty() ? Own.Name : ActingAs));
    if (HiveStatus != kOk) return HiveStatus;
    HKEY key = nullptr;
    // Creates the key if needed, in the 64-bit view. On failure the key handed back is empty and
    // the Windows status is returned.
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, HivePathOf(ActingAs).c_str(), 0, nullptr, 0,
                                 access | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    hive = platform::OwnedKey(registry, rc == ERROR_SUCCESS ? key : nullptr);
    return static_cast<Status>(rc);
}

platform::RedirectionCall FakeSecurity::DisableFsRedirection(void*& saved) {
    ++DisableCalls;
    // Only Switched hands out a fresh saved value from nextSaved_; any other outcome leaves saved
    // untouched.
    if (DisableOutcome == platform::RedirectionCall::Switched) {
        saved = reinterpret_cast<void*>(static_cast<std::uintptr_t>(nextSaved_++));
        SavedHandedOut = saved;
    }
    return DisableOutcome;
}

platform::RedirectionCall FakeSecurity::RevertFsRedirection(void* saved) {
    ++RevertCalls;
    // Every value passed is recorded, whatever outcome is scripted.
    RevertValues.push_back(saved);
    return RevertOutcome;
}

std::wstring FakeShell::SpecialFolder(int csidl) {
    // Only this one folder is faked: it returns the profile of the account being acted as (Own
    // when not impersonating), or empty when unknown. Every other folder goes to the real shell.
    if (csidl != 0x28) return platform::Shell::SpecialFolder(csidl);
    const FakeAccount* account = security_.Find(security_.ActingAs);
    return account ? account->Profile : std::wstring();
}

namespace {
platform::KeyRoot MovedRoot(const platform::KeyRoot& root) {
    // Roots that are already opened, and other predefined hives, pass through unchanged; only the
    // predefined LocalMachine root becomes the predefined CurrentUser.
    if (root.Opened || root.Predefined != platform::Hive::LocalMachine) return root;
    return platform::KeyRoot{platform::Hive::CurrentUser, nullptr};
}
}  // namespace

Status MachineHiveInScratch::OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                           std::uint32_t access, platform::OwnedKey& key) {
    // The path is rewritten only when the root itself is moved; view and access pass through as
    // given.
    const bool moved = !root.Opened && root.Predefined == platform::Hive::LocalMachine;
    return Registry::OpenKeyHandle(MovedRoot(root), moved ? Moved(path) : path, view, access, key);
}

Status MachineHiveInScratch::CreateKeyHandle(const platform::KeyRoot& root, const std::wstring& path,
                                             platform::View view, std::uint32_t access, platform::OwnedKey& key) {
    const bool moved = !root.Opened && root.Predefined == platform::Hive::LocalMachine;
    return Registry::CreateKeyHandle(MovedRoot(root), moved ? Moved(path) : path, view, access, key);
}

void OpenTestLog(run::Setup& setup, const std::wstring& path) {
    const int number = setup.Files.FreeFileNumber();
    // The log file is opened for UTF-16LE output on a free file number, and the setup's log is
    // pointed at that number and path.
    ASSERT_TRUE(setup.Files.OpenForOutput(path, number, foundation::codepage::Utf16Le, true));
    setup.Log.LogHandle = number;
    setup.Log.LogPath = path;
}

std::vector<std::wstring> LoggedLines(run::Setup& setup) {
    // Closes the log before reading it and sets the handle to 0, so call this once, after the
    // steps whose lines are checked.
    if (setup.Log.LogHandle != 0) setup.Files.CloseFile(setup.Log.LogHandle);
    setup.Log.LogHandle = 0;
    std::wstring text;
    EXPECT_TRUE(setup.Files.GetContents(setup.Log.LogPath, text));
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Splits on CRLF and drops any trailing text that has no CRLF.
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        std::wstring line = text.substr(start, end - start);
        const size_t dash = line.find(L" - ");
        // Each line keeps everything from its first " - " on, dropping what comes before it. Lines
        // without one, such as the empty line, are kept whole.
        lines.push_back(dash == std::wstring::npos ? line : line.substr(dash));
    }
    return lines;
}

}  // namespace testing_support
