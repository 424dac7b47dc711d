// Fakes of the process and Restart Manager groups: a made-up process table whose processes never end by
// themselves, a clock that moves a second per look, and a Restart Manager that reports what a test says.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/restart_manager.h"

namespace testing_support {

// Keeps a made-up process table where a process handle is just the process id cast to a pointer,
// so `IdOf` can turn it back without any lookup. Starts append entries, `Wait` and `Pause` move
// the clock `Now`, and `OpenHandles` counts handles given out but not yet closed. A process leaves
// the running set only through `Terminate`, `EndAtOnce` or `EndAfterWaits`.
class FakeProcesses : public platform::Processes {
public:
    struct Entry {
        platform::RunningProcess Process;
        bool Running = true;
    };
    std::vector<Entry> Table;
    // The name is the text after the last backslash, or the whole path if there is none; for
    // example "C:\Apps\tool.exe" gives "tool.exe". Entries are only ever appended; an ended one
    // stays in the table with Running false.
    void Add(std::uint32_t id, const std::wstring& path, std::uint64_t created = 0, std::uint32_t parent = 0) {
        const size_t slash = path.rfind(L'\\');
        Table.push_back({{id, parent, slash == std::wstring::npos ? path : path.substr(slash + 1), path, created}});
    }
    // Returns the first running entry with that id, so an ended process looks the same as an
    // unknown id to `Identity`, `Terminate` and `IsRunning`.
    Entry* Find(std::uint32_t id) {
        for (auto& entry : Table)
            if (entry.Process.Id == id && entry.Running) return &entry;
        return nullptr;
    }
    bool IsRunning(std::uint32_t id) { return Find(id) != nullptr; }

    // Starts: each start adds a process with the next id, running until terminated (or ended by EndAtOnce).
    std::uint32_t NextId = 500;
    bool EndAtOnce = false;
    std::uint32_t ExitCodeOfStarted = 0;
    platform::Status StartStatus = 0;
    struct Start {
        std::wstring How;  // "create", "token", "shell", "open"
        std::wstring Line;
        std::wstring Folder;
        int Show = 0;
        void* Token = nullptr;
    };
    std::vector<Start> Starts;
    std::function<void(const Start&)> OnStart;  // what a started program does (before it can end)
    std::vector<std::uint32_t> Terminated;
    int Waits = 0;
    std::uint64_t Now = 0;
    // Each `Wait` moves `Now` by a quarter of this step: 250 ms with the default 1000.
    std::uint64_t TickStep = 1000;
    // Goes up on `OpenForTermination` and on each successful start, and down on `CloseProcess` for
    // a non-null handle. A test expects 0 here when every handle it was given has been closed.
    int OpenHandles = 0;

    platform::Status CreateFromCommandLine(const std::wstring& commandLine, const std::wstring& folder, int show,
                                           platform::ProcessHandle& process) override {
        return Started({L"create", commandLine, folder, show, nullptr}, process);
    }
    platform::Status CreateWithToken(void* token, const std::wstring& commandLine, const std::wstring& folder,
                                     bool hide, platform::ProcessHandle& process) override {
        // `hide` is recorded as Show 0 and a visible start as Show 1.
        return Started({L"token", commandLine, folder, hide ? 0 : 1, token}, process);
    }
    platform::Status ShellExecuteWithHandle(const std::wstring& verb, const std::wstring& file,
                                            const std::wstring& parameters, const std::wstring& folder, int show, void*,
                                            platform::ProcessHandle& process) override {
        // How becomes "shell " plus the verb, and Line joins file and parameters with '|'; for
        // example "setup.exe" and "/q" give "setup.exe|/q".
        return Started({L"shell " + verb, file + L"|" + parameters, folder, show, nullptr}, process);
    }
    platform::Status ShellOpen(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder,
                               int show) override {
        // Only records the request: no table entry, no handle and no `OnStart` call.
        Starts.push_back({L"open", file + L"|" + parameters, folder, show, nullptr});
        return StartStatus;
    }
    int EndAfterWaits = 0;  // above 0: a waited-for process ends at this wait
    // The timeout argument is ignored. With `EndAfterWaits` = 3, the third wait and every later
    // one ends the process and report Ended. Otherwise a running process always times out, because
    // nothing else ends it.
    platform::WaitOutcome Wait(platform::ProcessHandle process, std::uint32_t) override {
        ++Waits;
        Now += TickStep / 4;
        if (EndAfterWaits > 0 && Waits >= EndAfterWaits)
            if (Entry* entry = Find(IdOf(process))) entry->Running = false;
        return IsRunning(IdOf(process)) ? platform::WaitOutcome::TimedOut : platform::WaitOutcome::Ended;
    }
    platform::Status ExitCode(platform::ProcessHandle, std::uint32_t& code) override {
        code = ExitCodeOfStarted;
        return 0;
    }
    std::uint32_t IdOf(platform::ProcessHandle process) override {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(process));
    }
    platform::Status Terminate(platform::ProcessHandle process, std::uint32_t) override {
        const std::uint32_t id = IdOf(process);
        Terminated.push_back(id);
        // The id is recorded even when no running entry matches. The entry is marked ended even
        // when `TerminateStatus` reports a failure.
        if (Entry* entry = Find(id)) entry->Running = false;
        return TerminateStatus;
    }
    platform::Status TerminateStatus = 0;
    void CloseProcess(platform::ProcessHandle process) override {
        if (process) --OpenHandles;
    }
    std::map<std::wstring, std::uint32_t> ExecutableTypes;  // by path
    std::uint32_t ExecutableType(const std::wstring& path) override {
        auto found = ExecutableTypes.find(path);
        return found == ExecutableTypes.end() ? 0 : found->second;
    }
    std::uint64_t Ticks() override { return Now; }
    // Moves the clock by the full amount at once, so code that polls in a loop runs without real
    // delay.
    void Pause(std::uint32_t milliseconds) override { Now += milliseconds; }

    platform::Status List(bool withPaths, std::vector<platform::RunningProcess>& processes) override {
        processes.clear();
        for (const auto& entry : Table) {
            if (!entry.Running) continue;
            platform::RunningProcess process = entry.Process;
            // A list without paths keeps only the id, parent and name, because path and creation
            // time are cleared.
            if (!withPaths) {
                process.Path.clear();
                process.CreationTime = 0;
            }
            processes.push_back(process);
        }
        return 0;
    }
    platform::Status OpenForTermination(std::uint32_t id, platform::ProcessHandle& process) override {
        process = nullptr;
        // Ids that are not running fail with 87 and leave the handle null, so a later
        // `CloseProcess` does not lower `OpenHandles`.
        if (!IsRunning(id)) return 87;
        ++OpenHandles;
        process = reinterpret_cast<platform::ProcessHandle>(static_cast<std::uintptr_t>(id));
        return 0;
    }
    platform::Status Identity(platform::ProcessHandle process, std::wstring& path, std::uint64_t& created) override {
        Entry* entry = Find(IdOf(process));
        if (!entry) return 87;
        path = entry->Process.Path;
        created = entry->Process.CreationTime;
        return 0;
    }

private:
    platform::Status Started(Start start, platform::ProcessHandle& process) {
        process = nullptr;
        Starts.push_back(start);
        // The start is recorded before the status check, so a failed start still shows up in
        // `Starts`.
        if (StartStatus != 0) return StartStatus;
        // Runs before the new entry exists, so the callback cannot find the process it starts in
        // the table.
        if (OnStart) OnStart(start);
        const std::uint32_t id = NextId++;
        // Ids come from `NextId`, so the first start gets 500 and the path
        // C:\started\program500.exe. Its creation time is one past the current clock.
        Add(id, L"C:\\started\\program" + std::to_wstring(id) + L".exe", Now + 1);
        // The entry is there but already ended, so the first `Wait` reports Ended.
        if (EndAtOnce) Table.back().Running = false;
        ++OpenHandles;
        process = reinterpret_cast<platform::ProcessHandle>(static_cast<std::uintptr_t>(id));
        return 0;
    }
};

// Each call returns the status the test set and records its arguments. `Sessions` and `Ended` let
// a test check that every session started was also ended.
class FakeRestartManager : public platform::RestartManager {
public:
    platform::Status StartStatus = 0;
    platform::Status RegisterStatus = 0;
    platform::Status ShutdownStatus = 0;
    std::vector<platform::RmAffectedApp> Affected;
    std::uint32_t RebootReasons = 0;
    std::vector<std::vector<std::wstring>> Registered;  // one entry per call
    std::vector<bool> Shutdowns;                        // the force flag of each call
    int Sessions = 0;
    int Ended = 0;

    platform::Status StartSession(std::uint32_t& session, std::wstring& key) override {
        // A failing start returns before counting, so `Sessions` counts only successful sessions.
        // Session 7 and key "key" are fixed values.
        if (StartStatus != 0) return StartStatus;
        ++Sessions;
        session = 7;
        key = L"key";
        return 0;
    }
    platform::Status RegisterFiles(std::uint32_t, const std::vector<std::wstring>& files) override {
        Registered.push_back(files);
        return RegisterStatus;
    }
    platform::Status AffectedApps(std::uint32_t, std::vector<platform::RmAffectedApp>& apps,
                                  std::uint32_t& reasons) override {
        // Always succeeds and hands back `Affected` and `RebootReasons` unchanged.
        apps = Affected;
        reasons = RebootReasons;
        return 0;
    }
    platform::Status Shutdown(std::uint32_t, bool force) override {
        Shutdowns.push_back(force);
        return ShutdownStatus;
    }
    platform::Status EndSession(std::uint32_t) override {
        ++Ended;
        return 0;
    }
};

}  // namespace testing_support
