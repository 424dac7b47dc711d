/*
 * Gives the text for a string id: the loaded language's entry in the run's UI string map when
 * there is one, otherwise built-in English, which exists for only two ids.
 */
#include "language/language_strings.h"

#include "run/setup.h"

namespace language {

using run::Setup;

std::wstring EnglishString(int id) {
    switch (id) {
        case stringid::DefinitionUnreadable:
            return L"Setup Error! This setup program could not access one or more of the files it needed. If you "
                   L"received this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder "
                   L"before running Setup.";
        case stringid::NoPreviousInstallation:
            return L"Error: No previous installation could be found to upgrade. This installation is an upgrade for "
                   L"prior versions and no such version could be found.";
        // Any other id has no built-in text, so it reads empty until a language table supplies it.
        default: return {};
    }
}

std::wstring LanguageString(const run::Setup& setup, int id) {
    auto found = setup.Run.UiStrings.find(id);
    if (found != setup.Run.UiStrings.end()) return found->second;
    return EnglishString(id);
}

}  // namespace language
