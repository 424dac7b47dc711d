// Files group: every file-system call the engine makes. The Win32 implementation is used under Wine in
// tests too; a test derives from it to make one call fail at a chosen point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

using FileHandle = void*;  // a system file handle; nullptr when none

enum class FileAccess { Read, Write, ReadWrite };
enum class FileCreate { CreateAlways, CreateNew, OpenExisting, OpenAlways };

// File attribute bits as the system defines them.
namespace attr {
inline constexpr std::uint32_t ReadOnly = 0x1;
inline constexpr std::uint32_t Hidden = 0x2;
inline constexpr std::uint32_t System = 0x4;
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Archive = 0x20;
inline constexpr std::uint32_t Normal = 0x80;
inline constexpr std::uint32_t ReparsePoint = 0x400;  // a junction or symbolic link
inline constexpr std::uint32_t Invalid = 0xFFFFFFFFu;
}  // namespace attr

struct FoundEntry {
    std::wstring Name;  // name only, no folder
    std::uint32_t Attributes = 0;
    std::uint64_t Size = 0;
};

// Move flags as the system defines them.
namespace move {
inline constexpr std::uint32_t ReplaceExisting = 0x1;
inline constexpr std::uint32_t CopyAllowed = 0x2;
inline constexpr std::uint32_t DelayUntilReboot = 0x4;  // with an empty target: delete at the next restart
inline constexpr std::uint32_t WriteThrough = 0x8;
}  // namespace move

class Files {
public:
    virtual ~Files() = default;

    // Opens with read and write sharing for others. Returns nullptr and sets error on failure.
    virtual FileHandle Open(const std::wstring& path, FileAccess access, FileCreate create, Status& error);
    virtual Status Read(FileHandle file, void* buffer, std::uint32_t size, std::uint32_t& read);
    virtual Status Write(FileHandle file, const void* data, std::uint32_t size);
    virtual Status SeekToEnd(FileHandle file);
    virtual Status Flush(FileHandle file);
    virtual void Close(FileHandle file);
    virtual std::int64_t Size(FileHandle file);

    virtual std::uint32_t GetAttributes(const std::wstring& path, Status& error);
    // The size of a file from its directory entry, without opening it: true with the size, or with -1 for a
    // folder; false when the entry cannot be read (then the caller asks another way).
    virtual bool EntrySize(const std::wstring& path, std::int64_t& size);
    virtual Status SetAttributes(const std::wstring& path, std::uint32_t attributes);
    virtual Status Delete(const std::wstring& path);
    virtual Status CreateFolder(const std::wstring& path);
    virtual Status RemoveFolder(const std::wstring& path);
    virtual Status Copy(const std::wstring& from, const std::wstring& to, bool failIfExists);
    virtual Status Move(const std::wstring& from, const std::wstring& to, std::uint32_t flags);
    // The shell's file operation (a move without confirmation or progress).
    virtual Status ShellMove(const std::wstring& from, const std::wstring& to);
    // Every entry matching the pattern ("." and ".." left out). NotFound gives an empty list and kOk.
    virtual Status Find(const std::wstring& pattern, std::vector<FoundEntry>& entries);

    virtual std::wstring TempPath();
    // The short (8.3) form of an existing path; the path itself when the system gives none.
    virtual std::wstring ShortPath(const std::wstring& path);
    // The system's own folders, as the system reports them (no shell involved); empty when it cannot say.
    // The 32-bit system folder exists on 64-bit Windows only.
    virtual std::wstring WindowsFolderPath();
    virtual std::wstring SystemFolderPath();
    virtual std::wstring SystemWow64FolderPath();
    virtual std::wstring ModuleFileName();
    // The size and the free bytes of the drive that holds the root ("C:"); false when they cannot be read.
    virtual bool DriveSpace(const std::wstring& root, std::uint64_t& totalBytes, std::uint64_t& freeBytes);
    virtual std::wstring CurrentFolder();
    virtual Status SetCurrentFolder(const std::wstring& path);
};

// The real file system, shared by every run that does not swap it.
Files& RealFiles();

}  // namespace platform
