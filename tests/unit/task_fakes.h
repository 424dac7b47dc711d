// A task scheduler kept in memory: folders, registered tasks with every property set on them, and the calls
// made; any single property, registration or run can be refused with a chosen code.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/task_scheduler.h"

namespace testing_support {

struct FakeTask {
    std::map<platform::TaskProperty, platform::TaskValue> Properties;
    std::vector<std::int32_t> Triggers;
    std::vector<std::int32_t> Actions;
    platform::TaskRegistration Registration;
    int Stops = 0;
};

struct FakeSchedulerState {
    bool Available = true;
    platform::Status ConnectStatus = platform::kOk;
    std::set<platform::TaskProperty> Refused;  // answered with NotImplemented
    std::set<std::int32_t> RefusedTriggers;
    int RegistrationsToRefuse = 0;        // the next n registrations fail
    std::set<std::wstring> RefusedNames;  // tasks of these names are never registered
    bool RefuseHighestRunLevel = false;   // a registration with run level 1 fails
    platform::Status RunStatus = platform::kOk;
    std::set<std::wstring> Folders = {L"\\"};                        // upper-cased paths
    std::map<std::wstring, std::map<std::wstring, FakeTask>> Tasks;  // folder (upper) -> name (upper) -> task
    std::vector<std::wstring> Calls;  // "Register \A\B Name", "DeleteFolder \A", "Run \ Name params", ...
    int Connections = 0;

    const FakeTask* Find(const std::wstring& folder, const std::wstring& name) const;
    bool HasFolder(const std::wstring& folder) const;
};

class FakeTaskScheduler : public platform::TaskScheduler {
public:
    bool Available() override { return State.Available; }
    platform::Status Connect(std::unique_ptr<platform::TaskService>& service) override;
    FakeSchedulerState State;
};

}  // namespace testing_support
