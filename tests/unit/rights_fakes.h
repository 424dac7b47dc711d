// A Local Security Authority that holds rights: accounts with their SIDs, which account holds which right,
// and every change and policy refresh asked of it, with failures at chosen points.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/account_rights.h"

namespace testing_support {

// Accounts are keyed by SID. Held is the only state AccountsWithRight reads, so a test can seed
// rights in Held directly and afterwards inspect Changes and Refreshes. Setting EnumerationStatus
// or ChangeStatus to anything but success makes the matching calls fail.
class FakeRights : public platform::AccountRights {
public:
    // The Everyone entry has an empty domain part, so its name after the backslash is just
    // "Everyone".
    FakeRights() {
        AddAccount(L"BUILTIN\\Users", L"S-1-5-32-545");
        AddAccount(L"BUILTIN\\Administrators", L"S-1-5-32-544");
        AddAccount(L"\\Everyone", L"S-1-1-0");
        AddAccount(L"PC\\alice", L"S-1-5-21-1-2-3-1001");
    }
    // Adding a SID a second time replaces its account name.
    void AddAccount(const std::wstring& account, const std::wstring& sid) { accounts_[sid] = account; }

    std::wstring ComputerName() override { return L"PC"; }
    platform::Status SidToAccount(const std::wstring& sid, std::wstring& account) override {
        auto found = accounts_.find(sid);
        if (found == accounts_.end()) return 1332;  // ERROR_NONE_MAPPED
        account = found->second;
        return platform::kOk;
    }
    platform::Status AccountToSid(const std::wstring& account, std::wstring& sid) override {
        // The map is ordered by SID, so the first SID in that order whose account matches wins. A
        // match can be on the whole "domain\name" or on the part after the first backslash, in any
        // letter case; "ALICE" finds S-1-5-21-1-2-3-1001. For a name with no backslash, find gives
        // npos, npos + 1 wraps to 0, and the whole name is compared.
        for (const auto& [s, name] : accounts_) {
            const std::wstring bare = name.substr(name.find(L'\\') + 1);
            if (Same(name, account) || Same(bare, account)) {
                sid = s;
                return platform::kOk;
            }
        }
        return 1332;
    }
    platform::LsaStatus AccountsWithRight(const std::wstring& right, std::vector<std::wstring>& sids) override {
        if (EnumerationStatus != platform::lsa::Success) return EnumerationStatus;
        sids.clear();
        for (const auto& [sid, rights] : Held)
            if (rights.count(right)) sids.push_back(sid);
        // An empty result is reported as NoMoreEntries, with sids emptied. On an enumeration
        // failure, sids is returned as the caller passed it.
        return sids.empty() ? platform::lsa::NoMoreEntries : platform::lsa::Success;
    }
    platform::LsaStatus AddRight(const std::wstring& sid, const std::wstring& right) override {
        // The change is recorded before the status check, so a failed add still shows in Changes
        // while Held stays as it was.
        Changes.push_back(L"add " + right + L" " + sid);
        if (ChangeStatus != platform::lsa::Success) return ChangeStatus;
        Held[sid].insert(right);
        return platform::lsa::Success;
    }
    platform::LsaStatus RemoveRight(const std::wstring& sid, const std::wstring& right) override {
        Changes.push_back(L"remove " + right + L" " + sid);
        if (ChangeStatus != platform::lsa::Success) return ChangeStatus;
        // Removing from an unknown SID creates an empty set for it. AccountsWithRight never lists
        // such a SID.
        Held[sid].erase(right);
        return platform::lsa::Success;
    }
    void RefreshPolicy(bool machine, bool force) override { Refreshes.emplace_back(machine, force); }

    std::map<std::wstring, std::set<std::wstring>> Held;  // SID -> rights
    std::vector<std::wstring> Changes;
    std::vector<std::pair<bool, bool>> Refreshes;  // machine, force
    platform::LsaStatus EnumerationStatus = platform::lsa::Success;
    platform::LsaStatus ChangeStatus = platform::lsa::Success;

private:
    // Compares length first, then each character after towupper.
    static bool Same(const std::wstring& a, const std::wstring& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (towupper(a[i]) != towupper(b[i])) return false;
        return true;
    }
    std::map<std::wstring, std::wstring> accounts_;  // SID -> domain\name
};

}  // namespace testing_support
