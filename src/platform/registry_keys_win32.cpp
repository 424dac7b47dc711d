// The registry group's key-handle calls.
#include <windows.h>

#include "platform/registry_roots_win32.h"

namespace platform {

// Checks at compile time that the platform-neutral keyaccess numbers equal the Win32 KEY_* values,
// so callers' masks can go to WithView unchanged.
static_assert(keyaccess::QueryValue == KEY_QUERY_VALUE && keyaccess::SetValue == KEY_SET_VALUE &&
              keyaccess::CreateSubKey == KEY_CREATE_SUB_KEY && keyaccess::EnumerateSubKeys == KEY_ENUMERATE_SUB_KEYS &&
              keyaccess::Notify == KEY_NOTIFY && keyaccess::CreateLink == KEY_CREATE_LINK &&
              keyaccess::Wow64Key64 == KEY_WOW64_64KEY && keyaccess::Wow64Key32 == KEY_WOW64_32KEY &&
              keyaccess::Read == KEY_READ && keyaccess::AllSpecific == (KEY_ALL_ACCESS & ~STANDARD_RIGHTS_ALL));

namespace {

HKEY RootKey(const KeyRoot& root) {
    // A key the caller holds open, such as a loaded user hive, takes the place of the predefined
    // hive.
    return root.Opened ? static_cast<HKEY>(root.Opened) : PredefinedKey(root.Predefined);
}

}  // namespace

Status Registry::OpenKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                               OwnedKey& key) {
    HKEY h = nullptr;
    LSTATUS rc = RegOpenKeyExW(RootKey(root), path.c_str(), 0, WithView(access, view), &h);
    // On failure the OwnedKey holds null and has nothing to close; the assignment replaces any key
    // it held before.
    key = OwnedKey(*this, rc == ERROR_SUCCESS ? h : nullptr);
    return static_cast<Status>(rc);
}

Status Registry::CreateKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                                 OwnedKey& key) {
    HKEY h = nullptr;
    // Opens the key if it exists, else creates it along with any missing parents; a non-volatile
    // key stays after a restart.
    LSTATUS rc = RegCreateKeyExW(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 WithView(access, view), nullptr, &h, nullptr);
    key = OwnedKey(*this, rc == ERROR_SUCCESS ? h : nullptr);
    return static_cast<Status>(rc);
}

Status Registry::ReadValue(KeyHandle key, const std::wstring& name, RawValue& value) {
    HKEY h = static_cast<HKEY>(key);
    for (;;) {
        DWORD type = 0;
        DWORD bytes = 0;
        // The first call, with no buffer, returns only the type and the size in bytes.
        LSTATUS rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes);
        if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
        value.Type = type;
        // A zero-byte value gives an empty vector and a null buffer.
        value.Bytes.assign(bytes, 0);
        rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, value.Bytes.empty() ? nullptr : value.Bytes.data(),
                              &bytes);
        if (rc == ERROR_MORE_DATA) continue;  // the value grew between the two calls
        if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
        value.Type = type;
        // bytes is the size actually written, which is smaller when the value shrank between the
        // calls.
        value.Bytes.resize(bytes);
        return kOk;
    }
}

Status Registry::WriteValue(KeyHandle key, const std::wstring& name, const RawValue& value) {
    // The bytes are stored as given, so string types must carry their own terminating nulls.
    return static_cast<Status>(RegSetValueExW(static_cast<HKEY>(key), name.c_str(), 0, value.Type,
                                              value.Bytes.empty() ? nullptr : value.Bytes.data(),
                                              static_cast<DWORD>(value.Bytes.size())));
}

Status Registry::DeleteValue(KeyHandle key, const std::wstring& name) {
    return static_cast<Status>(RegDeleteValueW(static_cast<HKEY>(key), name.c_str()));
}

Status Registry::DeleteKey(const KeyRoot& parent, const std::wstring& name, View view) {
    // Windows before XP x64 and Vista has no view-aware deletion.
    using DeleteKeyExFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    // Looked up once and kept in a function static. advapi32 is already loaded for the registry
    // calls, so GetModuleHandleW is enough.
    static const auto deleteKeyEx = reinterpret_cast<DeleteKeyExFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
    // WithView(0, view) gives the view flag alone; the last argument is reserved and must be 0.
    if (deleteKeyEx) return static_cast<Status>(deleteKeyEx(RootKey(parent), name.c_str(), WithView(0, view), 0));
    // Without RegDeleteKeyExW, the deletion happens in the process's default view.
    return static_cast<Status>(RegDeleteKeyW(RootKey(parent), name.c_str()));
}

Status Registry::ListSubkeys(KeyHandle key, std::vector<std::wstring>& names) {
    names.clear();
    HKEY h = static_cast<HKEY>(key);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // key names are at most 255 characters
        // On input, the capacity including the null; on return, the name's length without it.
        DWORD length = 256;
        LSTATUS rc = RegEnumKeyExW(h, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Indexes run from 0 until ERROR_NO_MORE_ITEMS, so a key without subkeys gives an empty
        // list and kOk.
        if (rc == ERROR_NO_MORE_ITEMS) return kOk;
        if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
        names.emplace_back(name, length);
    }
}

void Registry::CloseKey(KeyHandle key) {
    // A null key is ignored.
    if (key) RegCloseKey(static_cast<HKEY>(key));
}

}  // namespace platform
