// Registry statements: the DELETEVALUE, DELETEKEY, CREATEKEY and SETKEYVALUE statements an install
// applies in its registry phase, each logged with its outcome and, for each change, the statement that undoes
// it added to the uninstall registry list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "run/run_state.h"

namespace run {
struct Setup;
}

namespace sysconfig {

// A key path of a statement split into its hive and the subkey below it. A path that names no hive is under
// HKEY_LOCAL_MACHINE and is used whole.
struct SplitKey {
    platform::Hive Hive = platform::Hive::LocalMachine;
    std::wstring HiveName;  // the hive's full name as the uninstall statements write it
    std::wstring Subkey;
};
SplitKey SplitHive(const std::wstring& path);

// The name under which statements and the uninstall list write a hive.
const wchar_t* HiveName(platform::Hive hive);

// The view registry statements work in: 64-bit only in 64-bit mode on 64-bit Windows with
// PROCESSREGISTRYAS64BIT: on.
run::RegistryViewState StatementView(const run::Setup& setup);

// The data of a DWORD statement: the text's leading number (fraction rounded), from -2147483648 to 4294967295,
// negative numbers as their two's complement. Empty when the number does not fit in 32 bits.
std::optional<std::uint32_t> DwordData(std::wstring_view text);

// The four groups, each in list order. Called in this order between the phase's BEGIN and END lines.
void ProcessDeleteValues(run::Setup& setup);
void ProcessDeleteKeys(run::Setup& setup);
void ProcessCreateKeys(run::Setup& setup);
void ProcessSetKeyValues(run::Setup& setup);

// The install pipeline's registry phase: the statement view, the log frame around the four
// groups, and back to the main view at the end.
void ProcessRegistryPhase(run::Setup& setup);

}  // namespace sysconfig
