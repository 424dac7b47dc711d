#include "processes/process_list.h"

#include <algorithm>
#include <array>

#include "foundation/text.h"
#include "run/setup.h"

namespace processes {

using foundation::EqualsNoCase;
using platform::kOk;
using run::Setup;

namespace {

// The engine's own file names: on XP x64 a 64-bit program is listed by name alone, and these names must not
// make another setup run look like a conflict.
constexpr std::array<const wchar_t*, 6> kEngineNames = {
    L"SETUP.EXE", L"SETUPPROGRAM.EXE",       L"ZSET1.EXE",
    L"ZSET2.EXE", L"PROGRAMUPDATERMAIN.EXE", L"KWBINTERNETUPDATERX.EXE"};

bool ListsNamesOnly(const Setup& setup) {
    const auto& run = setup.Run;
    return run.WindowsMajor == 5 && run.WindowsMinor > 0 && run.Is64BitWindows;
}

bool HasId(const std::vector<ListedProcess>& in, std::uint32_t id) {
    return std::any_of(in.begin(), in.end(), [&](const ListedProcess& entry) { return entry.Id == id; });
}

// Whether an opened process is still the one that was found: the same image and, where both are known,
// the same start.
bool SameProcess(const ListedProcess& found, const std::wstring& imagePath, std::uint64_t creationTime) {
    const bool fullPath = found.Path.find(L'\\') != std::wstring::npos;
    const bool sameImage =
        fullPath ? EqualsNoCase(found.Path, imagePath) : EqualsNoCase(found.Path, foundation::NameOf(imagePath));
    if (!sameImage) return false;
    return found.CreationTime == 0 || creationTime == 0 || found.CreationTime == creationTime;
}

}  // namespace

bool SetProcessPrivilege(Setup& setup, bool enable, const std::wstring& privilege) {
    return setup.Platform.security->SetOwnPrivilege(privilege, enable) == kOk;
}

bool ListProcesses(Setup& setup, ProcessLists& lists, bool namesOnly) {
    lists.ProcessList.clear();
    lists.KillList.clear();
    const auto& run = setup.Run;
    if (run.WindowsPlatform == 1) return false;  // the Windows 95 family has no list to read
    const bool privilege = run.WindowsMajor >= 5;
    if (privilege) (void)SetProcessPrivilege(setup, true, kDebugPrivilege);
    std::vector<platform::RunningProcess> running;
    const bool read = setup.Platform.processes->List(!namesOnly, running) == kOk;
    if (privilege) (void)SetProcessPrivilege(setup, false, kDebugPrivilege);
    if (!read) return false;
    for (auto& process : running) {
        ListedProcess entry;
        entry.Id = process.Id;
        entry.CreationTime = process.CreationTime;
        if (namesOnly) {
            entry.Path = process.Name;
        } else {
            if (process.Id == 0) continue;
            entry.Path = process.Path;
            // Before Vista a process of the other bitness gives no image path: its name stands in.
            if (foundation::Trim(entry.Path).empty() && run.WindowsMajor < 6) entry.Path = process.Name;
            if (foundation::Trim(entry.Path).empty()) continue;
        }
        lists.ProcessList.push_back(std::move(entry));
    }
    return !lists.ProcessList.empty();
}

bool FindRunning(Setup& setup, ProcessLists& lists, const std::wstring& path, Match match) {
    if (lists.ProcessList.empty() || path.empty()) return false;
    const size_t before = lists.KillList.size();
    const std::wstring fileName = foundation::Upper(foundation::NameOf(path));
    const bool byName =
        match == Match::Path && ListsNamesOnly(setup) &&
        std::none_of(kEngineNames.begin(), kEngineNames.end(), [&](const wchar_t* name) { return fileName == name; });
    for (const ListedProcess& process : lists.ProcessList) {
        if (HasId(lists.KillList, process.Id)) continue;
        bool hit = false;
        if (match == Match::InFolder) {
            hit = foundation::IsSameOrBelow(process.Path, path);
        } else {
            hit = EqualsNoCase(process.Path, path) ||
                  (byName && EqualsNoCase(foundation::Trim(process.Path), foundation::NameOf(path)));
        }
        if (hit) lists.KillList.push_back(process);
    }
    return lists.KillList.size() > before;
}

bool KillProcesses(Setup& setup, ProcessLists& lists, bool privilegeHeld) {
    if (lists.KillList.empty()) return false;
    // A fresh listing tells which of them still run; the kill list itself stays.
    std::vector<ListedProcess> keep = std::move(lists.KillList);
    (void)ListProcesses(setup, lists, false);
    lists.KillList = std::move(keep);

    auto& processes = *setup.Platform.processes;
    if (!privilegeHeld) (void)SetProcessPrivilege(setup, true, kDebugPrivilege);
    bool failed = false;
    for (const ListedProcess& entry : lists.KillList) {
        if (!HasId(lists.ProcessList, entry.Id)) continue;
        platform::ProcessHandle raw = nullptr;
        if (processes.OpenForTermination(entry.Id, raw) != kOk || !raw) {
            failed = true;
            continue;
        }
        platform::OwnedProcess process(processes, raw);
        std::wstring imagePath;
        std::uint64_t creationTime = 0;
        // An id that now names another program means the one found has ended.
        if (processes.Identity(raw, imagePath, creationTime) == kOk && !SameProcess(entry, imagePath, creationTime))
            continue;
        if (imagePath.empty()) {
            failed = true;
            continue;
        }
        if (processes.Terminate(raw, 0) != kOk) failed = true;
    }
    if (!privilegeHeld) (void)SetProcessPrivilege(setup, false, kDebugPrivilege);
    return !failed;
}

}  // namespace processes
