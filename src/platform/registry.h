// Registry group: explicit 32-bit or 64-bit views, never the process default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/status.h"

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
enum class View { Bits32, Bits64 };

// An open key (a system key handle); nullptr when none.
using KeyHandle = void*;

// An open key that closes itself through the registry group that opened it (defined below the group).
class OwnedKey;

// Where a key path starts: a predefined hive, or a key the caller holds open (such as a user's own hive).
struct KeyRoot {
    Hive Predefined = Hive::LocalMachine;
    KeyHandle Opened = nullptr;  // used in place of Predefined when set
};

// Value types as the system numbers them.
namespace regtype {
inline constexpr std::uint32_t String = 1;
inline constexpr std::uint32_t ExpandString = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
inline constexpr std::uint32_t MultiString = 7;
}  // namespace regtype

// Key access rights, as the system numbers them (the KEY_* values of the Win32 headers, which only the
// platform's implementation includes).
namespace keyaccess {
inline constexpr std::uint32_t QueryValue = 0x0001;        // KEY_QUERY_VALUE
inline constexpr std::uint32_t SetValue = 0x0002;          // KEY_SET_VALUE
inline constexpr std::uint32_t CreateSubKey = 0x0004;      // KEY_CREATE_SUB_KEY
inline constexpr std::uint32_t EnumerateSubKeys = 0x0008;  // KEY_ENUMERATE_SUB_KEYS
inline constexpr std::uint32_t Notify = 0x0010;            // KEY_NOTIFY
inline constexpr std::uint32_t CreateLink = 0x0020;        // KEY_CREATE_LINK
inline constexpr std::uint32_t Wow64Key64 = 0x0100;        // KEY_WOW64_64KEY
inline constexpr std::uint32_t Wow64Key32 = 0x0200;        // KEY_WOW64_32KEY
inline constexpr std::uint32_t Read = 0x20019;             // KEY_READ
// Every specific right of a key, without the standard rights (KEY_ALL_ACCESS less STANDARD_RIGHTS_ALL).
inline constexpr std::uint32_t AllSpecific =
    QueryValue | SetValue | CreateSubKey | EnumerateSubKeys | Notify | CreateLink;
// Both view flags: a mask without them leaves the view to the registry group.
inline constexpr std::uint32_t ViewFlags = Wow64Key64 | Wow64Key32;
}  // namespace keyaccess

// A value as the system stores it.
struct RawValue {
    std::uint32_t Type = 0;
    std::vector<std::uint8_t> Bytes;
};

class Registry {
public:
    virtual ~Registry() = default;
    virtual bool KeyExists(Hive hive, const std::wstring& path, View view);
    virtual Status CreateKey(Hive hive, const std::wstring& path, View view);
    virtual Status SetString(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                             const std::wstring& value);
    virtual Status SetDword(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                            std::uint32_t value);
    virtual Status GetString(Hive hive, const std::wstring& path, View view, const std::wstring& name,
                             std::wstring& value);

    // Keys held open for work on their values. access holds the rights without a view flag: the view adds
    // its own. The key closes itself when its owner lets it go.
    virtual Status OpenKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                                 OwnedKey& key);
    virtual Status CreateKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                                   OwnedKey& key);
    virtual Status ReadValue(KeyHandle key, const std::wstring& name, RawValue& value);
    virtual Status WriteValue(KeyHandle key, const std::wstring& name, const RawValue& value);
    virtual Status DeleteValue(KeyHandle key, const std::wstring& name);
    // The names of the key's subkeys in the system's order (opened with the right to enumerate them).
    virtual Status ListSubkeys(KeyHandle key, std::vector<std::wstring>& names);
    // Deletes the subkey name (which must have no subkeys of its own) below parent, in the view where the
    // system can be told one.
    virtual Status DeleteKey(const KeyRoot& parent, const std::wstring& name, View view);
    // Closes a key this group handed out; an OwnedKey calls it.
    virtual void CloseKey(KeyHandle key);
};

class OwnedKey : public OwnedBy<Registry, KeyHandle, &Registry::CloseKey> {
public:
    using OwnedBy::OwnedBy;
};

Registry& RealRegistry();

}  // namespace platform
