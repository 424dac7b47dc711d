#include "task_fakes.h"

#include "foundation/text.h"

namespace testing_support {

using platform::kOk;
using platform::Status;
using platform::TaskProperty;
using platform::TaskValue;

namespace {

// Uppercases the text and strips trailing backslashes, but keeps a lone "\\". An empty string
// means the root. For example, "\\MyApp\\" becomes "\\MYAPP".
std::wstring Key(const std::wstring& text) {
    std::wstring key = foundation::Upper(text.empty() ? L"\\" : text);
    while (key.size() > 1 && key.back() == L'\\') key.pop_back();
    return key;
}

// "\\A\\B" gives "\\A". "\\A" (cut at 0) gives "\\", and so does text with no backslash at all.
std::wstring ParentOf(const std::wstring& folder) {
    const size_t cut = folder.find_last_of(L'\\');
    return cut == 0 || cut == std::wstring::npos ? L"\\" : folder.substr(0, cut);
}

class FakeDraft : public platform::TaskDraft {
public:
    explicit FakeDraft(FakeSchedulerState& state) : state_(state) {}
    // A property listed in Refused is rejected. Otherwise, setting the same property again
    // overwrites the stored value.
    Status Set(TaskProperty property, const TaskValue& value) override {
        if (state_.Refused.count(property)) return platform::taskerror::NotImplemented;
        Task.Properties[property] = value;
        return kOk;
    }
    Status AddTrigger(std::int32_t type) override {
        if (state_.RefusedTriggers.count(type)) return platform::taskerror::NotImplemented;
        Task.Triggers.push_back(type);
        return kOk;
    }
    Status AddAction(std::int32_t type) override {
        Task.Actions.push_back(type);
        return kOk;
    }
    FakeTask Task;

private:
    FakeSchedulerState& state_;
};

class FakeService : public platform::TaskService {
public:
    explicit FakeService(FakeSchedulerState& state) : state_(state) {}

    Status NewTask(std::unique_ptr<platform::TaskDraft>& draft) override {
        draft = std::make_unique<FakeDraft>(state_);
        return kOk;
    }
    // The call is logged before the existence check, so refused calls appear in Calls too. For
    // "\\a\\b" both "\\A\\B" and "\\A" are added, and the root is never inserted.
    Status CreateFolder(const std::wstring& path) override {
        state_.Calls.push_back(L"CreateFolder " + path);
        if (state_.HasFolder(path)) return platform::taskerror::AlreadyExists;
        // Every missing level is made, as the scheduler does.
        for (std::wstring level = Key(path); level != L"\\"; level = ParentOf(level)) state_.Folders.insert(level);
        return kOk;
    }
    // A folder that still holds tasks, or has any subfolder starting with key + "\\", is refused.
    // Tasks[key] may add an empty entry, which the erase below removes.
    Status DeleteFolder(const std::wstring& path) override {
        state_.Calls.push_back(L"DeleteFolder " + path);
        const std::wstring key = Key(path);
        if (!state_.Folders.count(key)) return platform::taskerror::NotFound;
        if (!state_.Tasks[key].empty()) return platform::taskerror::DirNotEmpty;
        for (const auto& other : state_.Folders)
            if (other.size() > key.size() && other.rfind(key + L"\\", 0) == 0) return platform::taskerror::DirNotEmpty;
        state_.Folders.erase(key);
        state_.Tasks.erase(key);
        return kOk;
    }
    Status FolderExists(const std::wstring& folder) override {
        return state_.HasFolder(folder) ? kOk : platform::taskerror::NotFound;
    }
    // Checks run in a fixed order: folder, refused name, countdown, then run level 1. Each
    // countdown refusal uses up one of RegistrationsToRefuse. Registering the same name again
    // overwrites the earlier task. The cast assumes the draft came from NewTask.
    Status Register(const platform::TaskRegistration& registration, platform::TaskDraft& draft) override {
        state_.Calls.push_back(L"Register " + registration.Folder + L" " + registration.Name);
        if (!state_.HasFolder(registration.Folder)) return platform::taskerror::NotFound;
        auto& made = static_cast<FakeDraft&>(draft).Task;
        if (state_.RefusedNames.count(registration.Name)) return platform::taskerror::Failed;
        if (state_.RegistrationsToRefuse > 0) {
            --state_.RegistrationsToRefuse;
            return platform::taskerror::Failed;
        }
        auto level = made.Properties.find(TaskProperty::PrincipalRunLevel);
        if (state_.RefuseHighestRunLevel && level != made.Properties.end() && level->second.Number == 1)
            return 0x80070005u;  // access denied
        FakeTask task = made;
        task.Registration = registration;
        state_.Tasks[Key(registration.Folder)][Key(registration.Name)] = task;
        return kOk;
    }
    Status TaskExists(const std::wstring& folder, const std::wstring& name) override {
        return state_.Find(folder, name) ? kOk : platform::taskerror::NotFound;
    }
    Status StopTask(const std::wstring& folder, const std::wstring& name) override {
        state_.Calls.push_back(L"Stop " + folder + L" " + name);
        // Find returns a const pointer, but the task lives in mutable state, so its stop count can
        // be raised here.
        auto* task = const_cast<FakeTask*>(state_.Find(folder, name));
        if (!task) return platform::taskerror::NotFound;
        ++task->Stops;
        return kOk;
    }
    Status DeleteTask(const std::wstring& folder, const std::wstring& name) override {
        state_.Calls.push_back(L"DeleteTask " + folder + L" " + name);
        if (!state_.Find(folder, name)) return platform::taskerror::NotFound;
        state_.Tasks[Key(folder)].erase(Key(name));
        return kOk;
    }
    // Returns names as they were registered, in the map's order of uppercase keys.
    Status ListTasks(const std::wstring& folder, std::vector<std::wstring>& names) override {
        names.clear();
        if (!state_.HasFolder(folder)) return platform::taskerror::NotFound;
        for (const auto& [name, task] : state_.Tasks[Key(folder)]) names.push_back(task.Registration.Name);
        return kOk;
    }
    // Lists direct children only, as uppercase keys. It returns kOk even for a folder that does
    // not exist.
    Status ListFolders(const std::wstring& folder, std::vector<std::wstring>& paths) override {
        paths.clear();
        const std::wstring key = Key(folder);
        for (const auto& other : state_.Folders)
            if (other != L"\\" && ParentOf(other) == key) paths.push_back(other);
        return kOk;
    }
    // Logs the call, then returns RunStatus if the task exists and NotFound if it does not.
    Status Run(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters) override {
        state_.Calls.push_back(L"Run " + folder + L" " + name + L" [" + parameters + L"]");
        return state_.Find(folder, name) ? state_.RunStatus : platform::taskerror::NotFound;
    }
    Status RunEx(const std::wstring& folder, const std::wstring& name, const std::wstring& parameters,
                 std::int32_t flags, std::int32_t sessionId, const std::wstring& user) override {
        state_.Calls.push_back(L"RunEx " + folder + L" " + name + L" [" + parameters + L"] flags " +
                               std::to_wstring(flags) + L" session " + std::to_wstring(sessionId) + L" user " + user);
        return state_.Find(folder, name) ? state_.RunStatus : platform::taskerror::NotFound;
    }

private:
    FakeSchedulerState& state_;
};

}  // namespace

// Uses find rather than operator[], so a lookup never adds empty entries.
const FakeTask* FakeSchedulerState::Find(const std::wstring& folder, const std::wstring& name) const {
    auto in = Tasks.find(Key(folder));
    if (in == Tasks.end()) return nullptr;
    auto task = in->second.find(Key(name));
    return task == in->second.end() ? nullptr : &task->second;
}

bool FakeSchedulerState::HasFolder(const std::wstring& folder) const { return Folders.count(Key(folder)) != 0; }

Status FakeTaskScheduler::Connect(std::unique_ptr<platform::TaskService>& service) {
    ++State.Connections;
    if (State.ConnectStatus != kOk) return State.ConnectStatus;
    service = std::make_unique<FakeService>(State);
    return kOk;
}

}  // namespace testing_support
