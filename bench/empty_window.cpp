// The baselines of the wizard benchmark: an empty Win32 program that shows one window and ends when it is
// closed; with "--text" the window shows a line of text in a font it creates (Arial 10 point), which makes the
// program pay the system's first use of a font as the wizard does.
#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    const bool withText = commandLine && std::wcsstr(commandLine, L"--text") != nullptr;
    WNDCLASSW type{};
    type.lpfnWndProc = Procedure;
    type.hInstance = instance;
    type.lpszClassName = L"BenchEmptyWindow";
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&type);
    HWND window = CreateWindowExW(0, L"BenchEmptyWindow", L"Empty", WS_OVERLAPPEDWINDOW, 100, 100, 550, 356, nullptr,
                                  nullptr, instance, nullptr);
    HFONT font = nullptr;
    if (withText) {
        HDC screen = GetDC(nullptr);
        font = CreateFontW(-MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Arial");
        // The text is laid out before the window shows, as a form sizes its labels.
        const wchar_t text[] = L"Welcome to the install wizard for an empty program";
        HGDIOBJ previous = SelectObject(screen, font);
        SIZE extent{};
        GetTextExtentPoint32W(screen, text, static_cast<int>(std::wcslen(text)), &extent);
        SelectObject(screen, previous);
        ReleaseDC(nullptr, screen);
        HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 20, extent.cx + 8,
                                     extent.cy + 4, window, nullptr, instance, nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (font) DeleteObject(font);
    return 0;
}
