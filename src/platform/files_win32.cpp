#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/handle_traits_win32.h"

namespace platform {

namespace {

DWORD ToAccess(FileAccess access) {
    switch (access) {
        case FileAccess::Read: return GENERIC_READ;
        case FileAccess::Write: return GENERIC_WRITE;
        case FileAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
    }
    return GENERIC_READ;
}

DWORD ToDisposition(FileCreate create) {
    switch (create) {
        case FileCreate::CreateAlways: return CREATE_ALWAYS;
        case FileCreate::CreateNew: return CREATE_NEW;
        case FileCreate::OpenExisting: return OPEN_EXISTING;
        case FileCreate::OpenAlways: return OPEN_ALWAYS;
    }
    return OPEN_EXISTING;
}

Status StatusOf(BOOL ok) { return ok ? kOk : GetLastError(); }

}  // namespace

FileHandle Files::Open(const std::wstring& path, FileAccess access, FileCreate create, Status& error) {
    HANDLE h = CreateFileW(path.c_str(), ToAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           ToDisposition(create), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    error = kOk;
    return h;
}

Status Files::Read(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, size, &got, nullptr);
    read = got;
    return StatusOf(ok);
}

Status Files::Write(FileHandle file, const void* data, std::uint32_t size) {
    DWORD written = 0;
    if (!WriteFile(file, data, size, &written, nullptr)) return GetLastError();
    return written == size ? kOk : static_cast<Status>(ERROR_WRITE_FAULT);
}

Status Files::SeekToEnd(FileHandle file) {
    LARGE_INTEGER zero{};
    return StatusOf(SetFilePointerEx(file, zero, nullptr, FILE_END));
}

Status Files::Flush(FileHandle file) { return StatusOf(FlushFileBuffers(file)); }

void Files::Close(FileHandle file) {
    if (file) CloseHandle(file);
}

std::int64_t Files::Size(FileHandle file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return -1;
    return size.QuadPart;
}

std::uint32_t Files::GetAttributes(const std::wstring& path, Status& error) {
    DWORD a = GetFileAttributesW(path.c_str());
    error = a == INVALID_FILE_ATTRIBUTES ? GetLastError() : kOk;
    return a;
}

bool Files::EntrySize(const std::wstring& path, std::int64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
               ? -1
               : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

Status Files::SetAttributes(const std::wstring& path, std::uint32_t attributes) {
    return StatusOf(SetFileAttributesW(path.c_str(), attributes));
}

Status Files::Delete(const std::wstring& path) { return StatusOf(::DeleteFileW(path.c_str())); }

Status Files::CreateFolder(const std::wstring& path) { return StatusOf(CreateDirectoryW(path.c_str(), nullptr)); }

Status Files::RemoveFolder(const std::wstring& path) { return StatusOf(RemoveDirectoryW(path.c_str())); }

namespace {

// Files up to this size are copied by the engine's own loop; larger ones by the system's copy, which on
// Windows brings its own large-transfer path (and on Wine costs little more than the loop for big files).
constexpr std::uint64_t kOwnCopyLimit = 8ull << 20;
constexpr DWORD kCopyChunk = 1u << 20;
// The attributes a new file can be created with; read-only is set once the data is in.
constexpr DWORD kCreatableAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

using UniqueFile = UniqueHandle<InvalidValueHandleTraits>;

enum class OwnCopy { Done, NotTaken };

// A copy to a target that does not exist yet, done with fewer system calls than the system's copy makes
// (no look for an existing target, one read and one write for most files): the data, the last-write time and
// the attributes, as CopyFileW gives them. Anything it does not handle, or any failure (after removing the
// part it wrote), is left to CopyFileW, so that every error and every existing target meets the system's
// own copy exactly as before.
OwnCopy CopyToNewFile(const std::wstring& from, const std::wstring& to) {
    UniqueFile in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return OwnCopy::NotTaken;
    // The basic and standard information only: the whole file information also asks for the volume's serial
    // number, which on Wine is a call to another process for every file.
    FILE_BASIC_INFO info{};
    LARGE_INTEGER length{};
    if (!GetFileInformationByHandleEx(in.Get(), FileBasicInfo, &info, sizeof info) || !GetFileSizeEx(in.Get(), &length))
        return OwnCopy::NotTaken;
    const DWORD attributes = info.FileAttributes;
    const std::uint64_t size = static_cast<std::uint64_t>(length.QuadPart);
    if (size > kOwnCopyLimit || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return OwnCopy::NotTaken;
    UniqueFile out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               (attributes & kCreatableAttributes) | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out) return OwnCopy::NotTaken;
    bool ok = true;
    // Each copying thread keeps its buffer: a fresh one for every file costs page faults and zero-filling
    // that come close to the copy itself for files of a few hundred kilobytes.
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) char[kCopyChunk]);
    if (!buffer) {
        out.Reset();
        DeleteFileW(to.c_str());
        return OwnCopy::NotTaken;
    }
    for (std::uint64_t left = size; ok && left > 0;) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(left, kCopyChunk));
        ok = ReadFile(in.Get(), buffer.get(), want, &got, nullptr) && got == want;
        DWORD put = 0;
        ok = ok && WriteFile(out.Get(), buffer.get(), got, &put, nullptr) && put == got;
        left -= got;
    }
    FILETIME written{static_cast<DWORD>(info.LastWriteTime.QuadPart),
                     static_cast<DWORD>(static_cast<std::uint64_t>(info.LastWriteTime.QuadPart) >> 32)};
    ok = ok && SetFileTime(out.Get(), nullptr, nullptr, &written);
    out.Reset();
    if (ok && (attributes & FILE_ATTRIBUTE_READONLY))
        ok = SetFileAttributesW(to.c_str(), attributes & (kCreatableAttributes | FILE_ATTRIBUTE_READONLY));
    if (ok) return OwnCopy::Done;
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(to.c_str());
    return OwnCopy::NotTaken;
}

}  // namespace

Status Files::Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) {
    if (CopyToNewFile(from, to) == OwnCopy::Done) return kOk;
    return StatusOf(::CopyFileW(from.c_str(), to.c_str(), failIfExists));
}

Status Files::Move(const std::wstring& from, const std::wstring& to, std::uint32_t flags) {
    // No target means the file goes (at the next restart, with the delay flag).
    return StatusOf(::MoveFileExW(from.c_str(), to.empty() ? nullptr : to.c_str(), flags));
}

Status Files::ShellMove(const std::wstring& from, const std::wstring& to) {
    // The shell wants double-NUL-terminated lists.
    std::wstring source = from + L'\0';
    std::wstring target = to + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_MOVE;
    op.pFrom = source.c_str();
    op.pTo = target.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_SILENT;
    int rc = SHFileOperationW(&op);
    if (rc != 0) return static_cast<Status>(rc);
    return op.fAnyOperationsAborted ? static_cast<Status>(ERROR_CANCELLED) : kOk;
}

Status Files::Find(const std::wstring& pattern, std::vector<FoundEntry>& entries) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(pattern.c_str(), &data));
    if (!find) {
        DWORD e = GetLastError();
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) ? kOk : e;
    }
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({std::move(name), data.dwFileAttributes,
                           (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
    } while (FindNextFileW(find.Get(), &data));
    return kOk;
}

namespace {

// Asks a folder query with a first buffer and once more with the length it reported; empty on failure.
template <typename Query>
std::wstring AskFolder(Query query, DWORD first) {
    std::wstring buffer(first, L'\0');
    DWORD n = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n >= buffer.size()) {
        buffer.assign(n + 1, L'\0');
        n = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return buffer;
}

}  // namespace

std::wstring Files::ShortPath(const std::wstring& path) {
    std::wstring shortPath(520, L'\0');
    DWORD n = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n == 0 || n >= shortPath.size()) return path;
    shortPath.resize(n);
    return shortPath;
}

std::wstring Files::TempPath() {
    return AskFolder([](wchar_t* b, DWORD size) { return GetTempPathW(size, b); }, 1024);
}

std::wstring Files::WindowsFolderPath() {
    return AskFolder([](wchar_t* b, DWORD size) { return GetWindowsDirectoryW(b, size); }, MAX_PATH + 1);
}

std::wstring Files::SystemFolderPath() {
    return AskFolder([](wchar_t* b, DWORD size) { return GetSystemDirectoryW(b, size); }, MAX_PATH + 1);
}

std::wstring Files::SystemWow64FolderPath() {
    // Resolved at run time: Windows 2000 has no such call.
    using Fn = UINT(WINAPI*)(LPWSTR, UINT);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW")));
    if (!fn) return {};
    return AskFolder([fn](wchar_t* b, DWORD size) { return static_cast<DWORD>(fn(b, size)); }, 520);
}

std::wstring Files::ModuleFileName() {
    std::wstring buffer(4096, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n < buffer.size() ? n : 0);
    return buffer;
}

bool Files::DriveSpace(const std::wstring& root, std::uint64_t& totalBytes, std::uint64_t& freeBytes) {
    ULARGE_INTEGER available{}, total{}, free{};
    const std::wstring path = root.size() == 2 && root[1] == L':' ? root + L"\\" : root;
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) return false;
    totalBytes = total.QuadPart;
    freeBytes = free.QuadPart;
    return true;
}

std::wstring Files::CurrentFolder() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buffer(n, L'\0');
    n = GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(n);
    return buffer;
}

Status Files::SetCurrentFolder(const std::wstring& path) { return StatusOf(::SetCurrentDirectoryW(path.c_str())); }

Files& RealFiles() {
    static Files files;
    return files;
}

}  // namespace platform
