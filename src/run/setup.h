// One run of the engine: the run state, the definition's settings, the open files, the log and the seams
// to the system and to the user. Procedures take it by reference; nothing of a run is global.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "platform/platform.h"
#include "run/install_log_state.h"
#include "run/items.h"
#include "run/privilege_state.h"
#include "run/program_settings.h"
#include "run/run_state.h"

namespace ui {
class Ui;
}

namespace run {

// Thrown by EndSetup after the clean-up; wWinMain turns it into the process exit code.
struct SetupEnded {
    std::uint32_t ExitCode;
};

// The logged-on user's name as the management query gave it, asked for on a thread of its own at start-up
// (the query is slow, and the first steps of the run do not need it).
struct ConsoleUsers {
    platform::Status Status = platform::kOk;
    std::vector<std::optional<std::wstring>> Names;
};

struct Setup {
    explicit Setup(ui::Ui& ui, platform::Platform platform = {})
        : Platform(platform), Files(*platform.files), Ui(&ui) {}
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    platform::Platform Platform;
    foundation::FileLayer Files;
    ui::Ui* Ui;
    RunState Run;
    definition::ProgramSettings Settings;
    definition::DefinitionItems Items;
    logging::InstallLogState Log;
    run::PrivilegeState Privilege;
    // The upgrade's own undo, lent to the undo of an unfinished install (file placement sits below the
    // upgrade): puts the files of the upgrade store back. Empty outside an upgrade.
    std::function<void()> ReverseUpgradeStore;
    // Empty until start-up asks for the logged-on user ahead; taken once by the step that needs it.
    std::future<ConsoleUsers> ConsoleUsersAhead;

    // Switch literal (upper case, with its "/") present in the argument text.
    bool HasSwitch(std::wstring_view literal) const;
    bool VerySilent() const { return Run.Mode == DisplayMode::VerySilent; }
};

// The registry view of the run: 64-bit when a 64-bit install runs on 64-bit Windows, else 32-bit.
void SelectRegistryView(Setup& setup);

// A special folder of the shell, without its trailing backslash; empty when the shell has none.
std::wstring SpecialFolderPath(Setup& setup, int number);

// Puts back the registry view in force at construction when the scope ends.
class RegistryViewScope {
public:
    explicit RegistryViewScope(Setup& setup) : setup_(setup), saved_(setup.Run.RegistryView) {}
    RegistryViewScope(Setup& setup, const RegistryViewState& view) : RegistryViewScope(setup) {
        setup.Run.RegistryView = view;
    }
    ~RegistryViewScope() { setup_.Run.RegistryView = saved_; }
    RegistryViewScope(const RegistryViewScope&) = delete;
    RegistryViewScope& operator=(const RegistryViewScope&) = delete;

private:
    Setup& setup_;
    RegistryViewState saved_;
};

}  // namespace run
