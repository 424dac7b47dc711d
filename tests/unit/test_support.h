// Shared by the unit and integration tests: a scripted user, scratch folders and file helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/security.h"
#include "run/setup.h"
#include "run/ui.h"

namespace testing_support {

// Records every message and answers from a script (default: the box's default answer).
class ScriptedUi : public ui::Ui {
public:
    ui::Answer ShowMessage(const ui::MessageRequest& request) override {
        Shown.push_back(request);
        return Answer ? Answer(request) : ui::DefaultAnswer(request.Choice, request.DefaultButton);
    }
    std::vector<ui::MessageRequest> Shown;
    std::function<ui::Answer(const ui::MessageRequest&)> Answer;
    std::vector<std::wstring> Calls;  // the other calls, in order, as "name(argument)"
    void ShowRestorePointWait(bool waiting) override {
        Calls.push_back(std::wstring(L"RestorePointWait(") + (waiting ? L"on" : L"off") + L")");
    }
};

// Records the access lists given to files and answers with Answer (the system's success by default).
struct AppliedSecurity : platform::Security {
    std::vector<std::pair<std::wstring, std::wstring>> Applied;  // path, descriptor
    platform::Status Answer = platform::kOk;
    platform::Status ApplySecurity(const std::wstring& path, const std::wstring& descriptor) override {
        Applied.emplace_back(path, descriptor);
        return Answer;
    }
};

// A fresh folder under the system temporary folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool PathExists(const std::wstring& path);
void MakeFolder(const std::wstring& path);
// The lines of UTF-16 LE text after its two-byte mark, each ended by CR LF.
std::vector<std::wstring> Utf16Lines(const std::string& bytes);
// Text as UTF-16 LE bytes (no mark), and whole lines as such a file holds them: mark, CR LF after each line.
std::string Utf16Bytes(const std::wstring& text);
std::string Utf16FileBytes(const std::vector<std::wstring>& lines);

// A clock that always says the same, so step lines can be compared whole; kFixedStamp starts each step line.
struct FixedClock : platform::Clock {
    std::wstring NowText() override { return L"13/12/2026 10:20:30"; }
};
inline const std::wstring kFixedStamp = L"13/12/2026 10:20:30 - ";

// A Setup over the real platform with a scripted user, its folders pointing into a scratch folder.
struct TestSetup {
    ScriptedUi Ui;
    ScratchFolder Scratch;
    run::Setup Setup{Ui};
    TestSetup();
};

// Runs the body and returns the exit code it ended the run with; fails the test when it did not end.
std::uint32_t ExitCodeOf(const std::function<void()>& body);
// The exit code a step that reported its own failure hands to its stage (run::StepAborted).
std::uint32_t AbortCodeOf(const std::function<void()>& body);

}  // namespace testing_support
