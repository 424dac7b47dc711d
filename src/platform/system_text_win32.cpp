/*
 * Implements the text conversions with Windows calls: case mapping under the invariant locale,
 * with a shortcut for plain ASCII, and code-page conversions that first measure the output and
 * then fill it.
 */
#include <windows.h>

#include "platform/system_text.h"

namespace platform {

namespace {

std::wstring MapCase(std::wstring_view text, DWORD flags) {
    if (text.empty()) return {};
    // Plain ASCII, the usual case for paths and keys, maps the same in every locale: no system call needed.
    bool ascii = true;
    for (wchar_t c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        std::wstring out(text);
        // Any flags other than LCMAP_UPPERCASE lower-case on this path.
        const bool upper = flags == LCMAP_UPPERCASE;
        for (wchar_t& c : out) {
            // ASCII letters differ by 32 between cases: 'a' (0x61) minus 32 is 'A' (0x41).
            if (upper && c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
            if (!upper && c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        }
        return out;
    }
    // The output buffer is as long as the input; when the mapping needs more room or fails, n is 0
    // and the input comes back unchanged.
    std::wstring out(text.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n <= 0) return std::wstring(text);
    out.resize(static_cast<size_t>(n));
    return out;
}

UINT SystemCodePage(std::uint32_t codePage) { return codePage == 0 ? CP_ACP : codePage; }

}  // namespace

std::wstring UpperInvariant(std::wstring_view text) { return MapCase(text, LCMAP_UPPERCASE); }
std::wstring LowerInvariant(std::wstring_view text) { return MapCase(text, LCMAP_LOWERCASE); }

std::wstring DecodeCodePage(std::string_view bytes, std::uint32_t codePage, bool& ok) {
    ok = true;
    if (bytes.empty()) return {};
    UINT cp = SystemCodePage(codePage);
    // Only UTF-8 is converted with MB_ERR_INVALID_CHARS; for other code pages invalid bytes are
    // not checked.
    DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    // The first call, with no buffer, gives the length needed; the second fills a string of
    // exactly that size.
    int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string EncodeCodePage(std::wstring_view text, std::uint32_t codePage, bool& ok) {
    ok = true;
    if (text.empty()) return {};
    UINT cp = SystemCodePage(codePage);
    // No flags and no used-default flag: characters the code page lacks are not reported, so ok
    // stays true for them.
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace platform
