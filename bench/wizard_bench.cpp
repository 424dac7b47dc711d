// Process start to the first wizard screen shown, against an empty Win32 program that shows one window, both
// under the same warm Wine server: paired rounds in alternating order, the median of the ratios after a warm-up.
// Usage: wizard_bench <Setup.exe> <distribution folder> <program folder> <empty_window.exe> [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window_search.h"

namespace {

// Milliseconds from the start of the process to its window (with the control) on screen; negative on failure.
double TimeToWindow(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                    int control) {
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return -1;
    double elapsed = -1;
    for (int i = 0; i < 20000; ++i) {
        if (HWND found = window_search::FindFormWithControl(pi.dwProcessId, control)) {
            QueryPerformanceCounter(&now);
            elapsed =
                1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
            PostMessageW(found, WM_CLOSE, 0, 0);
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return elapsed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fwprintf(stderr,
                      L"usage: wizard_bench <Setup.exe> <distribution> <program folder> <empty_window.exe> "
                      L"[rounds]\n");
        return 2;
    }
    const std::wstring engine = argv[1], dist = argv[2], programFolder = argv[3], empty = argv[4];
    const int rounds = argc > 5 ? std::max(5, _wtoi(argv[5])) : 7;
    constexpr int kInstallPathLabel = 2005;  // on screen with the first wizard screen
    auto wizard = [&] { return TimeToWindow(engine, L"/D=" + programFolder, dist, kInstallPathLabel); };
    auto baseline = [&] { return TimeToWindow(empty, L"", L"", 0); };
    wizard();  // warm-up: the server, the file cache, the common controls
    baseline();
    std::vector<double> wizardTimes, baselineTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        double w = 0, b = 0;
        if (round % 2 == 0) {
            w = wizard();
            b = baseline();
        } else {
            b = baseline();
            w = wizard();
        }
        if (w <= 0 || b <= 0) continue;
        wizardTimes.push_back(w);
        baselineTimes.push_back(b);
        ratios.push_back(w / b);
    }
    std::wprintf(
        L"first wizard screen: median %.1f ms; empty window: median %.1f ms; ratio (median of %zu rounds) "
        L"%.2f (target at most 1.2)\n",
        Median(wizardTimes), Median(baselineTimes), ratios.size(), Median(ratios));
    return ratios.empty() ? 1 : 0;
}
