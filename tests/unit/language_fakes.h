// Stand-ins for the system's language, its fonts and the engine's language resource, for the language tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "language/language_table.h"
#include "platform/fonts.h"
#include "platform/locale.h"
#include "platform/resources.h"

namespace testing_support {

class FakeLocale : public platform::Locale {
public:
    std::uint16_t Language = 0x0409;
    std::uint16_t SystemDefaultLanguage() override { return Language; }
};

// Faces the system has, by upper-cased face, with the name the system gives out for each.
class FakeFonts : public platform::Fonts {
public:
    std::wstring Default = L"Tahoma";
    std::map<std::wstring, std::wstring> Installed{{L"TAHOMA", L"Tahoma"}};
    std::map<platform::WindowHandle, platform::WindowFont> Windows;

    void Install(const std::wstring& face, const std::wstring& givenAs = L"") {
        Installed[foundation::Upper(face)] = givenAs.empty() ? face : givenAs;
    }

    std::wstring DefaultFace() override { return Default; }
    std::wstring InstalledFaceName(const std::wstring& face) override {
        auto found = Installed.find(foundation::Upper(face));
        return found == Installed.end() ? std::wstring() : found->second;
    }
    std::optional<platform::WindowFont> ReadWindowFont(platform::WindowHandle window) override {
        auto found = Windows.find(window);
        if (found == Windows.end()) return std::nullopt;
        return found->second;
    }
    bool ApplyWindowFont(platform::WindowHandle window, const platform::WindowFont& font) override {
        Windows[window] = font;
        return true;
    }
};

// Serves the language resource from bytes the test chooses; nothing when it has none.
class FakeLanguageResource : public platform::Resources {
public:
    std::optional<std::vector<std::uint8_t>> Table;
    std::optional<std::vector<std::uint8_t>> ReadOwn(std::uint16_t type, std::uint16_t id) override {
        if (type == language::kLanguageResourceType && id == language::kLanguageResourceId) return Table;
        return std::nullopt;
    }
};

// UTF-16 LE bytes with the byte-order mark, as the language resource stores its text.
inline std::vector<std::uint8_t> Utf16WithMark(const std::wstring& text) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

}  // namespace testing_support
