/*
 * Exercises ReplaceInOneStep, which fills a work file through the caller's WriteWork callback and
 * then renames it over the target. The first test checks five cases. A failed write or a failed
 * rename must leave the old bytes and their hidden and read-only marks as they were.
 * AttributesWhenLost must apply when no old file existed. In every case the work file must be gone
 * afterwards. FailingMove supplies the failing rename by reporting a sharing violation. The second
 * test reads a UTF-16 LE file with a byte-order mark into lines and its code page, and checks that
 * a missing file fails with no lines.
 */
#include "foundation/file_replacement.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>

#include "foundation/file_layer.h"
#include "test_support.h"

using namespace foundation;
using testing_support::PathExists;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

// Every rename fails as when another program holds the file; everything else is the real file system.
struct FailingMove : platform::Files {
    // Ignores both paths and the flags word, so every move through this layer fails the same way;
    // the rename case then expects this exact code in result.SystemError.
    platform::Status Move(const std::wstring&, const std::wstring&, std::uint32_t) override {
        return ERROR_SHARING_VIOLATION;
    }
};

}  // namespace

TEST(FileReplacement, ReplacesInOneStepOrLeavesTheOldFileAsItWas) {
    // Marking the existing target read-only means the successful first case also shows the
    // replacement gets past that mark and puts it back on the new file.
    constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    struct Case {
        const char* Name;
        bool TargetExists;
        bool WriteFails;
        bool RenameFails;
        // Passed as AttributesWhenLost; only the cases without an existing target set it, so the
        // other rows leave it empty.
        std::optional<std::uint32_t> WhenLost;
        bool Replaced;
        DWORD Marks;  // the target's attributes afterwards, within kMarks
    } cases[] = {
        {"replaced, marks kept", true, false, false, std::nullopt, true, kMarks},
        {"a failed write leaves the old file", true, true, false, std::nullopt, false, kMarks},
        {"a failed rename leaves the old file", true, false, true, std::nullopt, false, kMarks},
        {"no marks to keep: those given", false, false, false, FILE_ATTRIBUTE_HIDDEN, true, FILE_ATTRIBUTE_HIDDEN},
        {"no marks to keep, none given", false, false, false, std::nullopt, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchFolder scratch;
        FailingMove failingMove;
        // The static_cast gives both arms of the conditional the same reference type; every case
        // except the rename failure runs on RealFiles().
        platform::Files& system = c.RenameFails ? static_cast<platform::Files&>(failingMove) : platform::RealFiles();
        FileLayer files{system};
        const std::wstring target = scratch / L"data.dat";
        const std::wstring work = scratch / L"data.new";
        if (c.TargetExists) {
            WriteFileBytes(target, "old text");
            SetFileAttributesW(target.c_str(), kMarks);
        }
        // The callback writes the new bytes even when it reports failure, so the write-failure
        // case shows that a fully written work file is still discarded rather than renamed.
        auto writeNew = [&](const std::wstring& path) {
            WriteFileBytes(path, "new text");
            return c.WriteFails ? Result::Failed(ErrorKind::WriteFailed, L"test", L"did not read back") : Result::Ok();
        };
        const Result result = ReplaceInOneStep(files, {.Target = target,
                                                       .Work = work,
                                                       .WriteWork = writeNew,
                                                       .Source = L"test",
                                                       .RenameFailedText = L"Replacing failed",
                                                       .AttributesWhenLost = c.WhenLost});
        EXPECT_EQ(static_cast<bool>(result), c.Replaced);
        if (c.RenameFails) {
            EXPECT_EQ(result.SystemError, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
        }
        if (c.WriteFails) {
            EXPECT_EQ(result.Description, L"did not read back");
        }
        EXPECT_EQ(ReadFileBytes(target), c.Replaced ? "new text" : "old text");
        // Only the kMarks bits are compared. Worked through the fourth case: there is no old file
        // and WhenLost is hidden, so the result is FILE_ATTRIBUTE_HIDDEN alone, without read-only.
        EXPECT_EQ(GetFileAttributesW(target.c_str()) & kMarks, c.Marks);
        EXPECT_FALSE(PathExists(work));
        // Resets the attributes at the end of each case, before scratch goes out of scope, so no
        // read-only target is left behind.
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(FileReplacement, ReadsATextFilesLinesAndItsEncoding) {
    ScratchFolder scratch;
    FileLayer files{platform::RealFiles()};
    const std::wstring path = scratch / L"lines.txt";
    // FF FE is the UTF-16 LE mark; the twelve bytes after it are a, CR, LF, b, CR, LF at two bytes
    // each. The explicit lengths are needed because the literals contain NULs.
    WriteFileBytes(path, std::string("\xFF\xFE", 2) + std::string("a\0\r\0\n\0b\0\r\0\n\0", 12));
    std::vector<std::wstring> lines;
    int encoding = 0;
    // The final CR LF adds no empty third line.
    ASSERT_TRUE(ReadTextLines(files, path, lines, encoding, L"test"));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(encoding, codepage::Utf16Le);

    std::vector<std::wstring> none;
    // A missing file makes the call fail and leaves the vector empty.
    EXPECT_FALSE(ReadTextLines(files, scratch / L"missing.txt", none, encoding, L"test"));
    EXPECT_TRUE(none.empty());
}
