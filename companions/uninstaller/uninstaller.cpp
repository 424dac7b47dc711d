// The product's uninstaller as the engine installs it, for now a stand-in: it keeps the engine's command-line
// contract and the "KWBUNINSTALL" mutex the engine waits on, reads which product its uninstall definition
// is for, and says plainly that it removes nothing yet.
//
// Command line: <uninstaller> <uninstall definition path> [/AUTO] [/NS] [/NR]. The path is not quoted in
// the system's list of installed programs, so it runs up to the switches at the end.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

constexpr wchar_t kMutexName[] = L"KWBUNINSTALL";
constexpr wchar_t kCaption[] = L"Uninstall";
constexpr wchar_t kStandIn[] =
    L"This uninstaller is a stand-in: it does not uninstall programs yet, so nothing was removed.";
constexpr DWORD kDefinitionSizeLimit = 64 * 1024 * 1024;

struct Arguments {
    std::wstring DefinitionPath;
    bool Auto = false;  // unattended: show nothing
    // Set when the engine removes an old version during an upgrade; the stand-in has nothing to leave out.
    bool NsSwitch = false;
    bool NrSwitch = false;
};

// Holds a kernel handle until the program ends.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trim(std::wstring_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::wstring(text.substr(first, last - first));
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Where the program's own name ends in its command line: after a quoted name, else after the first ".exe"
// that a blank or the end follows (an unquoted name may hold blanks), else at the first blank.
size_t ProgramNameEnd(std::wstring_view commandLine) {
    if (!commandLine.empty() && commandLine.front() == L'"') {
        size_t close = commandLine.find(L'"', 1);
        return close == std::wstring_view::npos ? commandLine.size() : close + 1;
    }
    for (size_t at = 0; at + 4 <= commandLine.size(); ++at) {
        if (!EqualsNoCase(commandLine.substr(at, 4), L".exe")) continue;
        if (at + 4 == commandLine.size() || IsBlank(commandLine[at + 4])) return at + 4;
    }
    size_t blank = commandLine.find_first_of(L" \t");
    return blank == std::wstring_view::npos ? commandLine.size() : blank;
}

Arguments ReadArguments(std::wstring_view commandLine) {
    Arguments arguments;
    std::wstring text = Trim(commandLine.substr(ProgramNameEnd(commandLine)));
    // Switches come last, in any order; what stands before them is the path.
    for (bool found = true; found;) {
        found = false;
        for (auto [name, flag] : {std::pair{L"/AUTO", &arguments.Auto}, std::pair{L"/NS", &arguments.NsSwitch},
                                  std::pair{L"/NR", &arguments.NrSwitch}}) {
            std::wstring_view switchName(name);
            if (text.size() < switchName.size()) continue;
            size_t at = text.size() - switchName.size();
            if (!EqualsNoCase(std::wstring_view(text).substr(at), switchName)) continue;
            if (at > 0 && !IsBlank(text[at - 1])) continue;
            *flag = true;
            text = Trim(std::wstring_view(text).substr(0, at));
            found = true;
        }
    }
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    arguments.DefinitionPath = text;
    return arguments;
}

std::wstring Decode(const std::string& bytes, UINT codePage, DWORD flags) {
    if (bytes.empty()) return {};
    int length = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

// The engine writes the definition with a byte-order mark (UTF-16 or UTF-8); text without one is taken as
// UTF-8 when it is valid UTF-8, else in the system's code page.
std::wstring DecodeDefinition(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return text;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) << 8 |
                                           static_cast<unsigned char>(bytes[3 + 2 * i]));
        return text;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Decode(bytes.substr(3), CP_UTF8, 0);
    std::wstring utf8 = Decode(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
    return utf8.empty() ? Decode(bytes, CP_ACP, 0) : utf8;
}

bool ReadDefinition(const std::wstring& path, std::wstring& text) {
    if (path.empty()) return false;
    OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kDefinitionSizeLimit) return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return false;
    bytes.resize(read);
    text = DecodeDefinition(bytes);
    return true;
}

// "NAME VERSION" from the definition's program information, or just the name without a version.
std::wstring ProductLine(const std::wstring& definition) {
    std::wstring name;
    std::wstring version;
    bool inside = false;
    size_t start = 0;
    while (start < definition.size()) {
        size_t end = definition.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = definition.size();
        std::wstring line = Trim(std::wstring_view(definition).substr(start, end - start));
        start = end + 1;
        if (EqualsNoCase(line, L"<PROGRAMINFO>")) inside = true;
        if (EqualsNoCase(line, L"</PROGRAMINFO>")) break;
        if (!inside) continue;
        std::wstring_view view(line);
        if (view.size() >= 5 && EqualsNoCase(view.substr(0, 5), L"NAME:")) name = Trim(view.substr(5));
        if (view.size() >= 8 && EqualsNoCase(view.substr(0, 8), L"VERSION:")) version = Trim(view.substr(8));
    }
    if (name.empty()) return {};
    return version.empty() ? name : name + L" " + version;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The engine waits while this mutex exists: it must stand for as long as the uninstaller runs.
    OwnedHandle running(CreateMutexW(nullptr, TRUE, kMutexName));

    const Arguments arguments = ReadArguments(GetCommandLineW());
    if (arguments.Auto) return 0;

    std::wstring definition;
    std::wstring message;
    if (arguments.DefinitionPath.empty())
        message = L"No uninstall information file was named on the command line.\r\n\r\n";
    else if (!ReadDefinition(arguments.DefinitionPath, definition))
        message = L"The uninstall information file could not be read:\r\n" + arguments.DefinitionPath + L"\r\n\r\n";
    else if (std::wstring product = ProductLine(definition); !product.empty())
        message = product + L"\r\n\r\n";
    message += kStandIn;
    MessageBoxW(nullptr, message.c_str(), kCaption, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return 0;
}
