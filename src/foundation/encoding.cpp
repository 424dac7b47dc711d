/*
 * Converts between wide strings and the bytes of a code page. UTF-16 and UTF-32, in either byte
 * order, are packed and unpacked here one unit at a time through PutUnit and GetUnit; UTF-8 and
 * every other code page go to the platform converter. For files, DetectByteOrderMark reads a
 * leading mark, and GuessEncoding judges unmarked bytes from where zero bytes fall and from UTF-8
 * validity. DecodeDetected chains the two and then decodes the text after the mark.
 */
#include "foundation/encoding.h"

#include <cstdint>

#include "platform/system_text.h"

namespace foundation {

bool IsUtf16(int codePage) { return codePage == codepage::Utf16Le || codePage == codepage::Utf16Be; }
bool IsUtf32(int codePage) { return codePage == codepage::Utf32Le || codePage == codepage::Utf32Be; }

// Code pages with no mark here, System and 8-bit pages included, give an empty string, so callers
// write nothing.
std::string ByteOrderMark(int codePage) {
    switch (codePage) {
        case codepage::Utf16Le: return std::string("\xFF\xFE", 2);
        case codepage::Utf16Be: return std::string("\xFE\xFF", 2);
        case codepage::Utf32Le: return std::string("\xFF\xFE\x00\x00", 4);
        case codepage::Utf32Be: return std::string("\x00\x00\xFE\xFF", 4);
        case codepage::Utf8: return std::string("\xEF\xBB\xBF", 3);
        default: return {};
    }
}

// The CR LF pair in the target encoding, for example four bytes for UTF-16; the conversion flag is
// not passed on.
std::string LineEnd(int codePage) {
    bool ok = true;
    return EncodeText(L"\r\n", codePage, ok);
}

namespace {

// Appends the low `bytes` bytes of unit, lowest first unless bigEndian. Unit 0x000A with bytes 2
// gives 0A 00, or 00 0A big-endian.
void PutUnit(std::string& out, std::uint32_t unit, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        int shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
        out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
}

std::uint32_t GetUnit(std::string_view bytes, size_t at, int size, bool bigEndian) {
    std::uint32_t unit = 0;
    for (int i = 0; i < size; ++i) {
        std::uint32_t b = static_cast<unsigned char>(bytes[at + i]);
        int shift = bigEndian ? (size - 1 - i) * 8 : i * 8;
        unit |= b << shift;
    }
    return unit;
}

}  // namespace

std::string EncodeText(std::wstring_view text, int codePage, bool& ok) {
    ok = true;
    std::string out;
    // UTF-16 copies each wchar_t unit unchanged, surrogates included, so nothing can fail here.
    if (IsUtf16(codePage)) {
        out.reserve(text.size() * 2);
        for (wchar_t c : text) PutUnit(out, static_cast<std::uint16_t>(c), 2, codePage == codepage::Utf16Be);
        return out;
    }
    if (IsUtf32(codePage)) {
        out.reserve(text.size() * 4);
        for (size_t i = 0; i < text.size(); ++i) {
            std::uint32_t c = static_cast<std::uint16_t>(text[i]);
            // A high surrogate followed by a low one becomes one code point. For example, D83D
            // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is
            // written as its own value.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            PutUnit(out, c, 4, codePage == codepage::Utf32Be);
        }
        return out;
    }
    // A negative code page, such as codepage::Default, is passed on as 0, the System page.
    return platform::EncodeCodePage(text, static_cast<std::uint32_t>(codePage < 0 ? 0 : codePage), ok);
}

std::wstring DecodeText(std::string_view bytes, int codePage, bool& ok) {
    ok = true;
    std::wstring out;
    if (IsUtf16(codePage)) {
        // An odd trailing byte marks the result failed, but the complete units before it are still
        // decoded.
        if (bytes.size() % 2 != 0) ok = false;
        out.reserve(bytes.size() / 2);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<wchar_t>(GetUnit(bytes, i, 2, codePage == codepage::Utf16Be)));
        return out;
    }
    if (IsUtf32(codePage)) {
        if (bytes.size() % 4 != 0) ok = false;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            std::uint32_t c = GetUnit(bytes, i, 4, codePage == codepage::Utf32Be);
            // Values past 0x10FFFF or in the surrogate range stop decoding; out keeps what was
            // decoded before.
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
                ok = false;
                return out;
            }
            if (c >= 0x10000) {
                c -= 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            } else {
                out.push_back(static_cast<wchar_t>(c));
            }
        }
        return out;
    }
    return platform::DecodeCodePage(bytes, static_cast<std::uint32_t>(codePage < 0 ? 0 : codePage), ok);
}

int DetectByteOrderMark(std::string_view bytes, size_t& markLength) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    markLength = 0;
    // The UTF-32 LE mark is tested first because the UTF-16 LE mark is its first two bytes. The
    // later tests need no length check, since a shorter prefix never equals a longer mark.
    if (bytes.size() >= 4 && starts(std::string_view("\xFF\xFE\x00\x00", 4))) {
        markLength = 4;
        return codepage::Utf32Le;
    }
    if (starts(std::string_view("\x00\x00\xFE\xFF", 4))) {
        markLength = 4;
        return codepage::Utf32Be;
    }
    if (starts("\xFF\xFE")) {
        markLength = 2;
        return codepage::Utf16Le;
    }
    if (starts("\xFE\xFF")) {
        markLength = 2;
        return codepage::Utf16Be;
    }
    if (starts("\xEF\xBB\xBF")) {
        markLength = 3;
        return codepage::Utf8;
    }
    return -1;
}

namespace {

// Which wide encoding puts a zero byte where the bytes around position i have them; -1 when none does.
int WideEncodingAt(std::string_view b, size_t i) {
    auto zero = [&](size_t at) { return at < b.size() && b[at] == '\0'; };
    auto nonzero = [&](size_t at) { return at < b.size() && b[at] != '\0'; };
    // The sampled byte must be present and nonzero; its offset then decides which width and byte
    // order could have stored it. For "A\0B\0" at offset 0, byte 2 is not zero, so UTF-32 LE fails
    // and UTF-16 LE matches.
    if (!nonzero(i)) return -1;
    if (i % 4 == 0 && zero(i + 1) && zero(i + 2) && zero(i + 3)) return codepage::Utf32Le;
    if (i % 4 == 3 && zero(i - 1) && zero(i - 2) && zero(i - 3)) return codepage::Utf32Be;
    if (i % 2 == 0 && zero(i + 1)) return codepage::Utf16Le;
    if (i % 2 == 1 && zero(i - 1)) return codepage::Utf16Be;
    return -1;
}

// True only when at least one multi-byte sequence appears and each lead byte has the right number
// of continuation bytes inside the input. Pure ASCII gives false, so the caller falls back to
// System.
bool HasValidMultiByteUtf8(std::string_view b) {
    bool sawMultiByte = false;
    for (size_t i = 0; i < b.size();) {
        auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int follow = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
        if (follow < 0 || i + follow >= b.size()) return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) return false;
        sawMultiByte = true;
        i += follow + 1;
    }
    return sawMultiByte;
}

}  // namespace

// Every sample that matches must agree. In UTF-16 LE "a b" (bytes 61 00 20 00 62 00), offsets 0
// and 2 both give UTF-16 LE. A second width or byte order makes the result System. With no wide
// match, valid UTF-8 sequences choose UTF-8.
int GuessEncoding(std::string_view bytes) {
    if (bytes.empty()) return codepage::System;
    // Samples: the first byte and the first few spaces, CRs and LFs (in whatever width they are stored).
    int found = -1;
    int samples = 0;
    for (size_t i = 0; i < bytes.size() && samples < 5; ++i) {
        char c = bytes[i];
        if (i != 0 && c != ' ' && c != '\r' && c != '\n') continue;
        ++samples;
        int guess = WideEncodingAt(bytes, i);
        if (guess < 0) continue;
        if (found >= 0 && found != guess) return codepage::System;
        found = guess;
    }
    if (found >= 0) return found;
    return HasValidMultiByteUtf8(bytes) ? codepage::Utf8 : codepage::System;
}

std::optional<std::wstring> DecodeDetected(std::string_view bytes) {
    size_t markLength = 0;
    int codePage = DetectByteOrderMark(bytes, markLength);
    // markLength stays 0 when there is no mark, so the whole input is decoded.
    if (codePage < 0) codePage = GuessEncoding(bytes);
    bool ok = true;
    std::wstring text = DecodeText(bytes.substr(markLength), codePage, ok);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace foundation
