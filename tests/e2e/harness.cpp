/*
 * Implements the end-to-end harness. A Distribution is a throwaway folder under the system temp
 * path, with dist and temp subfolders and a copy of Setup.exe, and it is deleted when destroyed.
 * Run starts the engine there with TMP and TEMP pointed at the private temp folder and hands over
 * to RunProgram. RunProgram polls the process, records and answers each visible dialog, calls an
 * optional driver, enforces the time-out, and ends children left behind. RunTool runs
 * definition_tool.exe and captures its output through a pipe. The remaining helpers read text
 * files in several encodings, copy and remove trees, and query or operate controls by id.
 */
#include "harness.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "window_search.h"

namespace e2e {

namespace {

// Returns the path up to the last backslash, that is, the folder of the test executable, where
// Setup.exe and definition_tool.exe are looked up.
std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L'\\'));
}

// Sizes the buffer as the length plus a terminator, then trims it to the count actually copied, so
// the result never carries trailing NULs.
std::wstring WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got));
    return text;
}

struct FindContext {
    DWORD ProcessId;
    std::vector<HWND> Dialogs;
};

// Keeps only the visible top-level windows of the watched process whose class is the standard
// dialog class #32770, which message boxes use. It always returns TRUE so that every window is
// examined.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
    auto* context = reinterpret_cast<FindContext*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != context->ProcessId || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (std::wstring(cls) == L"#32770") context->Dialogs.push_back(window);
    return TRUE;
}

// Splits on CR LF only, and a final CR LF adds no empty line. For example, "a\r\nb\r\n" gives
// {"a","b"} and "a\r\n\r\nb" gives {"a","","b"}; empty text gives no lines, and a lone LF stays
// inside its line.
std::vector<std::wstring> SplitCrLf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Programs the engine started and left running (Notepad with the log, say) end with the test.
void EndChildrenOf(DWORD parent) {
    // Ends only direct children of the engine found in one snapshot, not grandchildren, waiting up
    // to 5 s for each.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        if (HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(child, 0);
            WaitForSingleObject(child, 5000);
            CloseHandle(child);
        }
    }
    CloseHandle(snapshot);
}

// Control id whose presence identifies the engine's own box rather than a system message box.
constexpr int kEngineBoxPicture = 1101;

}  // namespace

void* FindFormWithControl(unsigned long processId, int controlId) {
    return window_search::FindFormWithControl(processId, controlId);
}

bool ControlVisible(void* form, int controlId) {
    return window_search::ControlVisible(static_cast<HWND>(form), controlId);
}

// A missing control counts as disabled.
bool ControlEnabled(void* form, int controlId) {
    HWND control = GetDlgItem(static_cast<HWND>(form), controlId);
    return control && IsWindowEnabled(control);
}

// Only BST_CHECKED counts as checked; for a missing control the message returns 0, so the result
// is false.
bool ControlChecked(void* form, int controlId) {
    return SendDlgItemMessageW(static_cast<HWND>(form), controlId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring ControlText(void* form, int controlId) {
    HWND control = GetDlgItem(static_cast<HWND>(form), controlId);
    if (!control) return {};
    // Asked of the control itself: an edit control keeps its text in its own buffer.
    DWORD_PTR length = 0;
    // The time-out keeps a hung engine from stalling the test; if it expires, length stays 0 and
    // the text returned is empty.
    SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &got);
    text.resize(static_cast<size_t>(got));
    return text;
}

std::wstring FormCaption(void* form) { return WindowText(static_cast<HWND>(form)); }

void PressAltKey(void* form, int controlId, unsigned key) {
    // Bit 29 of lParam is the context code for "Alt held", so the control receives the key as an
    // Alt combination. It is posted, so the call does not wait for the key to be handled.
    PostMessageW(GetDlgItem(static_cast<HWND>(form), controlId), WM_SYSKEYDOWN, key, 1 << 29);
}

// Reports quiet only after two seconds in a row with no form holding boxControl_; any sighting
// resets the clock. since_ == 0 means the clock has not started, and unsigned subtraction stays
// correct across a tick-count wrap.
bool EngineBoxesQuiet::operator()(unsigned long processId) {
    if (FindFormWithControl(processId, boxControl_)) {
        since_ = 0;
        return false;
    }
    if (since_ == 0) since_ = GetTickCount();
    return GetTickCount() - since_ >= 2000;
}

// Static controls ignore BM_CLICK, so they get a posted mouse press and release at (2,2); every
// other control gets BM_CLICK. Both are posted, so the function returns before the click is
// handled.
void ClickControl(void* form, int controlId) {
    HWND control = GetDlgItem(static_cast<HWND>(form), controlId);
    if (!control) return;
    wchar_t cls[16] = L"";
    GetClassNameW(control, cls, 16);
    if (lstrcmpiW(cls, L"Static") == 0) {
        PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        return;
    }
    PostMessageW(control, BM_CLICK, 0, 0);
}

void SetControlText(void* form, int controlId, const std::wstring& text) {
    HWND control = GetDlgItem(static_cast<HWND>(form), controlId);
    if (!control) return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                        &result);
}

// Posted, so the form may still be open when this returns.
void CloseForm(void* form) { PostMessageW(static_cast<HWND>(form), WM_CLOSE, 0, 0); }

namespace {

// Sets the flag on the first face enumerated, and returning 0 stops the enumeration there.
int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

}  // namespace

// Copies at most LF_FACESIZE-1 characters; the zero-initialised struct supplies the terminator,
// and longer names are cut short.
bool SystemHasFace(const std::wstring& face) {
    HDC dc = GetDC(nullptr);
    LOGFONTW description{};
    description.lfCharSet = DEFAULT_CHARSET;
    face.copy(description.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &description, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// Returns true when Arial exists. Otherwise, only under Wine (detected by the wine_get_version
// export of ntdll), it writes a font replacement that maps Arial to the face behind the default
// GUI font. It reports whether that registry value was written, without checking the face again
// afterwards.
bool MakeSureArialExists() {
    if (SystemHasFace(L"Arial")) return true;
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;  // Windows without it
    LOGFONTW standard{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof standard, &standard) == 0) return false;
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&standard);
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = L"";
    // Selecting the font into a screen device context lets GetTextFaceW report the face the system
    // actually chose, which is the face the replacement must name.
    const int length = GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    if (length <= 0) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating NUL.
    const LONG set = RegSetValueExW(key, L"Arial", 0, REG_SZ, reinterpret_cast<const BYTE*>(face),
                                    static_cast<DWORD>((wcslen(face) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// Copies a single file, or a folder recursively, overwriting existing files. It throws when the
// source is missing or a file copy fails; a failure to create a folder is ignored and shows up as
// a failed copy of its contents.
void CopyTree(const std::wstring& from, const std::wstring& to) {
    DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("fixture missing");
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("fixture copy failed");
        return;
    }
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") CopyTree(from + L"\\" + name, to + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Builds a Unicode environment block that copies every variable except TMP and TEMP, then appends
// both set to temp. The test uppercases the first five characters, so "Temp=x" is dropped while
// "TMPDIR=x" (uppercased "TMPDI") is kept.
std::wstring EnvironmentWithTemp(const std::wstring& temp) {
    std::wstring block;
    wchar_t* env = GetEnvironmentStringsW();
    // Each entry ends at its NUL, and an empty entry ends the block.
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        std::wstring upper = entry.substr(0, 5);
        for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
        if (upper.rfind(L"TMP=", 0) == 0 || upper.rfind(L"TEMP=", 0) == 0) continue;
        block += entry;
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
    block += L"TMP=" + temp;
    block.push_back(L'\0');
    block += L"TEMP=" + temp;
    block.push_back(L'\0');
    // Second NUL: the block ends with an empty entry.
    block.push_back(L'\0');
    return block;
}

std::wstring EngineUnderTest() { return ModuleFolder() + L"\\Setup.exe"; }

std::wstring TestProgramFolder() { return ModuleFolder(); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Opens with full sharing so a file the engine still holds open can be read. A missing file gives
// an empty string, the same as an empty file; reading proceeds in 64 KiB chunks until ReadFile
// fails or returns nothing.
std::string ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Reads byte pairs low byte first, with or without the FF FE mark, and reports the mark through
// hadMark when that pointer is non-null. An odd trailing byte is dropped.
std::vector<std::wstring> ReadUtf16Lines(const std::wstring& path, bool* hadMark) {
    std::string bytes = ReadBytes(path);
    bool mark = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    if (hadMark) *hadMark = mark;
    std::wstring text;
    for (size_t i = mark ? 2 : 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return SplitCrLf(text);
}

// Converts in two passes, one to size the buffer and one to convert, using the system ANSI code
// page.
std::vector<std::wstring> ReadAnsiLines(const std::wstring& path) {
    std::string bytes = ReadBytes(path);
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return SplitCrLf(text);
}

// Chooses the decoding from the leading bytes: FF FE means UTF-16LE, EF BB BF means UTF-8 with the
// mark removed, and anything else is the ANSI code page.
std::vector<std::wstring> ReadTextLines(const std::wstring& path) {
    std::string bytes = ReadBytes(path);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return ReadUtf16Lines(path);
    UINT codePage = CP_ACP;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
        codePage = CP_UTF8;
    }
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return SplitCrLf(text);
}

// Strips the prefix before the first " - " when that separator starts within the first 30
// characters, keeping " - " itself. For example, "10:00:01 - Done" becomes " - Done"; lines
// without such a separator stay unchanged.
std::vector<std::wstring> ReadLogLines(const std::wstring& path) {
    std::vector<std::wstring> lines = ReadTextLines(path);
    for (auto& line : lines) {
        const size_t dash = line.find(L" - ");
        if (dash != std::wstring::npos && dash < 30) line.erase(0, dash);
    }
    return lines;
}

// Returns the bare name, not the full path, of the first match, or an empty string when nothing
// matches.
std::wstring FindFirst(const std::wstring& folder, const std::wstring& pattern) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return {};
    FindClose(find);
    return data.cFileName;
}

// Clears attributes before deleting so read-only entries go too, then removes the folder itself
// last; failures are ignored. The directory test uses the attributes found before they were
// cleared.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

// The root name is unique per process and per Distribution through the static counter, for example
// e2e-4242-0 directly under the temp path, which ends in a backslash. RemoveTree first clears
// anything left there by an earlier process with the same id.
Distribution::Distribution(const std::wstring& fixture) {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    RemoveTree(root_);
    folder_ = root_ + L"\\dist";
    temp_ = root_ + L"\\temp";
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW(folder_.c_str(), nullptr);
    CreateDirectoryW(temp_.c_str(), nullptr);
    // Tests may change this copy, for instance by embedding into it, without touching the built
    // engine.
    if (!CopyFileW(EngineUnderTest().c_str(), Path(L"Setup.exe").c_str(), FALSE))
        throw std::runtime_error("cannot copy Setup.exe");
    if (!fixture.empty()) CopyTree(std::wstring(FIXTURE_DIR) + L"\\" + fixture, folder_);
}

Distribution::~Distribution() { RemoveTree(root_); }

void Distribution::AddFixture(const std::wstring& fixture, const std::wstring& as) {
    // The fixture keeps its own name unless as is given.
    CopyTree(std::wstring(FIXTURE_DIR) + L"\\" + fixture, Path(as.empty() ? fixture : as));
}

void Distribution::WriteBytes(const std::wstring& name, const std::string& bytes) { WriteFileBytes(Path(name), bytes); }

void RemoveFile(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write fixture file");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

RunResult Distribution::Run(const std::wstring& arguments, BoxAnswerer answerer, unsigned timeoutMs,
                            WindowDriver driver) const {
    std::wstring engine = Path(L"Setup.exe");
    // Quotes the engine path and adds the arguments after one space.
    std::wstring commandLine = L"\"" + engine + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    // Unattended installs go to the test's own program folder unless the test names one.
    std::wstring upper = arguments;
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    bool unattended = false;
    // Matching is by case-insensitive substring, so any of these switches anywhere in the
    // arguments counts; /VERYSILENT also contains /SILENT.
    for (const wchar_t* mode : {L"/SILENT", L"/VERYSILENT", L"/QUIET", L"/PASSIVE"})
        unattended = unattended || upper.find(mode) != std::wstring::npos;
    if (unattended && upper.find(L"/D=") == std::wstring::npos) commandLine += L" /D=" + ProgramFolder();
    std::wstring environment = EnvironmentWithTemp(temp_);
    // The working directory is the distribution folder.
    return RunProgram(engine, commandLine, std::move(answerer), timeoutMs, environment.c_str(), folder_.c_str(),
                      KeepStartedPrograms, std::move(driver));
}

NullStdHandles::NullStdHandles() {
    // Inheritable, so that it also serves a start that passes handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    null_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        OPEN_EXISTING, 0, nullptr);
    if (null_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the null device");
}

NullStdHandles::~NullStdHandles() { CloseHandle(null_); }

// The object must outlive the process start, because its destructor closes the handle given here.
void NullStdHandles::GiveTo(STARTUPINFOW& startup) const {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = null_;
    startup.hStdOutput = null_;
    startup.hStdError = null_;
}

RunResult RunProgram(const std::wstring& program, const std::wstring& commandLine, BoxAnswerer answerer,
                     unsigned timeoutMs, const wchar_t* environment, const wchar_t* folder, bool leaveChildren,
                     WindowDriver driver) {
    RunResult result;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const NullStdHandles standard;
    standard.GiveTo(si);
    PROCESS_INFORMATION pi{};
    // A start can fail for a moment while the system still holds the freshly copied program; try a few times.
    DWORD startError = 0;
    // CreateProcessW may write into its command-line buffer, so each attempt gets a fresh copy.
    // Five attempts 200 ms apart allow about a second before the last error is thrown.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::wstring line = commandLine;
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                           const_cast<wchar_t*>(environment), folder, &si, &pi)) {
            startError = 0;
            break;
        }
        startError = GetLastError();
        Sleep(200);
    }
    if (startError != 0) throw std::runtime_error("cannot start the program: error " + std::to_string(startError));
    // Only the process handle is needed from here on.
    CloseHandle(pi.hThread);
    DWORD start = GetTickCount();
    std::vector<HWND> answered;
    for (;;) {
        // Polls every 50 ms. An exit seen in a round takes precedence over the time-out check in
        // that same round.
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
        if (GetTickCount() - start > timeoutMs) {
            // A timed-out run is killed and marked, and its exit code is whatever the termination
            // left.
            TerminateProcess(pi.hProcess, 0xDEAD);
            WaitForSingleObject(pi.hProcess, 5000);
            result.TimedOut = true;
            break;
        }
        FindContext context{pi.dwProcessId, {}};
        EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&context));
        for (HWND dialog : context.Dialogs) {
            bool seen = false;
            // Each dialog handle is recorded and answered once for the whole run.
            for (HWND h : answered) seen = seen || h == dialog;
            if (seen) continue;
            // 0xFFFF is the id of a message box's text label. A dialog without that label, or with
            // empty text, is skipped every round and never recorded.
            HWND label = GetDlgItem(dialog, 0xFFFF);
            SeenBox box{WindowText(dialog), label ? WindowText(label) : std::wstring()};
            if (box.Text.empty()) continue;  // not drawn yet
            // The engine's own box: a status picture beside the text, buttons whose ids are their answers.
            box.EngineBox = GetDlgItem(dialog, kEngineBoxPicture) != nullptr;
            // Captions of the visible buttons are recorded in the order OK, Cancel, Yes, No.
            for (int answer : {IDOK, IDCANCEL, IDYES, IDNO})
                if (HWND button = GetDlgItem(dialog, answer); button && IsWindowVisible(button))
                    box.Buttons.push_back(WindowText(button));
            result.Boxes.push_back(box);
            answered.push_back(dialog);
            // Without an answerer the answer is OK. A missing button falls back to OK, then to
            // Yes, and if none exists the box stays up unanswered.
            int button = answerer ? answerer(box) : IDOK;
            HWND control = GetDlgItem(dialog, button);
            if (!control) control = GetDlgItem(dialog, IDOK);
            if (!control) control = GetDlgItem(dialog, IDYES);
            if (control) PostMessageW(control, BM_CLICK, 0, 0);
        }
        // The driver runs every round after the boxes are handled, even when none appeared.
        if (driver) driver(pi.dwProcessId);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The exit code is read first; children are ended afterwards unless leaveChildren is set.
    if (!leaveChildren) EndChildrenOf(pi.dwProcessId);
    CloseHandle(pi.hProcess);
    result.ExitCode = code;
    return result;
}

ToolResult RunTool(const std::wstring& arguments) {
    std::wstring engine = EngineUnderTest();
    // The tool is expected in the same folder as the engine.
    std::wstring tool = engine.substr(0, engine.rfind(L'\\')) + L"\\definition_tool.exe";
    const NullStdHandles standard;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ToolResult result;
    if (!CreatePipe(&read, &write, &inherit, 0)) return result;
    // Only the write end goes to the child; the parent closes its own copy right after the start,
    // so the child and its descendants hold the only writers.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    standard.GiveTo(si);
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    std::wstring commandLine = L"\"" + tool + L"\" " + arguments;
    // Handle inheritance lets both the pipe and the null device reach the child, which runs
    // without a window.
    BOOL started = CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                  nullptr, &si, &pi);
    CloseHandle(write);
    if (started) {
        // Read only what is there, so that a tool that never ends (or a program it left holding the pipe)
        // cannot keep the test past its time-out.
        constexpr DWORD kTimeoutMs = 30000;
        const DWORD start = GetTickCount();
        char buffer[4096];
        for (bool ended = false;;) {
            DWORD available = 0, got = 0;
            // Reads only as many bytes as PeekNamedPipe reports, so the read never blocks.
            while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
                   ReadFile(read, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) &&
                   got > 0)
                result.Output.append(buffer, got);
            // After the exit is seen, the loop drains once more so output written just before the
            // exit is kept.
            if (ended) break;
            ended = WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0;
            if (!ended && GetTickCount() - start > kTimeoutMs) {
                TerminateProcess(pi.hProcess, 0xDEAD);
                WaitForSingleObject(pi.hProcess, 5000);
                ended = true;
            }
        }
        // The initial value remains if GetExitCodeProcess fails.
        DWORD exitCode = 0xFFFFFFFF;
        GetExitCodeProcess(pi.hProcess, &exitCode);
        result.ExitCode = exitCode;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read);
    return result;
}

}  // namespace e2e
