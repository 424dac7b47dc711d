// Elevation-free shortcuts: a link marked <NOUAC> starts its program through a hidden task that runs with the
// highest privileges on demand, asked for by the intermediary program, so no elevation prompt shows each time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace run {
struct Setup;
}

namespace shortcuts {

inline constexpr const wchar_t* kIntermediaryName = L"KWBIntermediary.exe";
inline constexpr const wchar_t* kIntermediaryResourceType = L"INTERMEDIARY";
inline constexpr unsigned kIntermediaryResourceId = 12;
inline constexpr size_t kMaxLinksPerTask = 51;

// A task block added for <NOUAC> links: the links it serves (indexes into the link items) and its name.
struct NoUacTask {
    size_t TaskIndex = 0;  // into the run's task blocks
    std::vector<size_t> LinkRefs;
    std::wstring TaskName;
};

// Writes the intermediary into the program folder and records it for the uninstaller.
bool ExtractIntermediary(run::Setup& setup);

// Adds a task block for each distinct <NOUAC> link whose target a standard user cannot change.
std::vector<NoUacTask> MakeNoUacTasks(run::Setup& setup);

// Points the links whose task was created at the intermediary.
void RedirectNoUacLinks(run::Setup& setup, const std::vector<NoUacTask>& added);

// The intermediary's arguments for a link: "/R:" task ",\" product " /A:" target [" " arguments], or for the
// uninstaller's link "/U:" task ",\" product " /Z:" definition number.
std::wstring IntermediaryLinkArguments(const std::wstring& taskName, const std::wstring& product,
                                       const std::wstring& target, const std::wstring& arguments);
std::wstring IntermediaryUninstallArguments(const std::wstring& taskName, const std::wstring& product,
                                            const std::wstring& definitionNumber);

// Characters the command interpreter would act on inside a command line.
bool HoldsCommandInterpreterCharacters(const std::wstring& text);

}  // namespace shortcuts
