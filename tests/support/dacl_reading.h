// A named object's DACL read back through the security API, for tests that check what a grant or a restore
// left: the whole list as SDDL text, or the first allowing entry for one account.
#pragma once

#include <windows.h>
#include <accctrl.h>

#include <string>

namespace testing_support {

// The object's DACL in SDDL; empty when it cannot be read.
std::wstring DaclText(const std::wstring& name, SE_OBJECT_TYPE type);

// The mask and flags of the first allowing entry for the SID (as text, "S-1-5-32-545") in the object's DACL.
struct AllowedAce {
    bool Found = false;
    DWORD Mask = 0;
    BYTE Flags = 0;
};
AllowedAce FirstAllowedAce(const std::wstring& name, SE_OBJECT_TYPE type, const wchar_t* sidText);

}  // namespace testing_support
