// definition_tool: scrambles and unscrambles setup definitions and builds a definition into a copy of the
// engine as its built-in definition. A console program for product authors.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "definition/scramble.h"

namespace {

// Exit codes of scramble, unscramble and embed. check returns its own kCheck codes, and a help
// request returns kExitSuccess.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Where the engine looks for its built-in definition.
constexpr WORD kDefinitionResourceType = 10;
// Used both to find the languages already present and to write the new resource.
constexpr WORD kDefinitionResourceId = 17;

// Usage prints this text followed by the check usage and kExitCodes.
constexpr const wchar_t* kUsage =
    L"Setup definition tool\r\n"
    L"\r\n"
    L"Usage:\r\n"
    L"  definition_tool scramble <plain definition> <output file>\r\n"
    L"      Writes the scrambled form of a plain definition (a text file with or without byte-order mark).\r\n"
    L"  definition_tool unscramble <scrambled definition> <output file>\r\n"
    L"      Writes the plain text file that a scrambled definition holds.\r\n"
    L"  definition_tool embed <definition> <engine file> [/scramble]\r\n"
    L"      Makes the definition the built-in definition of the engine file (resource type 10, id 17),\r\n"
    L"      replacing any built-in definition it had. Run it on a copy of Setup.exe. The definition is\r\n"
    L"      stored as given; with /scramble a plain definition is scrambled first.\r\n";
constexpr const wchar_t* kExitCodes =
    L"\r\n"
    L"Exit codes of scramble, unscramble and embed: 0 done, 1 failed (the reason is printed), 2 wrong command\r\n"
    L"line.\r\n";

// A console handle gets UTF-16 through WriteConsoleW. If GetConsoleMode fails, the output is
// redirected and gets UTF-8 through WriteFile. With no usable handle nothing is printed, and write
// results are ignored.
void Print(DWORD stream, const std::wstring& text) {
    HANDLE out = GetStdHandle(stream);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // Redirected: UTF-8 for whatever reads the pipe or file.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Example output: "system error 5: " followed by the system's text, with trailing CR, LF and
// spaces trimmed. If the system has no text, only "system error 5" is returned. The buffer
// FormatMessageW allocates is released with LocalFree.
std::wstring SystemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return L"system error " + std::to_wstring(error) + (text.empty() ? L"" : L": " + text);
}

// Writes to standard error and returns kExitFailure, so callers can return Fail(...) directly.
int Fail(const std::wstring& text) {
    Print(STD_ERROR_HANDLE, L"Error: " + text + L"\r\n");
    return kExitFailure;
}

// Owns one HANDLE and closes it on destruction. Both nullptr and INVALID_HANDLE_VALUE count as no
// handle. Copying is deleted so the handle is closed only once.
class Handle {
public:
    explicit Handle(HANDLE value) : value_(value) {}
    ~Handle() {
        if (value_ != INVALID_HANDLE_VALUE && value_ != nullptr) CloseHandle(value_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return value_; }
    bool Valid() const { return value_ != INVALID_HANDLE_VALUE && value_ != nullptr; }

private:
    HANDLE value_;
};

// Files over 0x7FFFFFFF bytes are refused with ERROR_FILE_TOO_LARGE, which keeps each request
// within the DWORD ReadFile takes. Reading loops until the buffer is full or a read returns 0
// bytes, and bytes is cut to what arrived. error is set only when false is returned.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, DWORD& error) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) {
        error = GetLastError();
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF) {
        error = size.QuadPart > 0x7FFFFFFF ? ERROR_FILE_TOO_LARGE : GetLastError();
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &read, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (read == 0) break;
        got += read;
    }
    bytes.resize(got);
    return true;
}

// CREATE_ALWAYS creates the file or truncates an existing one, and no sharing is allowed while it
// is open. Empty bytes give an empty file without calling WriteFile.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, DWORD& error) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        error = GetLastError();
        return false;
    }
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
        error = GetLastError();
        return false;
    }
    return true;
}

// On failure, prints the reason and stores kExitFailure in exitCode for the caller to return.
bool ReadInput(const std::wstring& path, std::string& bytes, int& exitCode) {
    DWORD error = 0;
    if (ReadWholeFile(path, bytes, error)) return true;
    exitCode = Fail(L"cannot read \"" + path + L"\" (" + SystemMessage(error) + L").");
    return false;
}

int WriteOutput(const std::wstring& path, const std::string& bytes) {
    DWORD error = 0;
    if (!WriteWholeFile(path, bytes, error))
        return Fail(L"cannot write \"" + path + L"\" (" + SystemMessage(error) + L").");
    return kExitSuccess;
}

// Refuses empty input and input that already carries the scramble marker.
int Scramble(const std::wstring& input, const std::wstring& output) {
    std::string bytes;
    int exitCode = kExitFailure;
    if (!ReadInput(input, bytes, exitCode)) return exitCode;
    if (bytes.empty()) return Fail(L"\"" + input + L"\" is empty.");
    if (definition::IsScrambled(bytes)) return Fail(L"\"" + input + L"\" is already scrambled.");
    return WriteOutput(output, definition::ScrambleDefinition(bytes));
}

// Strips the scramble marker, then applies ApplyScrambleConstant in place to the rest and writes
// the result.
int Unscramble(const std::wstring& input, const std::wstring& output) {
    std::string bytes;
    int exitCode = kExitFailure;
    if (!ReadInput(input, bytes, exitCode)) return exitCode;
    if (!definition::IsScrambled(bytes)) return Fail(L"\"" + input + L"\" is not a scrambled definition.");
    bytes.erase(0, definition::kScrambleMarker.size());
    definition::ApplyScrambleConstant(bytes);
    return WriteOutput(output, bytes);
}

// An executable image: the "MZ" header pointing at a "PE\0\0" signature inside the file.
bool IsPortableExecutable(const std::string& bytes) {
    // The file needs at least 0x40 bytes so the offset at 0x3C is in range and size() - 4 cannot
    // wrap.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    std::uint32_t offset = 0;
    for (int i = 0; i < 4; ++i)
        offset |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[0x3C + i])) << (8 * i);
    return offset <= bytes.size() - 4 && bytes.compare(offset, 4, std::string("PE\0\0", 4)) == 0;
}

// Callback for EnumResourceLanguagesW: param carries the vector to fill, and returning TRUE
// continues the enumeration.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

// Languages in which the engine file already carries a built-in definition.
std::vector<WORD> ExistingDefinitionLanguages(const std::wstring& target) {
    std::vector<WORD> languages;
    HMODULE module = LoadLibraryExW(target.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return languages;
    EnumResourceLanguagesW(module, MAKEINTRESOURCEW(kDefinitionResourceType), MAKEINTRESOURCEW(kDefinitionResourceId),
                           CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(module);
    return languages;
}

// The target is read only to confirm it is a PE image, then its bytes are dropped. Every existing
// language copy of the definition resource is deleted (a null, zero-size update), and one
// language-neutral copy is written. If any update fails, EndUpdateResourceW(update, TRUE) discards
// all changes.
int Embed(const std::wstring& input, const std::wstring& target, bool scramble) {
    std::string definition;
    int exitCode = kExitFailure;
    if (!ReadInput(input, definition, exitCode)) return exitCode;
    if (definition.empty()) return Fail(L"\"" + input + L"\" is empty.");
    if (scramble) {
        if (definition::IsScrambled(definition)) return Fail(L"\"" + input + L"\" is already scrambled.");
        definition = definition::ScrambleDefinition(definition);
    }
    std::string image;
    if (!ReadInput(target, image, exitCode)) return exitCode;
    if (!IsPortableExecutable(image)) return Fail(L"\"" + target + L"\" is not a Windows program (no PE header).");
    image.clear();

    // The existing languages are read before BeginUpdateResourceW opens the file for changes.
    std::vector<WORD> old = ExistingDefinitionLanguages(target);
    HANDLE update = BeginUpdateResourceW(target.c_str(), FALSE);
    if (!update)
        return Fail(L"cannot open \"" + target + L"\" for resource changes (" + SystemMessage(GetLastError()) + L").");
    bool ok = true;
    for (WORD language : old)
        ok = ok && UpdateResourceW(update, MAKEINTRESOURCEW(kDefinitionResourceType),
                                   MAKEINTRESOURCEW(kDefinitionResourceId), language, nullptr, 0);
    ok = ok && UpdateResourceW(update, MAKEINTRESOURCEW(kDefinitionResourceType),
                               MAKEINTRESOURCEW(kDefinitionResourceId), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                               definition.data(), static_cast<DWORD>(definition.size()));
    // The error is captured before EndUpdateResourceW runs and can change the last error.
    DWORD error = ok ? 0 : GetLastError();
    if (!ok) {
        EndUpdateResourceW(update, TRUE);
        return Fail(L"cannot store the definition in \"" + target + L"\" (" + SystemMessage(error) + L").");
    }
    if (!EndUpdateResourceW(update, FALSE))
        return Fail(L"cannot write \"" + target + L"\" (" + SystemMessage(GetLastError()) + L").");
    Print(STD_OUTPUT_HANDLE, L"Built \"" + input + L"\" into \"" + target + L"\" (" +
                                 std::to_wstring(definition.size()) + L" bytes" + (scramble ? L", scrambled" : L"") +
                                 L").\r\n");
    return kExitSuccess;
}

// An ordinal comparison that ignores case, so "CHECK" and "check" both match.
bool SameText(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// When help was asked for, the usage goes to standard output with exit 0; otherwise it goes to
// standard error with kExitUsage.
int Usage(bool asked) {
    Print(asked ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, std::wstring(kUsage) + tool::kCheckUsage + kExitCodes);
    return asked ? kExitSuccess : kExitUsage;
}

}  // namespace

// Commands are chosen by name and argument count. check needs at least one more argument;
// scramble, unscramble and embed need exactly two; embed also takes a fourth argument only when it
// is "/scramble". Anything else prints the usage and returns kExitUsage.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() == 1 && (SameText(args[0], L"/?") || SameText(args[0], L"-h") || SameText(args[0], L"--help") ||
                             SameText(args[0], L"help")))
        return Usage(true);
    if (args.size() >= 2 && SameText(args[0], L"check"))
        return tool::CheckDefinition(std::vector<std::wstring>(args.begin() + 1, args.end()),
                                     [](const std::wstring& text) { Print(STD_OUTPUT_HANDLE, text); });
    if (args.size() == 3 && SameText(args[0], L"scramble")) return Scramble(args[1], args[2]);
    if (args.size() == 3 && SameText(args[0], L"unscramble")) return Unscramble(args[1], args[2]);
    if (args.size() == 3 && SameText(args[0], L"embed")) return Embed(args[1], args[2], false);
    if (args.size() == 4 && SameText(args[0], L"embed") && SameText(args[3], L"/scramble"))
        return Embed(args[1], args[2], true);
    return Usage(false);
}
