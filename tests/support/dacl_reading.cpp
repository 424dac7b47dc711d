/*
 * Reads a named object's DACL with GetNamedSecurityInfoW, then either renders it as SDDL text or
 * walks its entries for the first access-allowed one for a given SID. Both functions free what the
 * security API allocated with LocalFree, and a failure gives an empty string or Found false.
 */
#include "dacl_reading.h"

#include <aclapi.h>
#include <sddl.h>

namespace testing_support {

std::wstring DaclText(const std::wstring& name, SE_OBJECT_TYPE type) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {};
    LPWSTR text = nullptr;
    std::wstring result;
    // A failed conversion leaves the result empty, the same as a DACL that could not be read.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

AllowedAce FirstAllowedAce(const std::wstring& name, SE_OBJECT_TYPE type, const wchar_t* sidText) {
    AllowedAce found;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText, &sid)) return found;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) == ERROR_SUCCESS &&
        dacl) {
        // The loop stops at the first match. Denied entries and other entry types for the same SID
        // are passed over, and SidStart is where the SID begins inside the entry.
        for (DWORD i = 0; i < dacl->AceCount && !found.Found; ++i) {
            void* raw = nullptr;
            if (!GetAce(dacl, i, &raw)) continue;
            auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(&ace->SidStart, sid)) continue;
            found = {true, ace->Mask, ace->Header.AceFlags};
        }
    }
    LocalFree(descriptor);
    LocalFree(sid);
    return found;
}

}  // namespace testing_support
