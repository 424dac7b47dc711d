// Registry group: explicit 32-bit or 64-bit views, never the process default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
enum class View { Bits32, Bits64 };

// An open key (a system key handle); nullptr when none.
using KeyHandle = void*;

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

    // Key handles, for work that must hold a key open. access holds the rights without a view flag: the
    // view adds its own. Every handle given out is closed with CloseKey.
    virtual Status OpenKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                                 KeyHandle& key);
    virtual Status CreateKeyHandle(const KeyRoot& root, const std::wstring& path, View view, std::uint32_t access,
                                   KeyHandle& key);
    virtual Status ReadValue(KeyHandle key, const std::wstring& name, RawValue& value);
    virtual Status WriteValue(KeyHandle key, const std::wstring& name, const RawValue& value);
    virtual Status DeleteValue(KeyHandle key, const std::wstring& name);
    // Deletes the subkey name (which must have no subkeys of its own) below parent, in the view where the
    // system can be told one.
    virtual Status DeleteKey(const KeyRoot& parent, const std::wstring& name, View view);
    virtual void CloseKey(KeyHandle key);
};

Registry& RealRegistry();

}  // namespace platform
