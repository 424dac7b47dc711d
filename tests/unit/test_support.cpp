/*
 * Helpers behind the tests' file work. ScratchFolder makes a folder that is unique per process and
 * per instance, starts it empty and removes it with everything in it. Other helpers read and write
 * whole files as bytes, turn text into UTF-16 LE bytes and turn such bytes back into CR LF lines.
 * Two wrappers turn the exceptions that end a run or abort a step into exit codes. The removal,
 * read, write and existence helpers put "\\\\?\\" before each path so long paths are accepted.
 * TestSetup points a Setup's temporary, distribution and local folders into its own scratch
 * folder.
 */
#include "test_support.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>

#include "run/end_setup.h"

namespace testing_support {

namespace {

// Works depth first. Each entry's attributes are reset to normal so a read-only file can still be
// deleted, subfolders are emptied by recursion, and then the folder itself is removed. For a path
// that does not exist, only the final RemoveDirectoryW runs, and it fails without effect.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((L"\\\\?\\" + path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Following "." or ".." would recurse into the folder itself or into its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            SetFileAttributesW((L"\\\\?\\" + full).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW((L"\\\\?\\" + full).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW((L"\\\\?\\" + path).c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
    // The process id plus this counter gives each ScratchFolder its own path, for example
    // "unit-4120-0" and then "unit-4120-1". Tests in one process and runs in parallel processes do
    // not collide.
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // Clears any folder left under the same name by an earlier process that had the same id.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // A file that is missing or cannot be opened reads as no bytes.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT in a void function returns from it on failure, and the test is marked failed.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool PathExists(const std::wstring& path) {
    return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TestSetup::TestSetup() {
    auto& run = Setup.Run;
    // The folders exist before the run's paths are pointed into them.
    CreateDirectoryW((Scratch / L"temp").c_str(), nullptr);
    CreateDirectoryW((Scratch / L"dist").c_str(), nullptr);
    CreateDirectoryW((Scratch / L"local").c_str(), nullptr);
    run.TempFolder = Scratch / L"temp";
    run.DistributionFolder = Scratch / L"dist";
    run.LocalAppDataFolder = Scratch / L"local";
    Setup.Files.LongPathsOn = true;
}

// Only run::SetupEnded is caught. A body that returns normally records a failure and gives
// 0xFFFFFFFF, and any other exception passes through.
std::uint32_t ExitCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const run::SetupEnded& ended) {
        return ended.ExitCode;
    }
    ADD_FAILURE() << "the run did not end";
    return 0xFFFFFFFFu;
}

std::uint32_t AbortCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const run::StepAborted& aborted) {
        return aborted.ExitCode;
    }
    ADD_FAILURE() << "the step did not abort";
    return 0xFFFFFFFFu;
}

}  // namespace testing_support

namespace testing_support {
void MakeFolder(const std::wstring& path) { CreateDirectoryW(path.c_str(), nullptr); }

// Writes the low byte, then the high byte, of each 16-bit unit: L"A" becomes 0x41 0x00.
std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::string Utf16FileBytes(const std::vector<std::wstring>& lines) {
    // FF FE is the UTF-16 LE byte-order mark.
    std::string bytes = "\xFF\xFE";
    for (const auto& line : lines) bytes += Utf16Bytes(line + L"\r\n");
    return bytes;
}

// Skips the first two bytes as the mark without checking them. A trailing odd byte is dropped, and
// text after the last CR LF is not returned.
std::vector<std::wstring> Utf16Lines(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
}  // namespace testing_support
