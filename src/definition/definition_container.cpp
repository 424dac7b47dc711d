/*
 * Loads the setup definition from a file in the distribution folder or from a resource in the
 * running module, then unscrambles it, picks its encoding from a leading mark, decodes it to wide
 * text and splits it into lines. Lines inside IFCONDITION blocks whose Windows condition fails are
 * dropped, and the rest are stored in the run state under a size cap. Lines between UPGRADEFILES
 * markers are also collected. A condition is a comma-separated list of tokens, each naming a
 * Windows base with an optional "SP" suffix, and for bases on Windows 10.0 that suffix is a build
 * number, matched against the release table and against sibling tokens. LoadDefinition records the
 * detected code page before it writes the optional diagnostic dumps, so those dumps are written in
 * the definition's own encoding.
 */
#include "definition/definition_container.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "definition/scramble.h"
#include "foundation/encoding.h"
#include "foundation/text.h"
#include "run/setup.h"
#include "run/windows_releases.h"

namespace definition {

using foundation::Trim;
using foundation::Upper;
using run::ReleaseFamily;
using run::RunState;
using run::Setup;

namespace {

// Emitted once for each invalid byte, unit or code point, so decoding never fails as a whole.
constexpr wchar_t kReplacementCharacter = 0xFFFD;

// ---- Decoding -------------------------------------------------------------------------------------------

int DetectDefinitionMark(std::string_view b, size_t& markLength) {
    auto starts = [&](std::string_view mark) { return b.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE")) {
        markLength = 2;  // also when two zero bytes follow: definitions are never UTF-32 little-endian
        return foundation::codepage::Utf16Le;
    }
    if (starts("\xFE\xFF")) {
        markLength = 2;
        return foundation::codepage::Utf16Be;
    }
    if (starts("\xEF\xBB\xBF")) {
        markLength = 3;
        return foundation::codepage::Utf8;
    }
    // The length is given explicitly because the literal starts with NUL bytes, and a view built
    // from the bare literal would be empty.
    if (starts(std::string_view("\x00\x00\xFE\xFF", 4))) {
        markLength = 4;
        return foundation::codepage::Utf32Be;
    }
    // With no mark, the system code page is used and no bytes are skipped.
    markLength = 0;
    return foundation::codepage::System;
}

// Code points above U+10FFFF and lone surrogates become U+FFFD. Supplementary code points become a
// surrogate pair. For example, U+1F600 gives 0xF600 after the subtraction, which yields 0xD83D
// (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
void AppendCodePoint(std::wstring& out, std::uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        out.push_back(kReplacementCharacter);
    } else if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

// UTF-8 where every malformed byte becomes one replacement character instead of failing the whole text.
std::wstring DecodeUtf8(std::string_view b) {
    std::wstring out;
    // Output never has more units than input bytes: a four-byte sequence yields only two units.
    out.reserve(b.size());
    auto byte = [&](size_t i) { return static_cast<std::uint8_t>(b[i]); };
    for (size_t i = 0; i < b.size();) {
        std::uint8_t lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // Leads 0x80–0xC1 and 0xF5–0xFF leave follow at 0, so the validity check below rejects
        // them.
        int follow = 0;
        std::uint32_t c = 0;
        std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            c = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            c = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // Requires every continuation byte to be present. A truncated "E2 82" at the end gives two
        // replacements, because each rejected byte advances by only one and the stray 0x82 is then
        // rejected as a lead.
        bool valid = follow > 0 && i + follow < b.size();
        if (valid) {
            for (int k = 1; k <= follow; ++k) {
                std::uint8_t next = byte(i + k);
                // Only the first continuation byte has the narrowed range. For example, "E0 80 80"
                // is rejected because 0x80 is below 0xA0.
                std::uint8_t min = k == 1 ? low : 0x80, max = k == 1 ? high : 0xBF;
                if (next < min || next > max) {
                    valid = false;
                    break;
                }
                // Each continuation byte adds six bits. For example, "C3 A9" gives (0x03 << 6) |
                // 0x29 = 0xE9.
                c = (c << 6) | (next & 0x3F);
            }
        }
        if (!valid) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        AppendCodePoint(out, c);
        i += static_cast<size_t>(follow) + 1;
    }
    return out;
}

// UTF-32 where an invalid unit becomes a replacement character; an incomplete last unit is dropped.
std::wstring DecodeUtf32(std::string_view b, bool bigEndian) {
    std::wstring out;
    out.reserve(b.size() / 4);
    // One to three trailing bytes that do not make a whole unit are never read.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::uint32_t c = 0;
        for (int k = 0; k < 4; ++k) {
            std::uint32_t part = static_cast<std::uint8_t>(b[i + k]);
            // Example: the bytes 00 00 00 41 read big-endian give 0x41, and read little-endian
            // give 0x41000000, which is then replaced.
            c |= part << (bigEndian ? (3 - k) * 8 : k * 8);
        }
        AppendCodePoint(out, c);
    }
    return out;
}

std::wstring Decode(std::string_view bytes, int codePage) {
    switch (codePage) {
        case foundation::codepage::Utf8: return DecodeUtf8(bytes);
        case foundation::codepage::Utf32Be: return DecodeUtf32(bytes, true);
        case foundation::codepage::Utf32Le: return DecodeUtf32(bytes, false);
        default: {
            bool ok = true;  // UTF-16 drops an odd last byte; 8-bit code pages map what they cannot decode
            return foundation::DecodeText(bytes, codePage, ok);
        }
    }
}

// ---- Windows conditions ---------------------------------------------------------------------------------

enum class Base {
    // The Windows bases a condition token can name. MatchesBase ties each one to a version, a
    // product type and, on 10.0, a build range.
    W2000,
    XP,
    XPOrig,
    W2003,
    Vista,
    S2008,
    W7,
    S2008R2,
    W8,
    S2012,
    W81,
    S2012R2,
    W10,
    W11,
    S2016,
    S2019,
    S2022
};

// Pairs a token prefix with its base. ParseToken tries these pairs in table order.
struct BaseName {
    std::wstring_view Name;
    Base Id;
};

// Longer names first, so that "2008R2", "2012R2", "81" and "XPORIG" are not taken for "2008", "2012", "8", "XP".
constexpr BaseName kBaseNames[] = {
    {L"2008R2", Base::S2008R2}, {L"2012R2", Base::S2012R2}, {L"XPORIG", Base::XPOrig}, {L"VISTA", Base::Vista},
    {L"2000", Base::W2000},     {L"2003", Base::W2003},     {L"2008", Base::S2008},    {L"2012", Base::S2012},
    {L"2016", Base::S2016},     {L"2019", Base::S2019},     {L"2022", Base::S2022},    {L"XP", Base::XP},
    {L"81", Base::W81},         {L"10", Base::W10},         {L"11", Base::W11},        {L"7", Base::W7},
    {L"8", Base::W8},
};

// Bases of Windows 10.0 whose "SP" suffix is a build number.
struct BuildFamily {
    ReleaseFamily Releases;
    bool Workstation;
    // The nonzero ends match the upper build bounds in MatchesBase: Windows 10 stops below 22000
    // and Server 2019 stops at 19550.
    std::uint32_t End;  // last build of the family; 0: open-ended
};

// Only bases running on Windows 10.0 get a family, so only their suffixes are read as build
// numbers; every other suffix is a service pack.
std::optional<BuildFamily> BuildFamilyOf(Base base) {
    switch (base) {
        case Base::W10: return BuildFamily{ReleaseFamily::Windows10, true, 21999};
        case Base::W11: return BuildFamily{ReleaseFamily::Windows11, true, 0};
        case Base::S2016: return BuildFamily{ReleaseFamily::Server2016, false, 17134};
        case Base::S2019: return BuildFamily{ReleaseFamily::Server2019, false, 19550};
        case Base::S2022: return BuildFamily{ReleaseFamily::Server2022, false, 0};
        default: return std::nullopt;
    }
}

struct Token {
    Base Id;
    bool HasSuffix = false;
    std::wstring SuffixText;  // after "SP", trimmed
    // Leading digits of SuffixText, or 0 when the text has none.
    std::uint64_t SuffixNumber = 0;
};

// Reads digits up to the first non-digit. Growth stops once the value reaches 10^11, so further
// digits are ignored and uint64 cannot overflow. For example, "19041 X" gives 19041 and "" gives
// 0.
std::uint64_t LeadingNumber(std::wstring_view text) {
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        if (value < 100'000'000'000ULL) value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

// Expects trimmed, upper-case text. The first matching prefix wins. Text after the name that does
// not start with "SP" is ignored, so "7FOO" is W7 with no suffix. "XPSP2" gives XP with suffix
// "2". Tokens matching no name give nullopt, and the caller drops them.
std::optional<Token> ParseToken(std::wstring_view token) {
    for (const BaseName& base : kBaseNames) {
        if (token.substr(0, base.Name.size()) != base.Name) continue;
        Token parsed{base.Id};
        std::wstring_view rest = token.substr(base.Name.size());
        if (rest.substr(0, 2) == L"SP") {
            parsed.HasSuffix = true;
            parsed.SuffixText = Trim(rest.substr(2));
            parsed.SuffixNumber = LeadingNumber(parsed.SuffixText);
        }
        return parsed;
    }
    return std::nullopt;
}

bool IsVersion(const RunState& run, std::uint32_t major, std::uint32_t minor) {
    return run.WindowsMajor == major && run.WindowsMinor == minor;
}

bool MatchesBase(const RunState& run, Base base) {
    // A product type of 1 counts as a workstation, and any other value counts as a server.
    const bool ws = run.ProductType == 1;
    const std::uint32_t build = run.WindowsBuild;
    const bool ten = IsVersion(run, 10, 0);
    switch (base) {
        case Base::W2000: return IsVersion(run, 5, 0);
        case Base::XP: return IsVersion(run, 5, 1);
        case Base::XPOrig: return IsVersion(run, 5, 1) && run.ServicePackMajor == 0;
        case Base::W2003: return IsVersion(run, 5, 2);
        case Base::Vista: return IsVersion(run, 6, 0) && ws;
        case Base::S2008: return IsVersion(run, 6, 0) && !ws;
        case Base::W7: return IsVersion(run, 6, 1) && ws;
        case Base::S2008R2: return IsVersion(run, 6, 1) && !ws;
        case Base::W8: return IsVersion(run, 6, 2) && ws;
        case Base::S2012: return IsVersion(run, 6, 2) && !ws;
        case Base::W81: return IsVersion(run, 6, 3) && ws;
        case Base::S2012R2: return IsVersion(run, 6, 3) && !ws;
        // Reported version 6.4 also counts as Windows 10 or Server 2016. Version 10.0 is split by
        // build: below 22000 is Windows 10 and 22000 up is Windows 11. For servers, the splits
        // fall at 17135 and 19551.
        case Base::W10: return ws && ((ten && build < 22000) || IsVersion(run, 6, 4));
        case Base::W11: return ws && ten && build >= 22000;
        case Base::S2016: return !ws && ((ten && build < 17135) || IsVersion(run, 6, 4));
        case Base::S2019: return !ws && ten && build >= 17135 && build <= 19550;
        case Base::S2022: return !ws && ten && build >= 19551;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// A build suffix at or below the family's first build: the family's first release only.
bool MatchesFirstRelease(const RunState& run, Base base) {
    const bool ws = run.ProductType == 1;
    const std::uint32_t build = run.WindowsBuild;
    const bool ten = IsVersion(run, 10, 0);
    switch (base) {
        case Base::W10: return ws && (ten || IsVersion(run, 6, 4)) && build < 10241;
        case Base::W11: return ws && ten && build == 22000;
        case Base::S2016: return !ws && (ten || IsVersion(run, 6, 4)) && build < 14394;
        case Base::S2019: return !ws && ten && build >= 17135 && build <= 17763;
        case Base::S2022: return !ws && ten && build >= 19551 && build <= 20348;
        default: return false;
    }
}

// "10SP19041" and the like: builds after the nearest known build below n, up to n; the largest suffix at or
// beyond the last known release also covers the later builds of its family.
bool MatchesBuildSuffix(const RunState& run, const Token& token, const BuildFamily& family,
                        const std::vector<Token>& tokens) {
    // The table's front and back entries are taken as the family's first and last known builds.
    const auto releases = run::ReleaseTable(family.Releases);
    const std::uint64_t first = releases.front().Build, last = releases.back().Build;
    const std::uint64_t n = token.SuffixNumber;
    if (n <= first) return MatchesFirstRelease(run, token.Id);

    // The lower bound is the nearest build below n, taken from the table and from the same base's
    // other suffixes. With known builds 100 and 200, "SP250" alone matches builds 201–250. Adding
    // "SP230" makes SP250 cover only 231–250.
    std::uint64_t lower = first;
    std::uint64_t largestSuffix = 0;
    for (const run::WindowsRelease& release : releases)
        if (release.Build < n && release.Build > lower) lower = release.Build;
    for (const Token& other : tokens) {
        if (other.Id != token.Id || !other.HasSuffix) continue;
        largestSuffix = std::max(largestSuffix, other.SuffixNumber);
        if (other.SuffixNumber < n && other.SuffixNumber > lower) lower = other.SuffixNumber;
    }
    // Unlike MatchesBase, a suffix never matches version 6.4. The product type must fit the
    // family.
    const bool rightKind = IsVersion(run, 10, 0) && (run.ProductType == 1) == family.Workstation;
    if (!rightKind) return false;
    const std::uint64_t build = run.WindowsBuild;
    if (build > lower && build <= n) return true;
    // Only the largest suffix of this base opens upward, and only when it reaches the last known
    // build. A Windows 10 suffix of 22000 or more never does, because those builds belong to
    // Windows 11. In the example above, SP250 also covers 250 and later, up to End when End is
    // nonzero.
    const bool openUpward = n == largestSuffix && n >= last && (token.Id != Base::W10 || n < 22000);
    return openUpward && build >= n && (family.End == 0 || build <= family.End);
}

bool MatchesToken(const RunState& run, const Token& token, const std::vector<Token>& tokens) {
    // For a base without a build family, the suffix must equal the service pack major in decimal.
    // "XPSP2" and "XPSP 2" match SP 2, but "XPSP2A" does not.
    if (!token.HasSuffix) return MatchesBase(run, token.Id);
    if (auto family = BuildFamilyOf(token.Id)) return MatchesBuildSuffix(run, token, *family, tokens);
    return MatchesBase(run, token.Id) && token.SuffixText == std::to_wstring(run.ServicePackMajor);
}

// ---- Lines ------------------------------------------------------------------------------------------------

// "IFCONDITION: OS-7, OS-81" gives "7,81": the text behind the marker with every "OS-" cut out and each piece
// trimmed.
std::wstring ConditionOfMarkerLine(std::wstring_view trimmedUpper) {
    // Skips the 12 characters of "IFCONDITION:", which the caller has already checked for. Commas
    // survive inside the pieces. Text with no "OS-" is kept whole after trimming, so "IFCONDITION:
    // 7" gives "7".
    std::wstring_view rest = trimmedUpper.substr(12);
    std::wstring condition;
    for (;;) {
        size_t prefix = rest.find(L"OS-");
        condition += Trim(rest.substr(0, prefix));
        if (prefix == std::wstring_view::npos) break;
        rest.remove_prefix(prefix + 3);
    }
    return condition;
}

// ---- Loading ----------------------------------------------------------------------------------------------

std::wstring InDistributionFolder(const Setup& setup, const wchar_t* name) {
    const std::wstring& folder = setup.Run.DistributionFolder;
    // An empty folder leaves the bare name, relative to the current directory.
    return folder.empty() ? std::wstring(name) : foundation::WithoutTrailingBackslash(folder) + L"\\" + name;
}

// Every load failure, whatever its cause, is reported as this same result.
foundation::Result Unreadable() {
    return foundation::Result::Failed(foundation::ErrorKind::Other, L"ReadSetupDefinition",
                                      L"The setup definition cannot be read");
}

bool ReadDefinitionFile(Setup& setup, std::string& bytes) {
    foundation::FileLayer& files = setup.Files;
    foundation::NumberedFile input(files);
    // A file number of 0 means the layer could not hand one out.
    if (input.Number() == 0) return false;
    return files.OpenForBinaryInput(InDistributionFolder(setup, kDefinitionFileName), input.Number()) &&
           files.ReadAllBytes(input.Number(), bytes);
}

// The lines are masked, joined with CRLF and written in one call, in the definition's detected
// code page.
bool WriteDump(Setup& setup, const wchar_t* name, const std::vector<std::wstring>& lines) {
    foundation::FileLayer& files = setup.Files;
    const int codePage = setup.Run.DefinitionEncoding;
    foundation::NumberedFile dump(files);
    if (dump.Number() == 0 || !files.OpenForOutput(InDistributionFolder(setup, name), dump.Number(), codePage, true))
        return false;
    std::wstring text;
    for (const std::wstring& line : lines) {
        text += MaskSecretLine(line);
        text += L"\r\n";
    }
    return static_cast<bool>(files.WriteLine(dump.Number(), text, codePage, false));
}

foundation::Result LoadDefinition(Setup& setup) {
    auto& run = setup.Run;
    std::optional<std::vector<std::uint8_t>> resource =
        setup.Platform.resources->ReadOwn(kDefinitionResourceType, kDefinitionResourceId);
    SourceFacts facts;
    facts.FilePresent = setup.Files.FileExists(InDistributionFolder(setup, kDefinitionFileName));
    facts.ResourcePresent = resource.has_value();
    facts.FlagFilePresent = setup.Files.FileExists(InDistributionFolder(setup, kBuilderFlagFileName));
    facts.BuilderKeyPresent = run.BuilderKeyPresent;
    facts.PreferFileSwitch = setup.HasSwitch(L"/PS");

    std::string bytes;
    switch (ChooseDefinitionSource(facts)) {
        case DefinitionSource::None: return Unreadable();
        case DefinitionSource::Resource: bytes.assign(resource->begin(), resource->end()); break;
        case DefinitionSource::File:
            if (!ReadDefinitionFile(setup, bytes)) return Unreadable();
            break;
    }
    resource.reset();

    int codePage = foundation::codepage::System;
    std::vector<std::wstring> lines = StoredDefinitionLines(std::move(bytes), codePage);
    run.DefinitionEncoding = codePage;
    setup.Files.DefaultCodePage = codePage;
    // "/DATDIAG2" contains "/DATDIAG": it writes both dumps. Only the dump needs the lines before filtering.
    const bool dump = setup.HasSwitch(L"/DATDIAG");
    std::vector<std::wstring> kept = FilterConditionalLines(
        dump ? lines : std::move(lines),
        [&run](std::wstring_view condition) { return EvaluateWindowsCondition(run, condition); });
    // The cap applies after filtering, so lines removed by failed conditions do not count toward
    // it.
    if (kept.size() > kMaxDefinitionLines) return Unreadable();
    run.DefinitionLines = std::move(kept);
    CollectUpgradeFileLines(run.DefinitionLines, run.UpgradeFileLines, run.UpgradeFileLineCount);

    // Dumps the unfiltered lines. Without /DATDIAG they were moved into the filter above.
    if (dump && !WriteDump(setup, kDefinitionDumpFileName, lines)) return Unreadable();
    if (setup.HasSwitch(L"/DATDIAG2") && !WriteDump(setup, kProcessedDumpFileName, run.DefinitionLines))
        return Unreadable();
    return foundation::Result::Ok();
}

}  // namespace

// When both sources are present, the file wins if the flag file, the builder key or /PS asks for
// it, and the resource wins otherwise. A file alone is used only at the author's request, so /PS
// by itself gives None. A resource alone is used unless /PS is given, which then gives None.
DefinitionSource ChooseDefinitionSource(const SourceFacts& facts) {
    const bool authorAsksForFile = facts.FlagFilePresent || facts.BuilderKeyPresent;
    if (facts.FilePresent && facts.ResourcePresent)
        return authorAsksForFile || facts.PreferFileSwitch ? DefinitionSource::File : DefinitionSource::Resource;
    if (facts.FilePresent) return authorAsksForFile ? DefinitionSource::File : DefinitionSource::None;
    return facts.ResourcePresent && !facts.PreferFileSwitch ? DefinitionSource::Resource : DefinitionSource::None;
}

foundation::Result ReadSetupDefinition(Setup& setup) {
    try {
        return LoadDefinition(setup);
    } catch (const std::exception&) {
        // Catches only std::exception and its subclasses.
        return Unreadable();  // out of memory on a huge definition and the like
    }
}

bool ResourceExists(Setup& setup, std::uint16_t type, std::uint16_t id) {
    // Reads the whole resource just to test that it exists.
    return setup.Platform.resources->ReadOwn(type, id).has_value();
}

// With skipMarkerCheck set, the first marker-length bytes are dropped whether or not they hold the
// marker. The min keeps the erase within bounds on shorter input.
std::string UnscrambleDefinition(std::string bytes, bool skipMarkerCheck) {
    if (!skipMarkerCheck && !IsScrambled(bytes)) return bytes;
    bytes.erase(0, std::min(bytes.size(), kScrambleMarker.size()));
    ApplyScrambleConstant(bytes);
    return bytes;
}

std::wstring BytesToText(std::string_view bytes, int codePage, int& detectedCodePage) {
    size_t markLength = 0;
    // A codePage of -1 asks for detection from the mark. Any other value is used as given, and no
    // mark is skipped.
    int used = codePage == -1 ? DetectDefinitionMark(bytes, markLength) : codePage;
    detectedCodePage = used;
    std::wstring text = Decode(bytes.substr(markLength), used);
    // Everything from the first decoded NUL onward is dropped.
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

// A CR directly before each LF is removed, and lone CRs stay. Only LF-terminated lines are
// returned, so text after the last LF is not included, and text with no LF gives no lines.
std::vector<std::wstring> SplitDefinitionLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), L'\n')));
    size_t start = 0;
    for (;;) {
        size_t lf = text.find(L'\n', start);
        if (lf == std::wstring_view::npos) break;
        size_t end = lf;
        if (end > start && text[end - 1] == L'\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::vector<std::wstring> StoredDefinitionLines(std::string bytes, int& codePage) {
    bytes = UnscrambleDefinition(std::move(bytes));
    std::wstring text = BytesToText(bytes, -1, codePage);
    // Frees the raw bytes before splitting, so the bytes, the text and the lines are not all held
    // at once.
    bytes = {};
    return SplitDefinitionLines(text);
}

std::vector<std::wstring> FilterConditionalLines(std::vector<std::wstring> lines, const ConditionTest& holds,
                                                 ConditionalTrace* trace) {
    // Kept lines move forward within the list, so a large definition is not copied.
    size_t kept = 0;
    // Set by a failing condition and cleared only by a closing marker. A nested opening whose
    // condition holds does not clear it, and an empty condition never sets it.
    bool skipping = false;
    size_t open = std::wstring::npos;  // the first opening line since the last closing one
    for (size_t index = 0; index < lines.size(); ++index) {
        std::wstring& line = lines[index];
        bool marker = false;
        // Upper-casing never makes a ":" or "/": lines without either are no marker lines.
        if (line.find_first_of(L":/") != std::wstring::npos) {
            std::wstring upper = Upper(line);
            std::wstring trimmed = Trim(upper);
            // An opening line must start with the marker once trimmed, but a closing marker may
            // appear anywhere on its line. A line that is both counts as an opening.
            if (trimmed.rfind(L"IFCONDITION:", 0) == 0) {
                marker = true;
                std::wstring condition = ConditionOfMarkerLine(trimmed);
                if (!condition.empty() && !holds(condition)) skipping = true;
                if (open == std::wstring::npos) open = index;
            } else if (upper.find(L"/IFCONDITION") != std::wstring::npos) {
                marker = true;
                skipping = false;
                open = std::wstring::npos;
            }
        }
        if (marker || skipping) continue;
        // When nothing has been dropped yet, kept equals index, and this guard prevents a
        // self-move.
        if (&lines[kept] != &line) lines[kept] = std::move(line);
        // Records each kept line's index in the input.
        if (trace) trace->Origins.push_back(index);
        ++kept;
    }
    // Records at most one unclosed opening: the first opening after the last closing line.
    if (trace && open != std::wstring::npos) trace->UnclosedOpenings.push_back(open);
    lines.resize(kept);
    return lines;
}

// Marker lines are excluded. count includes every line inside a block, but at most
// kMaxUpgradeFileLines lines are stored.
void CollectUpgradeFileLines(const std::vector<std::wstring>& lines, std::vector<std::wstring>& stored, int& count) {
    stored.clear();
    count = 0;
    bool inside = false;
    for (const std::wstring& line : lines) {
        // Both markers hold a "<", which upper-casing never makes.
        std::wstring upper = line.find(L'<') == std::wstring::npos ? std::wstring() : Upper(line);
        if (!inside) {
            inside = upper.find(L"<UPGRADEFILES>") != std::wstring::npos;
        } else if (upper.find(L"</UPGRADEFILES>") != std::wstring::npos) {
            inside = false;
        } else {
            ++count;
            if (stored.size() < kMaxUpgradeFileLines) stored.push_back(line);
        }
    }
}

bool EvaluateWindowsCondition(const RunState& run, std::wstring_view condition) {
    // Blank conditions and an unknown Windows version (major 0) never hold.
    if (Trim(condition).empty() || run.WindowsMajor == 0) return false;
    std::wstring text = Upper(condition);
    // "ALL64BIT" or "ALL32BIT" anywhere in the text decides the result before any token is parsed.
    if (run.Is64BitWindows && text.find(L"ALL64BIT") != std::wstring::npos) return true;
    if (!run.Is64BitWindows && text.find(L"ALL32BIT") != std::wstring::npos) return true;

    std::vector<Token> tokens;
    std::wstring_view rest = text;
    for (;;) {
        size_t comma = rest.find(L',');
        if (auto token = ParseToken(Trim(rest.substr(0, comma)))) tokens.push_back(std::move(*token));
        if (comma == std::wstring_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // The whole token list is passed so that build suffixes can see their sibling tokens.
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const Token& token) { return MatchesToken(run, token, tokens); });
}

bool EvaluateWindowsCondition(const Setup& setup, std::wstring_view condition) {
    return EvaluateWindowsCondition(setup.Run, condition);
}

// The key before the first colon is trimmed and compared with "PW" ignoring case. Text through the
// colon is kept and the value becomes eight asterisks, so " pw : x" gives " pw :********".
std::wstring MaskSecretLine(std::wstring_view line) {
    size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos || !foundation::EqualsNoCase(Trim(line.substr(0, colon)), L"PW"))
        return std::wstring(line);
    return std::wstring(line.substr(0, colon + 1)) + L"********";
}

}  // namespace definition
