// Stand-ins for the system's folders, registry values, environment, clock and bitness, for the folder and
// token tests. Each answers only what a test put in and nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/status.h"
#include "platform/version.h"

// Their own namespace: other tests have stand-ins of the same names.
namespace folder_fakes {

class FakeShell : public platform::Shell {
public:
    std::map<int, std::wstring> Folders;
    std::wstring SpecialFolder(int csidl) override {
        auto found = Folders.find(csidl);
        return found == Folders.end() ? std::wstring() : found->second;
    }
};

// Environment variables, names compared without case as the system does.
class FakeEnvironment : public platform::Processes {
public:
    std::map<std::wstring, std::wstring> Values;
    void Set(const std::wstring& name, const std::wstring& value) { Values[foundation::Upper(name)] = value; }
    std::wstring EnvironmentValue(const std::wstring& name) override {
        auto found = Values.find(foundation::Upper(name));
        return found == Values.end() ? std::wstring() : found->second;
    }
};

// A fixed moment, formatted the way a test chooses (with blanks around, as some locales give them).
class FakeClock : public platform::Clock {
public:
    platform::LocalTime At{2024, 3, 5, 13, 4, 5};
    int NowCalls = 0;
    platform::LocalTime Now() override {
        ++NowCalls;
        return At;
    }
    std::wstring ShortDateText(const platform::LocalTime& t) override {
        return L" " + std::to_wstring(t.Day) + L"." + std::to_wstring(t.Month) + L"." + std::to_wstring(t.Year) + L" ";
    }
    std::wstring TimeText(const platform::LocalTime& t) override {
        return L"\t" + std::to_wstring(t.Hour - 12) + L":0" + std::to_wstring(t.Minute) + L" PM ";
    }
    std::wstring NowText() override { return L"5.3.2024 13:04:05"; }
};

// String and DWORD values by hive, key, view and name (key and name without case), read through key handles.
class FakeRegistry : public platform::Registry {
public:
    using Where = std::tuple<platform::Hive, std::wstring, platform::View, std::wstring>;
    std::map<Where, std::wstring> Strings;
    std::map<Where, std::uint32_t> Dwords;

    static Where At(platform::Hive hive, const std::wstring& key, platform::View view, const std::wstring& name) {
        return {hive, foundation::Upper(key), view, foundation::Upper(name)};
    }
    void PutString(platform::Hive hive, const std::wstring& key, platform::View view, const std::wstring& name,
                   const std::wstring& value) {
        Strings[At(hive, key, view, name)] = value;
    }
    void PutDword(platform::Hive hive, const std::wstring& key, platform::View view, const std::wstring& name,
                  std::uint32_t value) {
        Dwords[At(hive, key, view, name)] = value;
    }

    // A key "exists" when some value was put under it; a handle is the key's place in Opened, plus one.
    platform::Status OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                   std::uint32_t, platform::OwnedKey& key) override {
        const std::wstring upper = foundation::Upper(path);
        auto under = [&](const auto& values) {
            for (const auto& entry : values)
                if (std::get<0>(entry.first) == root.Predefined && std::get<1>(entry.first) == upper &&
                    std::get<2>(entry.first) == view)
                    return true;
            return false;
        };
        if (!under(Strings) && !under(Dwords)) return platform::error::FileNotFound;
        Opened.push_back({root.Predefined, upper, view});
        key = platform::OwnedKey(*this, reinterpret_cast<platform::KeyHandle>(Opened.size()));
        return platform::kOk;
    }
    platform::Status ReadValue(platform::KeyHandle key, const std::wstring& name, platform::RawValue& value) override {
        const auto& [hive, path, view] = Opened.at(reinterpret_cast<std::uintptr_t>(key) - 1);
        const Where where = At(hive, path, view, name);
        if (auto text = Strings.find(where); text != Strings.end()) {
            value.Type = platform::regtype::String;
            const std::wstring& t = text->second;
            value.Bytes.assign(reinterpret_cast<const std::uint8_t*>(t.c_str()),
                               reinterpret_cast<const std::uint8_t*>(t.c_str() + t.size() + 1));
            return platform::kOk;
        }
        if (auto number = Dwords.find(where); number != Dwords.end()) {
            value.Type = platform::regtype::Dword;
            value.Bytes.assign(reinterpret_cast<const std::uint8_t*>(&number->second),
                               reinterpret_cast<const std::uint8_t*>(&number->second + 1));
            return platform::kOk;
        }
        return platform::error::FileNotFound;
    }
    void CloseKey(platform::KeyHandle) override {}

    std::vector<std::tuple<platform::Hive, std::wstring, platform::View>> Opened;
};

class FakeVersion : public platform::Version {
public:
    bool SixtyFourBitWindows = true;
    bool Wow64 = false;
    bool Is64BitWindows() override { return SixtyFourBitWindows; }
    bool RunsUnderWow64() override { return Wow64; }
};

// The real file system, with the system's own folders answered by the test and folder creation that can be
// refused below a chosen folder or everywhere.
class FakeFiles : public platform::Files {
public:
    std::wstring Temp;
    std::wstring Windows;
    std::wstring System;
    std::wstring SystemWow64;
    std::wstring DenyBelow;                 // creating anything below this folder is refused
    platform::Status RefuseAllCreates = 0;  // when set, every folder creation fails with this
    int CreateAttempts = 0;

    std::wstring TempPath() override { return Temp; }
    std::wstring WindowsFolderPath() override { return Windows; }
    std::wstring SystemFolderPath() override { return System; }
    std::wstring SystemWow64FolderPath() override { return SystemWow64; }
    platform::Status CreateFolder(const std::wstring& path) override {
        ++CreateAttempts;
        if (RefuseAllCreates != 0) return RefuseAllCreates;
        if (Below(path)) return platform::error::AccessDenied;
        return Files::CreateFolder(path);
    }
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        if (access != platform::FileAccess::Read && Below(path)) {
            error = platform::error::AccessDenied;
            return nullptr;
        }
        return Files::Open(path, access, create, error);
    }

private:
    bool Below(const std::wstring& path) const {
        return !DenyBelow.empty() && foundation::ContainsNoCase(path, DenyBelow + L"\\");
    }
};

}  // namespace folder_fakes
