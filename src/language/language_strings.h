// Texts of the language table by string id: the loaded language's text, or the built-in English one while
// no table has been loaded.
#pragma once

#include <string>

namespace run {
struct Setup;
}

namespace language {

namespace stringid {
inline constexpr int DefinitionUnreadable = 34;
}  // namespace stringid

// The text of a string id in the run's language; empty for an id that has no text.
std::wstring LanguageString(const run::Setup& setup, int id);

// The built-in English text of a string id; empty when there is none.
std::wstring EnglishString(int id);

}  // namespace language
