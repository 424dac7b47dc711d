// Account rights group: the Local Security Authority's privileges and logon rights of accounts, the account
// lookups they need on this computer, and the group-policy refresh after a change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Status values of the Local Security Authority (NTSTATUS), as the rights decisions read them.
using LsaStatus = std::uint32_t;
namespace lsa {
inline constexpr LsaStatus Success = 0;
inline constexpr LsaStatus NoMoreEntries = 0x8000001Au;
inline constexpr LsaStatus FreeFailed = 0xC0000001u;  // the returned list could not be given back
}  // namespace lsa

class AccountRights {
public:
    virtual ~AccountRights() = default;

    // This computer's name (the "COMPUTERNAME" environment value when the system cannot say).
    virtual std::wstring ComputerName();
    // The account a SID in text form names on this computer: domain "\" name.
    virtual Status SidToAccount(const std::wstring& sid, std::wstring& account);
    // The SID, in text form, of an account ("domain\name" or a name) on this computer.
    virtual Status AccountToSid(const std::wstring& account, std::wstring& sid);

    // The SIDs, in text form, of every account that holds the right; lsa::NoMoreEntries when none does.
    virtual LsaStatus AccountsWithRight(const std::wstring& right, std::vector<std::wstring>& sids);
    // Adds the one right to the account, or removes it (never all its rights).
    virtual LsaStatus AddRight(const std::wstring& sid, const std::wstring& right);
    virtual LsaStatus RemoveRight(const std::wstring& sid, const std::wstring& right);

    // Asks Windows to apply group policy again for the computer or the user; force: the newer call that
    // forces the refresh. Nothing happens where the call does not exist.
    virtual void RefreshPolicy(bool machine, bool force);
};

AccountRights& RealAccountRights();

}  // namespace platform
