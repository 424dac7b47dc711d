// KWBIntermediary: started by an elevation-free shortcut, it asks the Task Scheduler to run the hidden task
// that starts the shortcut's program with the highest privileges, and starts the program the ordinary way
// when the task is missing or cannot run. It writes nothing but one event log line when it has to fall back.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "intermediary_core.h"
#include "platform/libraries.h"
#include "platform/task_scheduler.h"

namespace {

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Start(const std::wstring& program, const std::wstring& arguments) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

// The uninstall definition's text, decoded by its byte-order mark (UTF-16 LE, UTF-8, else the system's code page).
std::wstring ReadText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0 && bytes.size() < 64 * 1024 * 1024)
        bytes.append(buffer, read);
    CloseHandle(file);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    UINT codePage = CP_ACP;
    size_t skip = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        codePage = CP_UTF8;
        skip = 3;
    }
    const int size =
        MultiByteToWideChar(codePage, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), nullptr, 0);
    std::wstring text(size > 0 ? size : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(codePage, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), text.data(), size);
    return text;
}

std::wstring UninstallerOf(const std::wstring& definitionPath) {
    const std::wstring text = ReadText(definitionPath);
    const std::wstring key = L"CORRESPONDING_UNINSTALLER_FULLPATH:";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return {};
}

void EventLogLine(const std::wstring& line) {
    HANDLE source = RegisterEventSourceW(nullptr, L"KWBIntermediary");
    if (!source) return;
    const wchar_t* strings[] = {line.c_str()};
    ReportEventW(source, EVENTLOG_WARNING_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

// The command line after the program's own name.
std::wstring ArgumentText() {
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"') quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

std::wstring OwnFolder() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring own(path.data(), length);
    const size_t cut = own.find_last_of(L'\\');
    return cut == std::wstring::npos ? L"." : own.substr(0, cut);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    platform::RestrictLibrarySearch();
    intermediary::System system;
    system.Scheduler = &platform::RealTaskScheduler();
    system.FileExists = FileExists;
    system.Start = Start;
    system.UninstallerOf = UninstallerOf;
    system.Note = EventLogLine;
    system.OwnFolder = OwnFolder();
    return static_cast<int>(intermediary::Run(ArgumentText(), system));
}
