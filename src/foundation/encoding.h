// Text encodings by code page: byte-order marks, line ends, conversion both ways, and the content guess
// for files without a mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

namespace codepage {
inline constexpr int Default = -1;  // the run's default (opening) or the file's own (line operations)
inline constexpr int System = 0;
inline constexpr int Utf16Le = 1200;
inline constexpr int Utf16Be = 1201;
inline constexpr int Utf32Le = 12000;
inline constexpr int Utf32Be = 12001;
inline constexpr int Utf8 = 65001;
}  // namespace codepage

bool IsUtf16(int codePage);
bool IsUtf32(int codePage);
// A code page whose text the engine converts itself or through the system (UTF-16/32, UTF-8 or 8-bit).
std::string ByteOrderMark(int codePage);
std::string LineEnd(int codePage);

std::string EncodeText(std::wstring_view text, int codePage, bool& ok);
std::wstring DecodeText(std::string_view bytes, int codePage, bool& ok);

// The code page a byte-order mark at the start names, or -1 without one; markLength gets its size.
int DetectByteOrderMark(std::string_view bytes, size_t& markLength);
// The encoding of text without a mark, judged from its bytes.
int GuessEncoding(std::string_view bytes);
// Text by its byte-order mark, or by its content without one; nothing when the bytes do not decode.
std::optional<std::wstring> DecodeDetected(std::string_view bytes);

}  // namespace foundation
