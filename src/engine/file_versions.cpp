#include "engine/file_versions.h"

#include <algorithm>
#include <array>

#include "foundation/text.h"
#include "log/install_log.h"
#include "run/setup.h"

namespace engine {

namespace {

constexpr size_t kVersionStringLimit = 255;

struct SplitVersion {
    std::wstring Number;  // digits and dots
    std::wstring Suffix;  // everything else, blanks included
};

bool IsNumberCharacter(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; }

// Walks the text once: number characters join the number part until the first character of the suffix
// that is not a blank; from then on everything is suffix.
SplitVersion Split(const std::wstring& text) {
    SplitVersion split;
    bool closed = false;
    for (wchar_t c : text) {
        if (!closed && IsNumberCharacter(c)) {
            split.Number += c;
        } else {
            split.Suffix += c;
            if (c != L' ') closed = true;
        }
    }
    return split;
}

using Fields = std::array<std::wstring, 4>;

// Field 1 before the first dot, fields 2 and 3 between the next dots; text between further dots is dropped
// and the text after the last dot fills the first field still empty.
Fields CutFields(const std::wstring& number) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = number.find(L'.', start);
        if (dot == std::wstring::npos) break;
        pieces.push_back(number.substr(start, dot - start));
        start = dot + 1;
    }
    const std::wstring last = number.substr(start);
    Fields fields;
    for (size_t i = 0; i < pieces.size() && i < 3; ++i) fields[i] = foundation::Trim(pieces[i]);
    if (fields[0].empty()) fields[0] = L"0";
    for (auto& field : fields) {
        if (field.empty()) {
            field = foundation::Trim(last);
            break;
        }
    }
    return fields;
}

void PadLeft(std::wstring& field, size_t length) {
    if (field.size() < length) field.insert(0, length - field.size(), L'0');
}

// The joined fields as the number they read as (no leading zeros), for the log.
std::wstring ComparisonNumber(const Fields& fields) {
    std::wstring joined = fields[0] + fields[1] + fields[2] + fields[3];
    size_t first = joined.find_first_not_of(L'0');
    return first == std::wstring::npos ? L"0" : joined.substr(first);
}

// The suffix rules, on equal numbers.
VersionOrder CompareSuffixes(const std::wstring& a, const std::wstring& b) {
    if (foundation::EqualsNoCase(a, b)) return VersionOrder::Same;
    const std::wstring la = foundation::Lower(foundation::Trim(a));
    const std::wstring lb = foundation::Lower(foundation::Trim(b));
    auto has = [](const std::wstring& text, const wchar_t* word) { return text.find(word) != std::wstring::npos; };
    if (la == L"alpha" && (has(lb, L"beta") || lb.empty())) return VersionOrder::Older;
    if (la == L"beta") {
        if (has(lb, L"alpha")) return VersionOrder::Newer;
        if (lb.empty()) return VersionOrder::Older;
    }
    if (lb == L"alpha" && (has(la, L"beta") || la.empty())) return VersionOrder::Newer;
    if (lb == L"beta") {
        if (has(la, L"alpha")) return VersionOrder::Older;
        if (la.empty()) return VersionOrder::Newer;
    }
    if (a.empty()) return VersionOrder::Newer;
    if (b.empty()) return VersionOrder::Older;
    const int order = foundation::Upper(a).compare(foundation::Upper(b));
    return order > 0 ? VersionOrder::Newer : order == 0 ? VersionOrder::Same : VersionOrder::Older;
}

VersionOrder Compare(run::Setup* setup, std::wstring& first, std::wstring& second) {
    SplitVersion a = Split(first), b = Split(second);
    for (auto [split, text] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
        if (split->Number.find(L'.') == std::wstring::npos) {
            split->Number += L".0";
            *text = split->Number + split->Suffix;
        }
    }
    Fields fa = CutFields(a.Number), fb = CutFields(b.Number);
    for (size_t i = 0; i < fa.size(); ++i) {
        const size_t length = std::max(fa[i].size(), fb[i].size());
        PadLeft(fa[i], length);
        PadLeft(fb[i], length);
    }
    if (setup) {
        logging::LogStep(*setup, L"Source version compare: " + ComparisonNumber(fa) + a.Suffix);
        logging::LogStep(*setup, L"Target version compare: " + ComparisonNumber(fb) + b.Suffix);
    }
    // Padded pairs have equal lengths, so digit text orders as the numbers do, at any length.
    for (size_t i = 0; i < fa.size(); ++i) {
        const int order = fa[i].compare(fb[i]);
        if (order != 0) return order > 0 ? VersionOrder::Newer : VersionOrder::Older;
    }
    return CompareSuffixes(a.Suffix, b.Suffix);
}

}  // namespace

std::wstring FileVersion::Text() const {
    return std::to_wstring(Major) + L"." + std::to_wstring(Minor) + L"." + std::to_wstring(Build) + L"." +
           std::to_wstring(Revision);
}

bool ReadFileVersion(run::Setup& setup, const std::wstring& path, FileVersion& version) {
    version = {};
    auto fixed = setup.Platform.resources->FixedVersion(path);
    if (!fixed || !fixed->HasFixedVersion) return false;
    version = {fixed->Major, fixed->Minor, fixed->Build, fixed->Revision};
    return true;
}

std::wstring ReadVersionString(run::Setup& setup, const std::wstring& path, const std::wstring& name) {
    auto text = setup.Platform.resources->VersionString(path, name);
    if (!text) return {};
    std::wstring value = text->substr(0, text->find(L'\0'));
    if (value.size() > kVersionStringLimit) value.resize(kVersionStringLimit);
    return value;
}

VersionOrder CompareVersions(std::wstring& first, std::wstring& second) { return Compare(nullptr, first, second); }

VersionOrder CompareVersions(run::Setup& setup, std::wstring& first, std::wstring& second, bool quiet) {
    return Compare(quiet ? nullptr : &setup, first, second);
}

}  // namespace engine
