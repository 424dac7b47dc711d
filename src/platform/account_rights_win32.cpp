/*
 * Implements the account-rights calls on the Win32 security APIs, each against the computer that
 * ComputerName reports. The account lookups use LookupAccountSidW and LookupAccountNameW with a
 * size probe and then a real call, and report Win32 errors through LastError. The rights calls
 * parse the text SID with SidFromText and open a fresh Policy handle for that one call. They
 * return the LSA status unchanged, so callers compare it with the lsa constants. No state is kept
 * between calls.
 */
#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include "platform/account_rights.h"
#include "platform/handle_traits_win32.h"

namespace platform {

namespace {

constexpr ACCESS_MASK kPolicyAccess = 0xF0FFF;  // every access to the local policy

// Falls back to a general failure when the thread's error is 0, so a failed call never comes back
// as error 0.
Status LastError() {
    DWORD error = GetLastError();
    return error != 0 ? static_cast<Status>(error) : static_cast<Status>(ERROR_GEN_FAILURE);
}

// An LSA text view of a wide string; the string must outlive it.
LSA_UNICODE_STRING LsaText(const std::wstring& text) {
    // Length counts bytes, not characters, without the terminator; a text longer than 32767
    // characters does not fit the USHORT.
    LSA_UNICODE_STRING lsa;
    lsa.Buffer = const_cast<PWSTR>(text.c_str());
    lsa.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    lsa.MaximumLength = static_cast<USHORT>(lsa.Length + sizeof(wchar_t));
    return lsa;
}

// The local policy, open for the object's lifetime.
class Policy {
public:
    // The status is set on every open, so callers check Status() before using Handle().
    explicit Policy(const std::wstring& computer) {
        LSA_OBJECT_ATTRIBUTES attributes{};
        LSA_UNICODE_STRING name = LsaText(computer);
        status_ = static_cast<LsaStatus>(LsaOpenPolicy(&name, &attributes, kPolicyAccess, &handle_));
    }
    ~Policy() {
        // Closes only a handle that the open actually set.
        if (handle_) LsaClose(handle_);
    }
    Policy(const Policy&) = delete;
    Policy& operator=(const Policy&) = delete;
    LsaStatus Status() const { return status_; }
    LSA_HANDLE Handle() const { return handle_; }

private:
    LSA_HANDLE handle_ = nullptr;
    LsaStatus status_ = 0;
};

struct SidFromText {
    PSID Sid = nullptr;
    explicit SidFromText(const std::wstring& text) {
        // A text that does not parse leaves Sid null; the destructor frees only a parsed SID.
        if (!ConvertStringSidToSidW(text.c_str(), &Sid)) Sid = nullptr;
    }
    ~SidFromText() {
        if (Sid) LocalFree(Sid);
    }
    SidFromText(const SidFromText&) = delete;
    SidFromText& operator=(const SidFromText&) = delete;
};

// Returned by AddRight and RemoveRight when the text SID does not parse, before any policy is
// opened.
constexpr LsaStatus kInvalidSid = 0xC0000078u;  // STATUS_INVALID_SID

}  // namespace

std::wstring AccountRights::ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success size holds the length without the terminator, so the name carries no trailing
    // NUL.
    if (GetComputerNameW(name, &size)) return std::wstring(name, size);
    wchar_t value[256];
    const DWORD n = GetEnvironmentVariableW(L"COMPUTERNAME", value, 256);
    // A value of 256 characters or more does not fit, and GetEnvironmentVariableW then returns the
    // size it needs; both that case and a missing value give an empty name.
    return n > 0 && n < 256 ? std::wstring(value, n) : std::wstring();
}

Status AccountRights::SidToAccount(const std::wstring& sid, std::wstring& account) {
    SidFromText parsed(sid);
    if (!parsed.Sid) return LastError();
    const std::wstring computer = ComputerName();
    DWORD nameSize = 0, domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // Probe call: with no buffers it fails and writes the sizes it needs, so nameSize stays 0 only
    // when the SID cannot be looked up at all.
    LookupAccountSidW(computer.c_str(), parsed.Sid, nullptr, &nameSize, nullptr, &domainSize, &use);
    if (nameSize == 0) return LastError();
    std::wstring name(nameSize, L'\0'), domain(domainSize + 1, L'\0');
    if (!LookupAccountSidW(computer.c_str(), parsed.Sid, name.data(), &nameSize, domain.data(), &domainSize, &use))
        return LastError();
    // After the real call the sizes exclude the terminator, so the resizes trim the padding.
    name.resize(nameSize);
    domain.resize(domainSize);
    account = domain + L"\\" + name;
    return kOk;
}

Status AccountRights::AccountToSid(const std::wstring& account, std::wstring& sid) {
    const std::wstring computer = ComputerName();
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // Same two-step sizing as SidToAccount: only the sizes from the probe are used, never its
    // result.
    LookupAccountNameW(computer.c_str(), account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return LastError();
    std::vector<std::uint8_t> buffer(sidSize, 0);
    std::wstring domain(domainSize + 1, L'\0');
    if (!LookupAccountNameW(computer.c_str(), account.c_str(), buffer.data(), &sidSize, domain.data(), &domainSize,
                            &use))
        return LastError();
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(buffer.data(), &text)) return LastError();
    UniqueLocal owned(text);
    sid = text;
    return kOk;
}

LsaStatus AccountRights::AccountsWithRight(const std::wstring& right, std::vector<std::wstring>& sids) {
    sids.clear();
    Policy policy(ComputerName());
    // A failed open returns its LSA status unchanged, not NoMoreEntries.
    if (policy.Status() != 0) return policy.Status();
    LSA_UNICODE_STRING name = LsaText(right);
    void* buffer = nullptr;
    ULONG count = 0;
    const LsaStatus status =
        static_cast<LsaStatus>(LsaEnumerateAccountsWithUserRight(policy.Handle(), &name, &buffer, &count));
    // With no holders this is lsa::NoMoreEntries, and sids stays empty from the clear above.
    if (status != 0) return status;
    const auto* entries = static_cast<LSA_ENUMERATION_INFORMATION*>(buffer);
    for (ULONG i = 0; i < count; ++i) {
        wchar_t* text = nullptr;
        // A SID that cannot be turned into text is skipped, so sids can be shorter than count.
        if (!ConvertSidToStringSidW(entries[i].Sid, &text)) continue;
        UniqueLocal owned(text);
        sids.emplace_back(text);
    }
    // The list goes back to LSA even after skipped entries; a failed free turns the call into
    // lsa::FreeFailed although sids is filled.
    return LsaFreeMemory(buffer) == 0 ? lsa::Success : lsa::FreeFailed;
}

LsaStatus AccountRights::AddRight(const std::wstring& sid, const std::wstring& right) {
    SidFromText parsed(sid);
    if (!parsed.Sid) return kInvalidSid;
    Policy policy(ComputerName());
    if (policy.Status() != 0) return policy.Status();
    LSA_UNICODE_STRING name = LsaText(right);
    return static_cast<LsaStatus>(LsaAddAccountRights(policy.Handle(), parsed.Sid, &name, 1));
}

LsaStatus AccountRights::RemoveRight(const std::wstring& sid, const std::wstring& right) {
    SidFromText parsed(sid);
    if (!parsed.Sid) return kInvalidSid;
    Policy policy(ComputerName());
    if (policy.Status() != 0) return policy.Status();
    LSA_UNICODE_STRING name = LsaText(right);
    // FALSE for AllRights removes only the named right, never every right the account holds.
    return static_cast<LsaStatus>(LsaRemoveAccountRights(policy.Handle(), parsed.Sid, FALSE, &name, 1));
}

// Resolved at run time: some systems export these only as stubs that end the process when called through an
// import, while GetProcAddress finds nothing there.
void AccountRights::RefreshPolicy(bool machine, bool force) {
    if (force) {
        using RefreshExFn = BOOL(WINAPI*)(BOOL, DWORD);
        if (auto refreshEx = SystemExport<RefreshExFn>(L"userenv.dll", "RefreshPolicyEx")) {
            (void)refreshEx(machine ? TRUE : FALSE, 1);  // RP_FORCE
            // Returns here so that the older call does not run after the forced refresh.
            return;
        }
    }
    using RefreshFn = BOOL(WINAPI*)(BOOL);
    // Reached when no forced refresh was asked for, or when RefreshPolicyEx is not found.
    if (auto refresh = SystemExport<RefreshFn>(L"userenv.dll", "RefreshPolicy")) (void)refresh(machine ? TRUE : FALSE);
}

AccountRights& RealAccountRights() {
    // One instance for the whole process, made on first use.
    static AccountRights rights;
    return rights;
}

}  // namespace platform
