// Registry group: explicit 32-bit or 64-bit views, never the process default.
#pragma once

#include <cstdint>
#include <string>

#include "status.h"

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
enum class View { Bits32, Bits64 };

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
};

Registry& RealRegistry();

}  // namespace platform
