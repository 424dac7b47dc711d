// Process start to the first wizard screen shown, against two baselines under the same warm Wine server: an
// empty Win32 program that shows one window, and the same program showing a line of text in a font it creates
// (the system's first use of a font, which Wine makes costly, is then paid by both sides). Rounds run the three
// in a rotating order; the medians of the ratios after a warm-up are printed.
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
    auto textBaseline = [&] { return TimeToWindow(empty, L"--text", L"", 0); };
    wizard();  // warm-up: the server, the file cache, the common controls, the fonts
    baseline();
    textBaseline();
    std::vector<double> wizardTimes, baselineTimes, textTimes, ratios, textRatios;
    for (int round = 0; round < rounds; ++round) {
        double times[3] = {0, 0, 0};  // wizard, empty, with text
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (round + turn) % 3;
            times[which] = which == 0 ? wizard() : which == 1 ? baseline() : textBaseline();
        }
        if (times[0] <= 0 || times[1] <= 0 || times[2] <= 0) continue;
        wizardTimes.push_back(times[0]);
        baselineTimes.push_back(times[1]);
        textTimes.push_back(times[2]);
        ratios.push_back(times[0] / times[1]);
        textRatios.push_back(times[0] / times[2]);
    }
    std::wprintf(
        L"first wizard screen: median %.1f ms; empty window: median %.1f ms; window with text: median %.1f ms\n"
        L"ratio to the empty window %.2f, to the window with text %.2f (medians of %zu rounds; target at most 1.2)\n",
        Median(wizardTimes), Median(baselineTimes), Median(textTimes), Median(ratios), Median(textRatios),
        ratios.size());
    return ratios.empty() ? 1 : 0;
}
