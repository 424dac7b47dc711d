/*
 * Measures memory, processor speed and count, display and free disk space, records the figures as
 * text in the run state, and compares them with the definition's requirements. Sizes are compared
 * as the text the size formatter produces: the unit letter at the end chooses the megabyte or
 * gigabyte branch of CompareSize, and numbers are read with the system's decimal separator.
 * CheckSystemRequirements runs each required test first, so the run state holds every figure, then
 * refuses on the first shortfall by throwing run::StepAborted through Refuse. CheckDiskSpace is
 * called on its own, with the chosen folder.
 */
#include "prereq/system_requirements.h"

#include <cmath>
#include <cwchar>

#include "engine/file_versions.h"
#include "foundation/size_text.h"
#include "foundation/text.h"
#include "language/language_strings.h"
#include "log/message_box.h"
#include "run/end_setup.h"
#include "run/exit_codes.h"
#include "run/setup.h"
#include "run/switches.h"

namespace prereq {

using foundation::LeadingNumber;
using foundation::Trim;
using run::Setup;

namespace {

constexpr int kMustHave = 66;           // "Error: To install this program, your computer must have:"
constexpr int kCpuCount = 65;           // "... at least %1 CPU cores/processors. You only have %2."
constexpr int kDisplayResolution = 67;  // "Display resolution"
constexpr int kOrGreater = 95;          // "%1 or greater"
// Upper bound of the processor loop in TestCpuSpeed; the loop also stops at the first index for
// which no speed is reported.
constexpr int kMaxProcessors = 64;

// The last character is the unit letter of a formatted size (as in "3,98G"). An empty text gives
// NUL, which matches no unit.
wchar_t UnitOf(const std::wstring& sizeText) { return sizeText.empty() ? L'\0' : sizeText.back(); }

// The number before the unit letter of a text ("3,98" of "3,98G").
double NumberBefore(const std::wstring& text, wchar_t unit, wchar_t separator) {
    // The search is case-insensitive, so "512m" and "512M" read alike. Without the unit letter,
    // the whole text is parsed.
    const size_t at = foundation::Upper(text).find(unit);
    return LeadingNumber(at == std::wstring::npos ? text : text.substr(0, at), separator);
}

bool Has(const std::wstring& text, wchar_t letter) {
    return foundation::Upper(text).find(letter) != std::wstring::npos;
}

// Compares a measured size text with a requirement in megabytes or gigabytes. strictly: equal is too little.
TestResult CompareSize(const std::wstring& measured, const std::wstring& required, wchar_t separator, bool strictly) {
    // With strictly set, an equal figure fails. Free disk space uses the strict test, and memory
    // does not.
    auto enough = [&](double have, double need) { return strictly ? have > need : have >= need; };
    if (Has(required, L'M')) {
        double need = NumberBefore(required, L'M', separator);
        double have = NumberBefore(measured, L'M', separator);
        // A measured figure in gigabytes against a requirement in megabytes. Example: required
        // "2048M", measured "3,98G": need becomes round(20.48)/10 = 2.0 and have 3.98, so the
        // result is Met. A requirement below 1000M is met by any gigabyte figure.
        if (UnitOf(measured) == L'G') {
            if (need < 1000) return TestResult::Met;
            need = std::round(need / 1000.0 * 10.0) / 10.0;
            have = NumberBefore(measured, L'G', separator);
        }
        return enough(have, need) ? TestResult::Met : TestResult::NotMet;
    }
    if (Has(required, L'G')) {
        // A requirement in gigabytes is never met by a figure the formatter gave in megabytes.
        if (UnitOf(measured) == L'M') return TestResult::NotMet;
        return enough(NumberBefore(measured, L'G', separator), NumberBefore(required, L'G', separator))
                   ? TestResult::Met
                   : TestResult::NotMet;
    }
    // A requirement with neither M nor G (a malformed value) counts as not met. TestMemory and
    // TestFreeSpace handle K and B before they reach this point.
    return TestResult::NotMet;
}

// "0B" and negative texts are how a size that could not be measured appears; callers treat them as
// undetermined.
bool Undetermined(const std::wstring& sizeText) { return sizeText == L"0B" || sizeText.starts_with(L"-"); }

// Accepts hexadecimal with a "0x" prefix (any case) or decimal. wcstoul gives 0 for text that is
// not a number, and a speed of 0 ends up as undetermined.
std::uint32_t SpeedValue(const std::wstring& text) {
    const std::wstring trimmed = Trim(text);
    if (foundation::StartsWithNoCase(trimmed, L"0x"))
        return static_cast<std::uint32_t>(std::wcstoul(trimmed.c_str() + 2, nullptr, 16));
    return static_cast<std::uint32_t>(std::wcstoul(trimmed.c_str(), nullptr, 10));
}

// Replaces only the first occurrence, which is enough for the single %1 and %2 placeholders used
// here.
std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with) {
    const size_t at = text.find(what);
    if (at != std::wstring::npos) text.replace(at, what.size(), with);
    return text;
}

// A refusal: the message (English, or the language's "must have" with "%1 or greater"), or the return-error
// file in a very silent run; then the stage ends the run.
[[noreturn]] void Refuse(Setup& setup, const std::wstring& english, const std::wstring& orGreater,
                         const std::wstring& reason, std::uint32_t code, bool sameInEveryLanguage = false) {
    // The English text is used when the run's language is English, or when the caller already
    // built a localized text (sameInEveryLanguage). Otherwise the text is the language's "must
    // have" string followed by orGreater put into its "%1 or greater" string.
    std::wstring text = english;
    if (!setup.Run.LanguageIsEnglish && !sameInEveryLanguage)
        text = language::LanguageString(setup, kMustHave) + L" " +
               Replace(language::LanguageString(setup, kOrGreater), L"%1", orGreater);
    // The message is stored in the run state before the box, so it is still available after the
    // throw ends the step.
    setup.Run.MessageText = text;
    ui::ShowMessageBox(setup, {.Text = text, .ReturnReason = reason});
    throw run::StepAborted{code};
}

std::wstring Number(std::int64_t value) { return std::to_wstring(value); }

}  // namespace

wchar_t DecimalSeparator(Setup& setup) { return setup.Platform.hardware->DecimalSeparator(); }

// Total memory is snapped by the formatter, and available memory is formatted as is. Both texts
// are recorded whichever kind is tested.
TestResult TestMemory(Setup& setup, const std::wstring& required, MemoryKind which) {
    auto& run = setup.Run;
    const auto figures = setup.Platform.hardware->Memory();
    // With no figures, the texts are cleared so that no earlier measurement remains in the run
    // state.
    if (!figures) {
        run.MemoryTotalText.clear();
        run.MemoryFreeText.clear();
        return TestResult::Undetermined;
    }
    const wchar_t separator = DecimalSeparator(setup);
    run.MemoryTotalText = foundation::SnappedMemoryText(figures->TotalBytes, separator);
    run.MemoryFreeText = foundation::SizeText(figures->AvailableBytes, separator);
    const std::wstring& have = which == MemoryKind::Total ? run.MemoryTotalText : run.MemoryFreeText;
    // A machine measured only in kilobytes or bytes is taken as unknown, not short. A requirement
    // written in K or B is always met.
    if (Undetermined(have) || UnitOf(have) == L'K' || UnitOf(have) == L'B') return TestResult::Undetermined;
    if (Has(required, L'K') || Has(required, L'B')) return TestResult::Met;
    return CompareSize(have, required, separator, false);
}

TestResult TestFreeSpace(Setup& setup, wchar_t drive, std::wstring& required) {
    auto& run = setup.Run;
    std::uint64_t total = 0, free = 0;
    // The drive is given as a letter and a colon ("C:"). If the query fails, the texts are cleared
    // and the result is undetermined, so no refusal follows.
    if (!setup.Platform.files->DriveSpace(std::wstring(1, drive) + L":", total, free)) {
        run.DiskTotalText.clear();
        run.DiskFreeText.clear();
        return TestResult::Undetermined;
    }
    const wchar_t separator = DecimalSeparator(setup);
    run.DiskTotalText = foundation::SizeText(total, separator);
    run.DiskFreeText = foundation::SizeText(free, separator);
    // Example: "1.5G" on a system that uses a comma becomes "1,5G". The caller's text changes too,
    // so its message shows the converted value.
    if (separator != L'.')
        for (wchar_t& c : required)
            if (c == L'.') c = separator;
    const std::wstring& have = run.DiskFreeText;
    if (Undetermined(have)) return TestResult::Undetermined;
    // Unlike memory, free space in kilobytes or bytes is a real shortfall, because the drive is
    // nearly full.
    if (UnitOf(have) == L'K' || UnitOf(have) == L'B') return TestResult::NotMet;
    if (Has(required, L'K') || Has(required, L'B')) return TestResult::Met;
    return CompareSize(have, required, separator, true);
}

TestResult TestCpuSpeed(Setup& setup, const std::wstring& required) {
    auto& run = setup.Run;
    std::uint64_t total = 0, first = 0;
    std::uint16_t count = 0;
    // Sums the reported speeds of the processors in index order. The first one's speed is kept
    // separately for the single-processor requirement.
    for (int i = 0; i < kMaxProcessors; ++i) {
        const auto speed = setup.Platform.hardware->ProcessorSpeed(i);
        if (!speed) break;
        const std::uint32_t value = SpeedValue(*speed);
        if (i == 0) first = value;
        total += value;
        ++count;
    }
    run.CpuCount = count;
    run.CpuFirstSpeedText = Number(static_cast<std::int64_t>(first)) + L" Mhz";
    run.CpuTotalSpeedText = Number(static_cast<std::int64_t>(total)) + L" Mhz";
    // The total is used for the all-processor requirement, or when the first processor reported 0.
    // Example: four processors at 2400 give first 2400 and total 9600.
    const std::uint64_t used = setup.Settings.CpuCombined || first == 0 ? total : first;
    run.CpuSpeedText = Number(static_cast<std::int64_t>(used)) + L" Mhz";
    if (used == 0) return TestResult::Undetermined;

    const std::wstring upper = foundation::Upper(required);
    std::wstring need;
    // "1500M" keeps "1500" as given. "2.4G" is parsed with "." (not the system separator), so 2.4
    // × 1000 gives "2400".
    if (const size_t m = upper.find(L'M'); m != std::wstring::npos) {
        need = Trim(upper.substr(0, m));
        run.RequiredCpuText = need + L" Mhz";
    } else if (const size_t g = upper.find(L'G'); g != std::wstring::npos) {
        const std::wstring number = Trim(upper.substr(0, g));
        const double megahertz = LeadingNumber(number, L'.') * 1000.0;
        need = Number(static_cast<std::int64_t>(std::llround(megahertz)));
        run.RequiredCpuText = number + L" Ghz";
    } else {
        return TestResult::NotMet;
    }
    std::wstring have = Number(static_cast<std::int64_t>(used));
    // Both figures are compared as version strings, so "2400" against "2400" is not Older and
    // counts as met.
    return engine::CompareVersions(have, need) == engine::VersionOrder::Older ? TestResult::NotMet : TestResult::Met;
}

int ColourDepth(Setup& setup) {
    const int bits = setup.Platform.hardware->BitsPerPixel();
    // Values below 2 bits per pixel are reported as -1, and -1 never counts as short.
    return bits < 2 ? -1 : bits;
}

void CheckSystemRequirements(Setup& setup) {
    auto& run = setup.Run;
    const auto& settings = setup.Settings;
    bool memoryShort = false, speedShort = false, countShort = false, resolutionShort = false, depthShort = false;
    // Only total memory is tested at load time; available memory is not compared here.
    if (!settings.Ram.empty()) memoryShort = TestMemory(setup, settings.Ram, MemoryKind::Total) == TestResult::NotMet;
    // The requirement text follows CpuCombined. speedRequired is true when either field is set, so
    // a filled field that CpuCombined does not select reaches TestCpuSpeed as an empty text, which
    // gives NotMet once a speed is measured.
    const std::wstring& speed = settings.CpuCombined ? settings.CpuAll : settings.Cpu;
    const bool speedRequired = !settings.Cpu.empty() || !settings.CpuAll.empty();
    if (speedRequired) speedShort = TestCpuSpeed(setup, speed) == TestResult::NotMet;
    if (settings.CpuCount > 0) {
        // Only to count processors: a count requirement alone runs the speed loop with a trivial
        // "1M" and ignores its result.
        if (!speedRequired) (void)TestCpuSpeed(setup, L"1M");
        // A count of 0 means nothing was reported, and that never refuses.
        countShort = run.CpuCount > 0 && run.CpuCount < settings.CpuCount;
    }
    const platform::ScreenSize screen = setup.Platform.hardware->Screen();
    // The requirement applies only when a width is given; the height is then compared as well.
    if (settings.VideoResWidth > 0)
        resolutionShort = screen.Width < settings.VideoResWidth || screen.Height < settings.VideoResHeight;
    int depth = -1;
    if (settings.VideoBit > 0) {
        depth = ColourDepth(setup);
        depthShort = depth > 0 && depth < settings.VideoBit;
    }
    // A diagnostic run measures for its log and goes on.
    if (foundation::Upper(Trim(run.SwitchText)) == L"/DIAG") return;

    // Refusals come in a fixed order, and Refuse never returns, so only the first shortfall is
    // reported.
    if (memoryShort)
        Refuse(setup,
               L"Error: To install this program, your computer must have " + settings.Ram +
                   L"B of memory (RAM). Your computer only has " + run.MemoryTotalText + L"B of memory.",
               settings.Ram + L"B RAM (memory)",
               L"Not enough memory (RAM). Your computer must have " + settings.Ram +
                   L"B of memory (RAM). Your computer only has " + run.MemoryTotalText + L"B of memory.",
               exitcode::NotEnoughMemory);
    if (speedShort) {
        const std::wstring which = settings.CpuCombined ? L" (total of all processors/cores)" : L"";
        Refuse(setup,
               L"Error: To install this program, your computer's CPU speed" + which + L" must be at least " +
                   run.RequiredCpuText + L". Your computer's CPU speed is " + run.CpuSpeedText + L".",
               run.RequiredCpuText + L" CPU",
               L"Not enough CPU speed. Your computer's CPU speed" + which + L" must be at least " +
                   run.RequiredCpuText + L". Your computer's CPU speed is " + run.CpuSpeedText + L".",
               exitcode::NotEnoughProcessor);
    }
    if (countShort) {
        const std::wstring text =
            Replace(Replace(language::LanguageString(setup, kCpuCount), L"%1", Number(settings.CpuCount)), L"%2",
                    Number(run.CpuCount));
        // The language string is already filled with both counts, so sameInEveryLanguage keeps it
        // and the empty orGreater is not used.
        Refuse(setup, text, {},
               L"Not enough CPU cores/processors. You must have at least " + Number(settings.CpuCount) +
                   L". You only have " + Number(run.CpuCount) + L".",
               exitcode::NotEnoughProcessor, true);
    }
    // Built before the resolution check because the colour-depth refusal also uses this text in
    // its "or greater" part.
    const std::wstring required = Number(settings.VideoResWidth) + L"x" + Number(settings.VideoResHeight);
    if (resolutionShort) {
        const std::wstring have = Number(screen.Width) + L"x" + Number(screen.Height);
        Refuse(setup,
               L"Error: To install this program, your computer must have a display resolution of at least " + required +
                   L". Your computer's display resolution is " + have + L".",
               required + L" " + language::LanguageString(setup, kDisplayResolution),
               L"Display resolution inadequate. Your computer must have a display resolution of at least " + required +
                   L". Your computer's display resolution is " + have + L".",
               exitcode::DisplayResolutionTooLow);
    }
    if (depthShort)
        Refuse(setup,
               L"Error: To install this program, your computer must have a display resolution with at least " +
                   Number(settings.VideoBit) + L" bits. Your computer's display resolution only has " + Number(depth) +
                   L" bits.",
               required + L"x" + Number(settings.VideoBit) + L" " + language::LanguageString(setup, kDisplayResolution),
               L"Display color depth inadequate. Your computer must have a display resolution with at least " +
                   Number(settings.VideoBit) + L" bits. Your computer's display resolution only has " + Number(depth) +
                   L" bits.",
               exitcode::DisplayColoursTooLow);
}

bool CheckDiskSpace(Setup& setup, const std::wstring& folder) {
    // Nothing to test without an HD: requirement or a folder. The drive is the folder's first
    // character.
    if (setup.Settings.Hd.empty() || folder.empty()) return true;
    std::wstring required = setup.Settings.Hd;
    // Undetermined counts as enough, so a failed drive query never blocks the install.
    if (TestFreeSpace(setup, folder[0], required) != TestResult::NotMet) return true;
    const std::wstring& have = setup.Run.DiskFreeText;
    const std::wstring text =
        setup.Run.LanguageIsEnglish
            ? L"Error: The drive you selected does not have enough disk space to install this program. This program "
              L"requires " +
                  required + L"B of space.  The drive you selected has " + have +
                  L"B of space. Please select a different drive."
            : language::LanguageString(setup, kMustHave) + L" " + required + L"B HD disk space.";
    setup.Run.MessageText = text;
    ui::ShowMessageBox(
        setup, {.Text = text,
                .Symbol = ui::Icon::Error,
                .ReturnReason = L"Not enough disk space to install. " + required +
                                L"B of space is required, but your default drive only has " + have + L"B of space."});
    // In the wizard the user can choose another folder, so the run goes on; any other mode ends
    // the step with the disk-space code.
    if (setup.Run.Mode == run::DisplayMode::Wizard) return false;
    throw run::StepAborted{exitcode::NotEnoughDiskSpace};
}

}  // namespace prereq
