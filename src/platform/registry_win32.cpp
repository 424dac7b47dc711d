/*
 * Implements the registry's calls by path: each one opens a key under a predefined hive in the
 * view it is given, does a single value operation, and lets the key close at return through a
 * scoped owner. Writes go through OpenForWrite, which creates missing keys on the way; KeyExists
 * and GetString open the key to read and never create it. Results are the system's error codes as
 * Status.
 */
#include <windows.h>

#include "platform/handle_traits_win32.h"
#include "platform/registry_roots_win32.h"

namespace platform {

namespace {

Status OpenForWrite(Hive hive, const std::wstring& path, View view, UniqueKey& key) {
    HKEY h = nullptr;
    // RegCreateKeyExW opens the key or creates it with any missing parents, with rights to both
    // write and read.
    LSTATUS rc = RegCreateKeyExW(PredefinedKey(hive), path.c_str(), 0, nullptr, 0, WithView(KEY_WRITE | KEY_READ, view),
                                 nullptr, &h, nullptr);
    if (rc == ERROR_SUCCESS) key.Reset(h);
    return static_cast<Status>(rc);
}

}  // namespace

bool Registry::KeyExists(Hive hive, const std::wstring& path, View view) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(PredefinedKey(hive), path.c_str(), 0, WithView(KEY_READ, view), &h) != ERROR_SUCCESS)
        return false;
    // The key is kept only so the owner closes it; its existence is the whole answer.
    UniqueKey key(h);
    return true;
}

Status Registry::CreateKey(Hive hive, const std::wstring& path, View view) {
    UniqueKey key;
    return OpenForWrite(hive, path, view, key);
}

Status Registry::SetString(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                           const std::wstring& value) {
    UniqueKey key;
    if (Status rc = OpenForWrite(hive, path, view, key); rc != kOk) return rc;
    // The size in bytes includes the terminating null: "abc" is 4 characters, 8 bytes.
    return static_cast<Status>(RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(value.c_str()),
                                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

Status Registry::SetDword(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                          std::uint32_t value) {
    UniqueKey key;
    if (Status rc = OpenForWrite(hive, path, view, key); rc != kOk) return rc;
    DWORD data = value;
    return static_cast<Status>(
        RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data));
}

Status Registry::GetString(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                           std::wstring& value) {
    HKEY h = nullptr;
    LSTATUS rc = RegOpenKeyExW(PredefinedKey(hive), path.c_str(), 0, WithView(KEY_QUERY_VALUE, view), &h);
    if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
    UniqueKey key(h);
    DWORD type = 0;
    DWORD bytes = 0;
    rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &bytes);
    if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
    // Expandable strings come back as stored, without their variables expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    // One extra character ensures a terminating null even for a value stored without one: 6 bytes
    // give 3 characters plus 1.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (rc != ERROR_SUCCESS) return static_cast<Status>(rc);
    // Cuts at the first null, dropping the stored terminator and anything after it.
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    value = std::move(buffer);
    return kOk;
}

Registry& RealRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace platform
