// The real registry with the classes, current-user and machine roots each moved below a scratch key of the
// current user's, so that a test can give any root values of its own choosing and leaves nothing behind.
#pragma once

#include <string>

#include "platform/registry.h"

namespace testing_support {

class HivesInScratch : public platform::Registry {
public:
    explicit HivesInScratch(std::wstring base) : base_(std::move(base)) {}
    std::wstring Moved(platform::Hive hive, const std::wstring& path) const {
        const wchar_t* name = hive == platform::Hive::ClassesRoot    ? L"HKCR"
                              : hive == platform::Hive::LocalMachine ? L"HKLM"
                                                                     : L"HKCU";
        return base_ + L"\\" + name + (path.empty() ? L"" : L"\\" + path);
    }
    platform::Status OpenKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                   std::uint32_t access, platform::OwnedKey& key) override {
        if (root.Opened) return Registry::OpenKeyHandle(root, path, view, access, key);
        return Registry::OpenKeyHandle({platform::Hive::CurrentUser, nullptr}, Moved(root.Predefined, path), view,
                                       access, key);
    }
    platform::Status CreateKeyHandle(const platform::KeyRoot& root, const std::wstring& path, platform::View view,
                                     std::uint32_t access, platform::OwnedKey& key) override {
        if (root.Opened) return Registry::CreateKeyHandle(root, path, view, access, key);
        return Registry::CreateKeyHandle({platform::Hive::CurrentUser, nullptr}, Moved(root.Predefined, path), view,
                                         access, key);
    }

private:
    std::wstring base_;
};

}  // namespace testing_support
