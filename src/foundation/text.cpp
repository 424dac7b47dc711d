/*
 * String and path helpers: trimming, case-insensitive comparison through invariant upper-casing,
 * splitting paths at backslashes, and splitting lists and lines.
 */
#include "foundation/text.h"

#include "platform/system_text.h"

namespace foundation {

// Only spaces and tabs are trimmed, at both ends.
std::wstring Trim(std::wstring_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == L' ' || text[begin] == L'\t')) ++begin;
    while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    return std::wstring(text.substr(begin, end - begin));
}

std::wstring Upper(std::wstring_view text) { return platform::UpperInvariant(text); }
std::wstring Lower(std::wstring_view text) { return platform::LowerInvariant(text); }

size_t FindNoCase(std::wstring_view haystack, std::wstring_view needle, size_t from) {
    return Upper(haystack).find(Upper(needle), from);
}

bool ContainsNoCase(std::wstring_view haystack, std::wstring_view needle) {
    return FindNoCase(haystack, needle) != std::wstring::npos;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    // Only the first prefix-length characters of text are compared.
    return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

std::wstring WithoutTrailingBackslash(std::wstring_view path) {
    // Removes at most one trailing backslash.
    if (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
    return std::wstring(path);
}

std::wstring FolderOf(std::wstring_view path) {
    // A path with no backslash gives an empty folder; "C:\App\a.txt" gives "C:\App", and NameOf
    // gives "a.txt".
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, slash));
}

std::wstring NameOf(std::wstring_view path) {
    size_t slash = path.find_last_of(L'\\');
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Each byte becomes one wide character of the same value; the input is taken as ASCII.
std::wstring ToWide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool IsSameOrBelow(std::wstring_view path, std::wstring_view folder) {
    // An empty folder contains nothing, so the test fails.
    if (folder.empty()) return false;
    std::wstring inner = Upper(WithoutTrailingBackslash(path));
    std::wstring outer = Upper(WithoutTrailingBackslash(folder));
    // The appended backslash keeps C:\App2 from counting as below C:\App.
    return inner == outer || inner.rfind(outer + L"\\", 0) == 0;
}

std::vector<std::wstring> SplitCrLfLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Empty text gives no lines, and when the text ends in CR LF, start lands exactly on its size,
    // so the loop ends without adding an empty line.
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> SplitTrimmed(std::wstring_view list, wchar_t separator) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    // Using <= lets the piece after the last separator be read: "a, ,b," with ',' gives a and b.
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::wstring_view::npos) end = list.size();
        std::wstring piece = Trim(list.substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

}  // namespace foundation
