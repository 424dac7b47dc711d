// The platform's file copy (its own loop for new targets, the system's copy for the rest) against CopyFileW
// itself: the same bytes, last-write time and attributes, and the same error for every fault.
#include <windows.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The query's result is not checked; the time is read only from files the test has just made.
FILETIME LastWrite(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Attributes go back to normal first, since DeleteFileW refuses a read-only file and some cases
// make files read-only.
void ClearAndRemove(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// Each byte depends on its position, so a chunk written at the wrong offset or twice differs from
// a fresh Pattern of the same size.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return bytes;
}

// The sizes cover an empty file, a small one, three mebibytes plus 17 bytes to end on a partial
// chunk, and one above the own loop's limit. Each case gets its own numbered file names, so one
// case's files never meet the next.
TEST(FileCopy, NewTargetsGetTheBytesTimeAndAttributesOfTheSource) {
    ScratchFolder scratch;
    struct Case {
        const char* what;
        std::size_t size;
        DWORD attributes;  // set on the source before the copy
    } cases[] = {
        {"empty file", 0, 0},
        {"small file", 5000, 0},
        {"a file of several chunks", (3u << 20) + 17, 0},
        {"a file above the own loop's limit (the system's copy)", (9u << 20) + 3, 0},
        {"read-only source", 700, FILE_ATTRIBUTE_READONLY},
        {"hidden source", 700, FILE_ATTRIBUTE_HIDDEN},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring source = scratch / (L"source" + std::to_wstring(n) + L".bin");
        const std::wstring ours = scratch / (L"ours" + std::to_wstring(n) + L".bin");
        const std::wstring system = scratch / (L"system" + std::to_wstring(n++) + L".bin");
        WriteFileBytes(source, Pattern(c.size));
        FILETIME old{};
        old.dwHighDateTime = 0x01D00000;  // a time in the past, so a copy that keeps "now" shows
        // The handle is opened only for attribute writes, to set the last-write time; the creation
        // and access times passed as null stay as they are.
        HANDLE file = CreateFileW(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFileTime(file, nullptr, nullptr, &old);
        CloseHandle(file);
        if (c.attributes) SetFileAttributesW(source.c_str(), c.attributes);

        ASSERT_EQ(platform::RealFiles().Copy(source, ours, false), platform::kOk);
        ASSERT_TRUE(CopyFileW(source.c_str(), system.c_str(), FALSE));
        EXPECT_EQ(ReadFileBytes(ours), Pattern(c.size));
        const FILETIME copied = LastWrite(ours), original = LastWrite(source);
        EXPECT_EQ(CompareFileTime(&copied, &original), 0);
        // Attributes are compared with CopyFileW's copy, not with the source, so whatever the
        // system sets on a new copy is the reference.
        EXPECT_EQ(Attributes(ours), Attributes(system));
        // Clearing the attributes first lets the read-only and hidden sources be deleted as well.
        for (const auto& path : {source, ours, system}) ClearAndRemove(path);
    }
}

// Both copies run on each case, and the platform status is compared with GetLastError directly. A
// success must therefore be 0 on both sides, and each failure the same error number.
TEST(FileCopy, ExistingTargetsAndFaultsMeetTheSystemsCopy) {
    ScratchFolder scratch;
    const std::wstring source = scratch / L"source.txt";
    WriteFileBytes(source, "new content");
    struct Case {
        const char* what;
        std::wstring from;
        std::string existing;  // the target's content before the copy; empty: no target
        DWORD targetAttributes;
        bool lockSource;
        bool folderMissing;
    } cases[] = {
        {"an existing target is replaced", source, "old", 0, false, false},
        {"a read-only target is refused", source, "old", FILE_ATTRIBUTE_READONLY, false, false},
        {"a missing source", scratch / L"absent.txt", "", 0, false, false},
        {"a source locked by another program", source, "", 0, true, false},
        {"a target folder that does not exist", source, "", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the missing-folder case, both targets point into a folder that is never created.
        const std::wstring folder = c.folderMissing ? scratch / L"missing" : scratch.Path();
        const std::wstring ours = folder + L"\\ours.txt";
        const std::wstring system = folder + L"\\system.txt";
        for (const auto& target : {ours, system}) {
            if (c.existing.empty()) continue;
            WriteFileBytes(target, c.existing);
            if (c.targetAttributes) SetFileAttributesW(target.c_str(), c.targetAttributes);
        }
        // Share mode 0 keeps every other open out, so both copies find the source locked; the
        // handle is closed only after both have run.
        HANDLE lock = c.lockSource ? CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                 OPEN_EXISTING, 0, nullptr)
                                   : INVALID_HANDLE_VALUE;
        const platform::Status status = platform::RealFiles().Copy(c.from, ours, false);
        const DWORD systemStatus = CopyFileW(c.from.c_str(), system.c_str(), FALSE) ? 0 : GetLastError();
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        EXPECT_EQ(status, systemStatus);
        // Either both copies leave a target or neither does.
        EXPECT_EQ(GetFileAttributesW(ours.c_str()) != INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW(system.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (status == platform::kOk) {
            EXPECT_EQ(ReadFileBytes(ours), "new content");
        }
        // With an earlier target the contents must match: the new text after a replace, the old
        // text after a refused read-only target.
        if (!c.existing.empty()) {
            EXPECT_EQ(ReadFileBytes(ours), ReadFileBytes(system));
        }
        for (const auto& target : {ours, system}) ClearAndRemove(target);
    }
}

}  // namespace
