/*
 * Implements the Security group with Win32 token, account, process, descriptor and redirection
 * calls. LastError, SidText and TokenInformation are shared helpers that turn a failed call into a
 * Status and read variable-size token data. Entry points that some systems lack are resolved
 * through SystemExport when their method runs. A missing entry then gives ERROR_PROC_NOT_FOUND,
 * nullopt, false, a fallback value or Unavailable instead of a call. TakeProcessToken returns a
 * token the caller owns and must pass to CloseToken. Impersonate changes the calling thread until
 * Revert, which also changes what TokenAccountName and OpenCurrentUserHive see.
 */
#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <wbemcli.h>

#include "platform/com_ptr.h"
#include "platform/handle_traits_win32.h"
#include "platform/security.h"

namespace platform {

namespace {

// Clears the VARIANT on every return path of the query loop, which frees any string a property
// read left in it. Copying is deleted so the VARIANT is never cleared twice.
struct VariantGuard {
    VARIANT Value;
    VariantGuard() { VariantInit(&Value); }
    ~VariantGuard() { VariantClear(&Value); }
    VariantGuard(const VariantGuard&) = delete;
    VariantGuard& operator=(const VariantGuard&) = delete;
};

// A failed call whose last error is zero still yields a failure status, ERROR_GEN_FAILURE.
Status LastError() {
    DWORD error = GetLastError();
    return error != 0 ? static_cast<Status>(error) : static_cast<Status>(ERROR_GEN_FAILURE);
}

Status SidText(PSID sid, std::wstring& text) {
    wchar_t* raw = nullptr;
    if (!ConvertSidToStringSidW(sid, &raw)) return LastError();
    // The system allocates the string; UniqueLocal frees it once the text has been copied.
    UniqueLocal owned(raw);
    text = raw;
    return kOk;
}

// Token information of a variable size: asks for the size first.
Status TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<std::uint8_t>& buffer) {
    // The first call, with no buffer, is a size probe: it fails with ERROR_INSUFFICIENT_BUFFER and
    // reports the size, and any other failure is returned. The filled buffer holds both the
    // structure and the SIDs it points into, so those pointers are valid only while the buffer
    // lives.
    DWORD size = 0;
    if (!GetTokenInformation(token, kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return LastError();
    buffer.assign(size, 0);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return LastError();
    return kOk;
}

// Query access only. The handle is closed by the caller's UniqueKernelHandle.
Status OpenOwnToken(UniqueKernelHandle& token) {
    HANDLE h = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h)) return LastError();
    token.Reset(h);
    return kOk;
}

// COM for the calling thread for the length of one query; a thread that already has COM keeps it as it is.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // Only a successful initialisation, S_FALSE included, is balanced by CoUninitialize.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // RPC_E_CHANGED_MODE means the thread already uses COM in another apartment. COM can still be
    // used there, but this scope must not uninitialise it.
    bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

Status FromHresult(HRESULT hr) { return static_cast<Status>(hr); }

// The management interface of the local computer, asked as the script moniker
// "winmgmts:{impersonationLevel=impersonate}!\\.\root\cimv2" asks it, through the locator: the same service and
// namespace at the same impersonation level, without loading the scripting layer and parsing a moniker first.
constexpr const wchar_t* kManagementNamespace = L"\\\\.\\root\\cimv2";
// The query selects every property of each instance; the loop reads only UserName.
constexpr const wchar_t* kComputerSystemQuery = L"Select * from Win32_ComputerSystem";
constexpr const wchar_t* kUserNameProperty = L"UserName";

}  // namespace

Status Security::ProcessGroups(std::vector<TokenGroup>& groups) {
    groups.clear();
    UniqueKernelHandle token;
    if (Status rc = OpenOwnToken(token); rc != kOk) return rc;
    std::vector<std::uint8_t> buffer;
    if (Status rc = TokenInformation(token.Get(), TokenGroups, buffer); rc != kOk) return rc;
    // The list and its SIDs are read from buffer before buffer goes out of scope.
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        TokenGroup group;
        group.Attributes = list->Groups[i].Attributes;
        // A SID that fails to convert stops the walk and returns its error, and the groups already
        // added stay in the list.
        if (Status rc = SidText(list->Groups[i].Sid, group.Sid); rc != kOk) return rc;
        groups.push_back(std::move(group));
    }
    return kOk;
}

Status Security::ProcessElevation(bool& elevated) {
    UniqueKernelHandle token;
    if (Status rc = OpenOwnToken(token); rc != kOk) return rc;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The record has a fixed size, so one call suffices. Where the system does not know this
    // information class, the call's error is returned and elevated is left unchanged.
    if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return LastError();
    elevated = elevation.TokenIsElevated != 0;
    return kOk;
}

std::optional<bool> Security::ShellAdminTest() {
    using IsUserAdminFn = BOOL(WINAPI*)();
    auto test = SystemExport<IsUserAdminFn>(L"shell32.dll", MAKEINTRESOURCEA(680));
    // Without the export, the answer is nullopt rather than a guess.
    if (!test) return std::nullopt;
    return test() != FALSE;
}

namespace {

// The account of the thread's token (the impersonated user's while impersonating, else the process's) as
// domain\user, from its SID: the same text as the SAM-compatible name, without loading the security-support
// DLLs, which are slow to start.
Status TokenAccountName(std::wstring& name) {
    HANDLE handle = nullptr;
    // The thread token is opened with the process's own rights. It does not exist when the thread
    // is not impersonating, and then the process token is used instead.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &handle) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &handle))
        return LastError();
    UniqueKernelHandle token(handle);
    std::vector<std::uint8_t> buffer;
    if (Status rc = TokenInformation(token.Get(), TokenUser, buffer); rc != kOk) return rc;
    PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    DWORD userSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // A size probe that is expected to fail: it sets userSize and domainSize to the room needed,
    // NUL included. A userSize of zero means the SID could not be looked up.
    LookupAccountSidW(nullptr, sid, nullptr, &userSize, nullptr, &domainSize, &use);
    if (userSize == 0) return LastError();
    std::wstring user(userSize, L'\0');
    std::wstring domain(domainSize + 1, L'\0');
    if (!LookupAccountSidW(nullptr, sid, user.data(), &userSize, domain.data(), &domainSize, &use)) return LastError();
    // Both strings were sized with spare room, so they are cut at their first NUL.
    user.resize(wcsnlen(user.c_str(), user.size()));
    domain.resize(wcsnlen(domain.c_str(), domain.size()));
    // ERROR_NONE_MAPPED when either part is empty, which makes AccountName fall back.
    if (user.empty() || domain.empty()) return ERROR_NONE_MAPPED;
    name = domain + L"\\" + user;
    return kOk;
}

}  // namespace

Status Security::AccountName(std::wstring& name) {
    // Any failure of the token route falls back to GetUserNameExW with the SAM-compatible form.
    if (TokenAccountName(name) == kOk) return kOk;
    using GetUserNameExFn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
    constexpr int kNameSamCompatible = 2;
    auto getName = SystemExport<GetUserNameExFn>(L"secur32.dll", "GetUserNameExW");
    if (!getName) return ERROR_PROC_NOT_FOUND;
    // 512 characters. A longer name fails with the call's error and is not retried.
    std::wstring buffer(512, L'\0');
    ULONG size = static_cast<ULONG>(buffer.size());
    if (!getName(kNameSamCompatible, buffer.data(), &size)) return LastError();
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    name = std::move(buffer);
    return kOk;
}

Status Security::ConsoleUserNames(std::vector<std::optional<std::wstring>>& names) {
    names.clear();
    ComScope com;
    if (!com.Usable()) return FromHresult(com.Result());
    ComPtr<IWbemLocator> locator;
    HRESULT hr =
        CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.PutVoid());
    if (FAILED(hr)) return FromHresult(hr);
    UniqueBstr space(SysAllocString(kManagementNamespace));
    UniqueBstr query(SysAllocString(kComputerSystemQuery));
    UniqueBstr language(SysAllocString(L"WQL"));
    if (!space || !query || !language) return ERROR_NOT_ENOUGH_MEMORY;
    ComPtr<IWbemServices> services;
    // Null credentials connect to the local namespace as the current account.
    hr = locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put());
    if (FAILED(hr)) return FromHresult(hr);
    // Impersonation lets the service answer as the caller. A service object loaded into this process has no
    // proxy to set it on, and that refusal is not a failure of the query.
    (void)CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, nullptr,
                            RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    ComPtr<IEnumWbemClassObject> each;
    hr = services->ExecQuery(language.Get(), query.Get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                             nullptr, each.Put());
    if (FAILED(hr)) return FromHresult(hr);
    for (;;) {
        ComPtr<IWbemClassObject> object;
        ULONG fetched = 0;
        // One object is fetched at a time, with no timeout. A non-S_OK success, or nothing
        // fetched, ends the enumeration.
        hr = each->Next(static_cast<long>(WBEM_INFINITE), 1, object.Put(), &fetched);
        if (FAILED(hr)) return FromHresult(hr);
        if (hr != S_OK || fetched == 0) break;
        VariantGuard value;
        hr = object->Get(kUserNameProperty, 0, &value.Value, nullptr, nullptr);
        if (FAILED(hr)) return FromHresult(hr);
        // A null or empty value is kept as nullopt, so positions in names still match the items in
        // order.
        if (value.Value.vt == VT_NULL || value.Value.vt == VT_EMPTY) {
            names.emplace_back(std::nullopt);
        } else if (value.Value.vt == VT_BSTR) {
            BSTR text = value.Value.bstrVal;
            // The length comes from SysStringLen, so embedded NULs are kept. A null BSTR becomes
            // an empty string.
            names.emplace_back(text ? std::wstring(text, SysStringLen(text)) : std::wstring());
        } else {
            // Any other value type fails the whole call, and the names already collected are left
            // in the list.
            return FromHresult(DISP_E_TYPEMISMATCH);
        }
    }
    return kOk;
}

bool Security::AccountPrivilege(const std::wstring& server, const std::wstring& user, Status& status,
                                std::uint32_t& privilege) {
    using NetUserGetInfoFn = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
    using NetApiBufferFreeFn = NET_API_STATUS(WINAPI*)(LPVOID);
    auto getInfo = SystemExport<NetUserGetInfoFn>(L"netapi32.dll", "NetUserGetInfo");
    auto freeBuffer = SystemExport<NetApiBufferFreeFn>(L"netapi32.dll", "NetApiBufferFree");
    // Returns false only when netapi32 lacks one of the exports. When the query fails, the result
    // is true with status set and privilege unchanged.
    if (!getInfo || !freeBuffer) return false;
    LPBYTE buffer = nullptr;
    status = static_cast<Status>(getInfo(server.c_str(), user.c_str(), 2, &buffer));
    if (status == kOk && buffer) privilege = reinterpret_cast<const USER_INFO_2*>(buffer)->usri2_priv;
    // The buffer is freed whenever the system returned one, whether or not the query succeeded.
    if (buffer) freeBuffer(buffer);
    return true;
}

Status Security::AccountSid(const std::wstring& account, std::wstring& sid) {
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // A size probe, as in TokenAccountName. sidSize stays zero when the name cannot be resolved.
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return LastError();
    std::vector<std::uint8_t> sidBuffer(sidSize, 0);
    std::wstring domain(domainSize + 1, L'\0');
    if (!LookupAccountNameW(nullptr, account.c_str(), sidBuffer.data(), &sidSize, domain.data(), &domainSize, &use))
        return LastError();
    return SidText(sidBuffer.data(), sid);
}

std::uint32_t Security::ActiveConsoleSession() {
    using ConsoleSessionFn = DWORD(WINAPI*)();
    auto session = SystemExport<ConsoleSessionFn>(L"kernel32.dll", "WTSGetActiveConsoleSessionId");
    return session ? session() : 0;  // without the call the console is session 0
}

Status Security::SessionProcesses(std::vector<SessionProcess>& processes) {
    processes.clear();
    using SessionOfProcessFn = BOOL(WINAPI*)(DWORD, DWORD*);
    // May be null. Each process's Session then stays kUnknownSession, as it does when the call
    // fails for a single process.
    auto sessionOf = SystemExport<SessionOfProcessFn>(L"kernel32.dll", "ProcessIdToSessionId");
    UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return LastError();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // A snapshot whose first entry cannot be read returns that error. The loop ends quietly when
    // Process32NextW fails.
    if (!Process32FirstW(snapshot.Get(), &entry)) return LastError();
    do {
        SessionProcess process;
        process.Id = entry.th32ProcessID;
        process.Name = entry.szExeFile;
        DWORD session = 0;
        if (sessionOf && sessionOf(entry.th32ProcessID, &session)) process.Session = session;
        processes.push_back(std::move(process));
    } while (Process32NextW(snapshot.Get(), &entry));
    return kOk;
}

Status Security::TakeProcessToken(std::uint32_t processId, TokenHandle& token) {
    token = nullptr;
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    // The limited right is tried when the process refuses the full query right.
    if (!process) process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return LastError();
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.Get(), TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) return LastError();
    UniqueKernelHandle original(raw);
    HANDLE copy = nullptr;
    // A primary token at impersonation level with the most access allowed. The original handle
    // closes on return, and the copy goes to the caller to close with CloseToken.
    if (!DuplicateTokenEx(original.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &copy))
        return LastError();
    token = copy;
    return kOk;
}

Status Security::TokenUserSid(TokenHandle token, std::wstring& sid) {
    std::vector<std::uint8_t> buffer;
    if (Status rc = TokenInformation(static_cast<HANDLE>(token), TokenUser, buffer); rc != kOk) return rc;
    return SidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, sid);
}

void Security::CloseToken(TokenHandle token) {
    // Null is ignored, so an empty token can be passed here.
    if (token) CloseHandle(static_cast<HANDLE>(token));
}

Status Security::Impersonate(TokenHandle token) {
    return ImpersonateLoggedOnUser(static_cast<HANDLE>(token)) ? kOk : LastError();
}

Status Security::Revert() { return RevertToSelf() ? kOk : LastError(); }

Status Security::ExpandForUser(TokenHandle token, const std::wstring& text, std::wstring& expanded) {
    using ExpandForUserFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, DWORD);
    auto expand = SystemExport<ExpandForUserFn>(L"userenv.dll", "ExpandEnvironmentStringsForUserW");
    if (!expand) return ERROR_PROC_NOT_FOUND;
    // The output is a fixed 32768-character buffer, trimmed at its first NUL after expansion.
    std::wstring buffer(32768, L'\0');
    if (!expand(static_cast<HANDLE>(token), text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
        return LastError();
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    expanded = std::move(buffer);
    return kOk;
}

Status Security::OpenCurrentUserHive(std::uint32_t access, Registry& registry, OwnedKey& hive) {
    HKEY h = nullptr;
    LSTATUS rc = RegOpenCurrentUser(access, &h);
    // On failure hive still receives a null key, so it never keeps a handle from an earlier open.
    hive = OwnedKey(registry, rc == ERROR_SUCCESS ? h : nullptr);
    return static_cast<Status>(rc);
}

RedirectionCall Security::DisableFsRedirection(void*& saved) {
#if defined(_WIN64)
    (void)saved;
    return RedirectionCall::NotApplicable;
#else
    using DisableFn = BOOL(WINAPI*)(PVOID*);
    auto disable = SystemExport<DisableFn>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    if (!disable) return RedirectionCall::Unavailable;
    // On success saved holds the value RevertFsRedirection needs. The switch affects only the
    // calling thread.
    return disable(&saved) ? RedirectionCall::Switched : RedirectionCall::Failed;
#endif
}

RedirectionCall Security::RevertFsRedirection(void* saved) {
#if defined(_WIN64)
    (void)saved;
    return RedirectionCall::NotApplicable;
#else
    using RevertFn = BOOL(WINAPI*)(PVOID);
    auto revert = SystemExport<RevertFn>(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
    if (!revert) return RedirectionCall::Unavailable;
    return revert(saved) ? RedirectionCall::Switched : RedirectionCall::Failed;
#endif
}

Status Security::SetOwnPrivilege(const std::wstring& privilege, bool enable) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return LastError();
    UniqueKernelHandle token(raw);
    TOKEN_PRIVILEGES change{};
    change.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, privilege.c_str(), &change.Privileges[0].Luid)) return LastError();
    // Attributes of zero disable the privilege.
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &change, 0, nullptr, nullptr)) return LastError();
    // The call succeeds also when the token lacks the privilege; the error says so.
    return static_cast<Status>(GetLastError());
}

Status Security::ProcessIntegrity(std::uint32_t processId, std::uint32_t& level) {
    level = 0;
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return LastError();
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.Get(), TOKEN_QUERY, &raw)) return LastError();
    UniqueKernelHandle token(raw);
    std::vector<std::uint8_t> buffer;
    if (Status rc = TokenInformation(token.Get(), TokenIntegrityLevel, buffer); rc != kOk) return rc;
    PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    // For example, a label SID with one sub-authority of 8192 has a count of 1, so index 0 is read
    // and level becomes 8192.
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return ERROR_INVALID_SID;
    level = static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1u));
    return kOk;
}

std::optional<bool> Security::UserCanWriteFolder(TokenHandle userToken, const std::wstring& folder) {
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    // A size probe. Owner and group are requested because AccessCheck requires both in the
    // descriptor. A size of zero means the folder's security cannot be read.
    GetFileSecurityW(folder.c_str(), wanted, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> descriptor(size);
    if (!GetFileSecurityW(folder.c_str(), wanted, descriptor.data(), size, &size)) return std::nullopt;

    HANDLE base = nullptr;
    UniqueKernelHandle own;
    if (userToken) {
        // The caller's token is used as given and is not closed here.
        base = userToken;
    } else {
        HANDLE process = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) return std::nullopt;
        UniqueKernelHandle processToken(process);
        // The same account with the Administrators group only for deny checks: what its unelevated programs get.
        BYTE adminSid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof adminSid;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &sidSize)) return std::nullopt;
        SID_AND_ATTRIBUTES disable{adminSid, 0};
        HANDLE restricted = nullptr;
        // DISABLE_MAX_PRIVILEGE strips the privileges, and listing the Administrators SID makes it
        // count only in deny entries.
        if (!CreateRestrictedToken(process, DISABLE_MAX_PRIVILEGE, 1, &disable, 0, nullptr, 0, nullptr, &restricted))
            return std::nullopt;
        // own keeps the restricted token open until the method returns.
        own = UniqueKernelHandle(restricted);
        base = restricted;
    }
    HANDLE checking = nullptr;
    // AccessCheck needs an impersonation token, and both possible base tokens are primary, so the
    // chosen one is duplicated.
    if (!DuplicateToken(base, SecurityImpersonation, &checking)) return std::nullopt;
    UniqueKernelHandle check(checking);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD desired = FILE_ADD_FILE;
    // FILE_ADD_FILE carries no generic bits, so the mapping leaves it as it is.
    MapGenericMask(&desired, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    // A failed check gives nullopt; a denied one gives false.
    if (!AccessCheck(descriptor.data(), checking, desired, &mapping, &privileges, &privilegesSize, &granted, &allowed))
        return std::nullopt;
    return allowed != FALSE;
}

Status Security::CreateFolderWithSecurity(const std::wstring& path, const std::wstring& descriptor) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return LastError();
    UniqueLocal held(raw);
    // The handle is not inheritable. The descriptor stays alive through held until the folder is
    // created.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
    // Made with its access list in one step: nobody can open the folder between its creation and its protection.
    if (!CreateDirectoryW(path.c_str(), &attributes)) return LastError();
    return kOk;
}

Status Security::ApplySecurity(const std::wstring& path, const std::wstring& descriptor) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return LastError();
    UniqueLocal held(raw);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    // A descriptor without an owner leaves owner null, and then only the access list is written.
    if (!GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorOwner(raw, &owner, &defaulted))
        return LastError();
    // The owner first: once the list is protected, only its owner may still change it.
    std::wstring target = path;
    // The owner change's result is not checked; only the access-list write decides the status.
    if (owner)
        (void)SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                    nullptr);
    // PROTECTED_DACL_SECURITY_INFORMATION stops inheritance from the parent, matching the P in the
    // engine's descriptors.
    return static_cast<Status>(SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                     nullptr, nullptr, dacl, nullptr));
}

Status Security::ReadSecurity(const std::wstring& path, PathSecurity& security) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    // raw owns the whole descriptor, and owner and dacl point into it. Both are therefore read
    // before held frees it.
    const DWORD read =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &raw);
    if (read != ERROR_SUCCESS) return static_cast<Status>(read);
    UniqueLocal held(raw);
    security = {};
    if (owner) {
        if (Status status = SidText(owner, security.OwnerSid); status != kOk) return status;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // If the control bits cannot be read, DaclProtected stays false.
    if (GetSecurityDescriptorControl(raw, &control, &revision))
        security.DaclProtected = (control & SE_DACL_PROTECTED) != 0;
    LPWSTR text = nullptr;
    // If the conversion fails, DaclText stays empty and the result is still kOk.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        UniqueLocal textHeld(text);
        security.DaclText = text;
    }
    return kOk;
}

Status Security::ProcessUserSid(std::wstring& sid) {
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process)) return LastError();
    UniqueKernelHandle token(process);
    // The token handle is closed by UniqueKernelHandle after the SID is converted.
    return TokenUserSid(token.Get(), sid);
}

// One instance is made on first use and shared by every caller.
Security& RealSecurity() {
    static Security security;
    return security;
}

}  // namespace platform
