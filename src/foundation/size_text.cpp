/*
 * Turns byte counts into short size texts in 1024-based units and reads numbers back out of such
 * texts. Memory sizes are snapped to the nominal sizes memory is sold in.
 */
#include "foundation/size_text.h"

#include <cmath>
#include <cwchar>

namespace foundation {

namespace {

constexpr double kKilo = 1024.0;

std::wstring TwoDecimals(double value, wchar_t separator) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.2f", value);
    std::wstring result = text;
    for (wchar_t& c : result)
        if (c == L'.') c = separator;
    return result;
}

struct Scaled {
    double Value;
    wchar_t Unit;
};

// Picks the largest unit whose factor the size reaches: 1536 bytes is 1.5 K, while 1023 bytes
// stays in B.
Scaled Scale(std::uint64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (value >= kKilo * kKilo * kKilo) return {value / (kKilo * kKilo * kKilo), L'G'};
    if (value >= kKilo * kKilo) return {value / (kKilo * kKilo), L'M'};
    if (value >= kKilo) return {value / kKilo, L'K'};
    return {value, L'B'};
}

// The gigabyte sizes memory is sold in: a reading within 0.01 of one of them is that size.
bool SnapGigabytes(double& x) {
    auto near = [&](double target) {
        // The 1e-9 absorbs the binary error in a difference of hundredths, so 7.99 still snaps to
        // 8.
        if (std::fabs(x - target) <= 0.01 + 1e-9) {
            x = target;
            return true;
        }
        return false;
    };
    for (double target : {1.5, 2.0, 2.5, 3.0, 3.5})
        if (near(target)) return true;
    // Only here is a size reached from below alone: 3.99 up to 4.00 becomes 4.
    if (x >= 3.99 - 1e-9 && x <= 4.0 + 1e-9) {
        x = 4.0;
        return true;
    }
    for (double target = 4.5; target <= 16.0; target += 0.5)
        if (near(target)) return true;
    for (double target = 17.0; target <= 32.0; target += 1.0)
        if (near(target)) return true;
    for (double target = 34.0; target <= 100.0; target += 2.0)
        if (near(target)) return true;
    for (double target = 112.0; target <= 256.0; target += 16.0)
        if (near(target)) return true;
    return false;
}

}  // namespace

std::wstring SizeText(std::uint64_t bytes, wchar_t separator) {
    const Scaled scaled = Scale(bytes);
    if (scaled.Unit == L'G') return TwoDecimals(scaled.Value, separator) + L"G";
    // Below G the value is cut rather than rounded, so 1536 bytes gives "1K".
    return std::to_wstring(static_cast<std::uint64_t>(std::floor(scaled.Value))) + scaled.Unit;
}

std::wstring SnappedMemoryText(std::uint64_t bytes, wchar_t separator) {
    const Scaled scaled = Scale(bytes);
    if (scaled.Unit == L'M') {
        const auto x = static_cast<std::uint64_t>(std::floor(scaled.Value));
        struct Band {
            std::uint64_t Low, High, Size;
        };
        // A reading within 2 M of a listed size, either way, counts as that size: 510 to 514 M all
        // give "512M".
        for (Band band : {Band{30, 34, 32}, Band{62, 66, 64}, Band{94, 98, 96}, Band{126, 130, 128},
                          Band{254, 258, 256}, Band{510, 514, 512}, Band{766, 770, 768}})
            if (x >= band.Low && x <= band.High) return std::to_wstring(band.Size) + L"M";
        // 1022 and 1023 M lie just below 1 G and are shown as "1.00G", with the caller's
        // separator.
        if (x >= 1022 && x <= 1023) return TwoDecimals(1.0, separator) + L"G";
        return std::to_wstring(x) + L"M";
    }
    if (scaled.Unit == L'G') {
        // Rounding to hundredths first means the snapping compares the same value that will be
        // shown.
        double x = std::round(scaled.Value * 100.0) / 100.0;
        (void)SnapGigabytes(x);
        return TwoDecimals(x, separator) + L"G";
    }
    return SizeText(bytes, separator);
}

double LeadingNumber(const std::wstring& text, wchar_t separator) {
    std::wstring plain;
    size_t at = 0;
    while (at < text.size() && text[at] == L' ') ++at;
    if (at < text.size() && text[at] == L'-') plain += text[at++];
    bool fraction = false;
    for (; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c >= L'0' && c <= L'9') {
            plain += c;
        } else if (c == separator && !fraction) {
            plain += L'.';
            fraction = true;
        } else if ((c == L'.' || c == L',') && !fraction) {
            continue;
        } else {
            break;
        }
    }
    if (plain.empty() || plain == L"-") return 0;
    return std::wcstod(plain.c_str(), nullptr);
}

}  // namespace foundation
