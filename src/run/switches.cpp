/*
 * Reads the engine's argument text by substring search in an upper-cased copy, so switch case
 * never matters. The switches that carry a value take the text up to the next "/" or the end,
 * trimmed. A slash can therefore sit inside a value only when it is a quoted "/D=" folder. The
 * display mode comes from whichever silent or passive spelling appears anywhere.
 */
#include "run/switches.h"

#include "foundation/text.h"

namespace run {

using foundation::Trim;
using foundation::Upper;

namespace {

// The value after a switch: up to the next "/" or the end, trimmed.
std::wstring ValueUpToNextSwitch(std::wstring_view text, size_t from) {
    // With no later slash the value runs to the end; e.g. for "/D=C:\App /S" the text from after
    // "=" is cut at the "/" and trimmed to "C:\App".
    size_t slash = text.find(L'/', from);
    return Trim(text.substr(from, slash == std::wstring_view::npos ? std::wstring_view::npos : slash - from));
}

}  // namespace

bool SwitchPresent(std::wstring_view switchText, std::wstring_view literal) {
    // "/DIAG" counts only as the whole, untrimmed text, so "/DIAG /S" or " /DIAG" is not a
    // diagnostic run.
    if (literal == L"/DIAG") return IsDiagnosticRun(switchText);
    return Upper(switchText).find(literal) != std::wstring::npos;
}

bool IsDiagnosticRun(std::wstring_view switchText) { return Upper(switchText) == L"/DIAG"; }

std::wstring LangForceValue(std::wstring_view switchText) {
    std::wstring text = Trim(switchText);
    constexpr std::wstring_view key = L"/LANGFORCE:";
    size_t at = Upper(text).find(key);
    if (at == std::wstring::npos) return {};
    return ValueUpToNextSwitch(text, at + key.size());
}

std::wstring DefaultFolderValue(std::wstring_view switchText) {
    constexpr std::wstring_view key = L"/D=";
    size_t at = Upper(switchText).find(key);
    if (at == std::wstring::npos) return {};
    size_t start = at + key.size();
    if (start < switchText.size() && switchText[start] == L'"') {
        size_t close = switchText.find(L'"', start + 2);
        if (close != std::wstring_view::npos) return Trim(switchText.substr(start + 1, close - start - 1));
    }
    return ValueUpToNextSwitch(switchText, start);
}

DisplayMode DisplayModeFromSwitches(std::wstring_view switchText) {
    std::wstring upper = Upper(switchText);
    // Any of the three silent spellings wins over "/PASSIVE" when both appear; without any of them
    // the wizard is shown.
    for (std::wstring_view s : {L"/SILENT", L"/VERYSILENT", L"/QUIET"})
        if (upper.find(s) != std::wstring::npos) return DisplayMode::VerySilent;
    if (upper.find(L"/PASSIVE") != std::wstring::npos) return DisplayMode::Passive;
    return DisplayMode::Wizard;
}

}  // namespace run
