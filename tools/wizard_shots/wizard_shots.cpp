// Starts Setup.exe on a distribution folder, walks the wizard through its screens as a person would and saves
// each screen as a PNG through the script that runs it (scripts/screenshots, under Xvfb).
// Usage: wizard_shots <Setup.exe> <distribution folder> <program folder> <output folder> [--message-box|--patch]
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "forms/notice_form.h"
#include "forms/patch_form.h"
#include "forms/wizard_form.h"
#include "window_search.h"

namespace {

namespace id = forms::wizardid;

HWND WaitFor(DWORD process, int control, const std::function<bool(HWND)>& ready = {}) {
    return window_search::WaitForForm(process, control, 30000, ready);
}

bool Visible(HWND form, int control) { return window_search::ControlVisible(form, control); }

void Click(HWND form, int control) { PostMessageW(GetDlgItem(form, control), BM_CLICK, 0, 0); }

int Next(HWND wizard) { return Visible(wizard, id::cmdGoNext2) ? id::cmdGoNext2 : id::cmdGoNext; }

// Asks the script that runs this program to save the window's place on the X display as a PNG: one line
// "SHOT <name> <x> <y> <width> <height>" on the output, then waits until the script has made the file.
void Save(HWND window, const std::wstring& folder, const std::wstring& name) {
    Sleep(700);  // let it paint
    RECT r{};
    GetWindowRect(window, &r);
    std::wprintf(L"SHOT %ls %ld %ld %ld %ld\n", name.c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    const std::wstring made = folder + L"\\" + name;
    for (int i = 0; i < 200 && GetFileAttributesW(made.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
}

PROCESS_INFORMATION Start(const std::wstring& engine, const std::wstring& arguments, const std::wstring& folder) {
    std::wstring line = L"\"" + engine + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(engine.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        std::fwprintf(stderr, L"cannot start %ls\n", engine.c_str());
    return pi;
}

void Finish(PROCESS_INFORMATION& pi) {
    if (!pi.hProcess) return;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

void WalkWizard(const std::wstring& engine, const std::wstring& dist, const std::wstring& programFolder,
                const std::wstring& out) {
    PROCESS_INFORMATION pi = Start(engine, L"/D=" + programFolder, dist);
    if (!pi.hProcess) return;
    const DWORD pid = pi.dwProcessId;
    if (HWND wizard = WaitFor(pid, id::lblInstallPath)) {
        Save(wizard, out, L"wizard-1-welcome.png");
        Click(wizard, Next(wizard));
    }
    if (HWND wizard = WaitFor(pid, id::txtInfoText)) {
        Save(wizard, out, L"wizard-2-licence.png");
        Click(wizard, id::InfoAgree);
        Sleep(300);
        Click(wizard, Next(wizard));
    }
    if (HWND wizard = WaitFor(pid, id::CheckBoxW1)) {
        Save(wizard, out, L"wizard-3-choices.png");
        Click(wizard, Next(wizard));
    }
    if (HWND wizard = WaitFor(pid, id::NewProgressBar)) Save(wizard, out, L"wizard-4-installing.png");
    const auto finishShown = [](HWND w) { return Visible(w, id::cmdFinish2) || Visible(w, id::cmdFinish); };
    if (HWND wizard = WaitFor(pid, id::lblMainTitle, finishShown)) {
        Save(wizard, out, L"wizard-5-finish.png");
        Click(wizard, Visible(wizard, id::cmdFinish2) ? id::cmdFinish2 : id::cmdFinish);
    }
    Finish(pi);
}

// The engine's own message box, reached on any product: Alt+F12 on the first screen makes the wizard say where
// it keeps the install log, in Notice1 titled "Information". The box is saved, answered, and the wizard closed.
void ShowMessageBox(const std::wstring& engine, const std::wstring& dist, const std::wstring& programFolder,
                    const std::wstring& out) {
    PROCESS_INFORMATION pi = Start(engine, L"/D=" + programFolder, dist);
    if (!pi.hProcess) return;
    HWND wizard = WaitFor(pi.dwProcessId, id::lblInstallPath);
    if (!wizard) {
        std::fwprintf(stderr, L"the wizard did not show\n");
        TerminateProcess(pi.hProcess, 1);
    } else {
        // As the keyboard sends it: Alt held (bit 29), to the control with the focus.
        PostMessageW(GetDlgItem(wizard, Next(wizard)), WM_SYSKEYDOWN, VK_F12, 1 << 29);
        if (HWND box = WaitFor(pi.dwProcessId, forms::noticeid::Picture1)) {
            Save(box, out, L"notice1.png");
            Click(box, IDOK);
        } else {
            std::fwprintf(stderr, L"no message box showed\n");
        }
        Sleep(500);
        PostMessageW(wizard, WM_CLOSE, 0, 0);
    }
    Finish(pi);
}

// A patch for the product the wizard installed: the patch form; Next installs it and its message is answered.
void WalkPatch(const std::wstring& engine, const std::wstring& dist, const std::wstring& out) {
    PROCESS_INFORMATION pi = Start(engine, L"", dist);
    if (!pi.hProcess) return;
    if (HWND form = WaitFor(pi.dwProcessId, forms::patchid::lblPatchTitle)) {
        Save(form, out, L"patch1.png");
        Click(form, forms::patchid::cmdPatchNext);
    }
    if (HWND box = WaitFor(pi.dwProcessId, forms::noticeid::Picture1)) Click(box, IDOK);
    Finish(pi);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fwprintf(
            stderr,
            L"usage: wizard_shots <Setup.exe> <distribution> <program folder> <output> [--message-box|--patch]\n");
        return 2;
    }
    if (argc > 5 && std::wstring(argv[5]) == L"--message-box")
        ShowMessageBox(argv[1], argv[2], argv[3], argv[4]);
    else if (argc > 5 && std::wstring(argv[5]) == L"--patch")
        WalkPatch(argv[1], argv[2], argv[4]);
    else
        WalkWizard(argv[1], argv[2], argv[3], argv[4]);
    return 0;
}
