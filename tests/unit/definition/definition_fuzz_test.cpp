// Random and mutated stored definitions through unscrambling, decoding, splitting and filtering: whatever the
// bytes, the container returns (the test's time limit catches a hang) and its results keep their invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "definition/definition_container.h"
#include "definition/scramble.h"
#include "run/run_state.h"

using namespace definition;

namespace {

// Writes each wchar_t as two bytes, low byte first, keeping only its low 16 bits: L'A' (0x41)
// becomes 0x41 0x00, which matches the byte-order mark that Seed puts in front.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// A realistic definition to mutate: sections, conditional blocks with every kind of token, an upgrade block.
std::string Seed() {
    // The text mixes spacing after the colon, a lower-case /ifcondition end, service-pack and
    // build suffixes, an OS-11SP condition with nothing after SP, and CRLF endings, so every
    // mutation starts from text that holds each of these forms.
    std::wstring text =
        L"<PROGRAMINFO>\r\nNAME:Fuzz\r\n</PROGRAMINFO>\r\nIFCONDITION: OS-7, OS-81, OS-10SP19045\r\nA\r\n"
        L"/IFCONDITION\r\nIFCONDITION:OS-XPSP3,OS-2022SP25000,OS-ALL64BIT\r\nB\r\n/ifcondition\r\n"
        L"<UPGRADEFILES>\r\nold<TO>new\r\n</UPGRADEFILES>\r\nPW:secret\r\nIFCONDITION:OS-11SP\r\nC\r\n/IFCONDITION\r\n";
    // FF FE is the UTF-16 little-endian byte-order mark, so the unmutated seed is well-formed
    // UTF-16 LE text.
    return "\xFF\xFE" + Utf16Le(text);
}

// Applies 1 to 8 edits, each of six kinds chosen at random: overwrite a byte, insert a byte, erase
// bytes, truncate, insert an OS-10 condition line with a random build, or insert the scramble
// marker. The edits stack, so a later one can cut or split an earlier insertion.
std::string Mutate(std::string bytes, std::mt19937& random) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> byte(0, 255);
    int steps = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i) {
        // The position is drawn before the kind. On an empty string it is 0, the one offset that
        // insert and resize accept there, and the kinds that touch an existing byte check for
        // emptiness themselves.
        size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (kind(random)) {
            case 0:
                if (!bytes.empty()) bytes[at] = static_cast<char>(byte(random));
                break;
            case 1:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(byte(random)));
                break;
            case 2:
                // erase stops at the end of the string, so a count that reaches past the end
                // simply truncates from at.
                if (!bytes.empty()) bytes.erase(at, 1 + random() % 16);
                break;
            case 3: bytes.resize(at); break;
            // The offset can be odd, so the inserted UTF-16 pairs may sit off the pair boundary of
            // the text around them.
            case 4: bytes.insert(at, Utf16Le(L"\r\nIFCONDITION:OS-10SP" + std::to_wstring(random()) + L"\r\n")); break;
            // The marker can land anywhere, so texts with a marker in the middle, or a marker
            // followed by mutated content, reach both IsScrambled and UnscrambleDefinition.
            case 5: bytes.insert(at, std::string(kScrambleMarker)); break;
        }
    }
    return bytes;
}

// Produces 0 to 299 bytes of noise; one time in three a single byte is forced to '\n', so the
// splitter also sees line breaks in short inputs.
std::string RandomBytes(std::mt19937& random) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    if (!bytes.empty() && random() % 3 == 0) bytes[random() % bytes.size()] = '\n';
    return bytes;
}

// A fixed 64-bit Windows 10 build 19045 system, so FilterConditionalLines gets the same answers on
// every run and the seed's OS-10SP19045 and OS-ALL64BIT conditions have something to match.
run::RunState Windows10() {
    run::RunState run;
    run.WindowsPlatform = 2;
    run.WindowsMajor = 10;
    run.WindowsBuild = 19045;
    run.ProductType = 1;
    run.Is64BitWindows = true;
    return run;
}

void CheckInvariants(const std::string& stored, const run::RunState& run) {
    std::string plain = UnscrambleDefinition(stored);
    // A scrambled input must be rebuilt byte for byte by scrambling its unscrambled text, and a
    // plain input must pass through UnscrambleDefinition unchanged.
    ASSERT_EQ(IsScrambled(stored) ? ScrambleDefinition(plain) : plain, stored);
    // An empty text scrambles to the marker alone, which reads back as plain text.
    if (!stored.empty()) {
        // Scrambling any non-empty text, even text that is already scrambled, must read back as
        // exactly that text.
        ASSERT_EQ(UnscrambleDefinition(ScrambleDefinition(stored)), stored);
    }

    // -1 asks BytesToText to detect the encoding. The other values force UTF-16 LE and BE (1200,
    // 1201), UTF-8 (65001), UTF-32 LE and BE (12000, 12001) or 0, and a forced value must be
    // reported back unchanged.
    for (int codePage : {-1, 0, 1200, 1201, 65001, 12000, 12001}) {
        // -2 is none of the allowed results, so a call that never writes detected fails the check
        // below.
        int detected = -2;
        std::wstring text = BytesToText(plain, codePage, detected);
        ASSERT_EQ(text.find(L'\0'), std::wstring::npos);
        if (codePage != -1) {
            ASSERT_EQ(detected, codePage);
        }
        ASSERT_TRUE(detected == 0 || detected == 1200 || detected == 1201 || detected == 65001 || detected == 12000 ||
                    detected == 12001);

        std::vector<std::wstring> lines = SplitDefinitionLines(text);
        // Each line ends at a '\n' and the text after the last one forms no line: "a\nb" gives one
        // line.
        ASSERT_EQ(lines.size(), static_cast<size_t>(std::count(text.begin(), text.end(), L'\n')));
        std::vector<std::wstring> kept = FilterConditionalLines(
            lines, [&run](std::wstring_view condition) { return EvaluateWindowsCondition(run, condition); });
        // Filtering only drops lines: everything it keeps is one of the split lines, and none of
        // them holds a newline.
        ASSERT_LE(kept.size(), lines.size());
        for (const std::wstring& line : kept) {
            ASSERT_EQ(line.find(L'\n'), std::wstring::npos);
            ASSERT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
        }
        std::vector<std::wstring> upgrade;
        int count = 0;
        CollectUpgradeFileLines(kept, upgrade, count);
        // count may be larger than the number of collected lines but never smaller.
        ASSERT_LE(upgrade.size(), static_cast<size_t>(count));
    }
}

}  // namespace

TEST(DefinitionFuzz, RandomAndMutatedBytesNeverBreakTheContainer) {
    // A fixed seed makes every iteration reproducible, and SCOPED_TRACE names the iteration that
    // fails.
    std::mt19937 random(20240613);
    const run::RunState run = Windows10();
    const std::string seed = Seed();
    for (int i = 0; i < 4000; ++i) {
        std::string bytes;
        // The three sources take turns, giving 1334 pure-noise inputs and 1333 each of mutated
        // seeds and mutated-then-scrambled seeds.
        switch (i % 3) {
            case 0: bytes = RandomBytes(random); break;
            case 1: bytes = Mutate(seed, random); break;
            case 2: bytes = ScrambleDefinition(Mutate(seed, random)); break;
        }
        SCOPED_TRACE(testing::Message() << "iteration " << i);
        CheckInvariants(bytes, run);
        // An ASSERT inside CheckInvariants only returns from that call, so the loop stops here
        // after the first fatal failure instead of repeating it.
        if (testing::Test::HasFatalFailure()) return;
    }
}
