// The system's key for each hive and the view flag for each view, shared by the registry group's files.
#pragma once

#include <windows.h>

#include "platform/registry.h"

namespace platform {

inline HKEY PredefinedKey(Hive hive) {
    switch (hive) {
        case Hive::ClassesRoot: return HKEY_CLASSES_ROOT;
        case Hive::CurrentUser: return HKEY_CURRENT_USER;
        case Hive::LocalMachine: return HKEY_LOCAL_MACHINE;
        case Hive::Users: return HKEY_USERS;
    }
    return HKEY_LOCAL_MACHINE;
}

// Rights with the view's flag in place of any the caller gave.
inline REGSAM WithView(std::uint32_t access, View view) {
    REGSAM rights = access & ~static_cast<REGSAM>(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    return rights | (view == View::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
}

}  // namespace platform
