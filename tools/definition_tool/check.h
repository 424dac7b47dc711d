// definition_tool check: reads a definition as the engine reads it and lists every fault and silent behaviour.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tool {

// Exit codes of the check: the engine's own code for a definition error when there is one.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckErrors = 2;

using Writer = std::function<void(const std::wstring& text)>;

// args: the definition (a text or scrambled file, or an engine with a built-in definition) and the switches
// choosing the Windows it is read for (/os:<name>, /64, /32). Writes one line per finding and a summary to out.
int CheckDefinition(const std::vector<std::wstring>& args, const Writer& out);

// The usage lines of the check command.
extern const wchar_t* const kCheckUsage;

}  // namespace tool
