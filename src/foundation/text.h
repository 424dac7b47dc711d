// Text helpers used everywhere: trimming, case-insensitive search, number parsing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foundation {

std::wstring Trim(std::wstring_view text);
std::wstring Upper(std::wstring_view text);  // invariant-locale upper case
std::wstring Lower(std::wstring_view text);

// Position of needle in haystack, compared upper-cased; npos when absent.
size_t FindNoCase(std::wstring_view haystack, std::wstring_view needle, size_t from = 0);
bool ContainsNoCase(std::wstring_view haystack, std::wstring_view needle);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

std::wstring WithoutTrailingBackslash(std::wstring_view path);
// Folder part of a path (before the last backslash) and the name after it.
std::wstring FolderOf(std::wstring_view path);
std::wstring NameOf(std::wstring_view path);

std::wstring ToWide(std::string_view ascii);

// True when path is folder itself or lies below it (compared upper-cased, trailing backslashes ignored).
bool IsSameOrBelow(std::wstring_view path, std::wstring_view folder);
// The trimmed pieces of a separated list, empty pieces left out.
std::vector<std::wstring> SplitTrimmed(std::wstring_view list, wchar_t separator);
// The lines of a text whose lines end in CR LF; a last line end adds no empty line.
std::vector<std::wstring> SplitCrLfLines(std::wstring_view text);

}  // namespace foundation
