/*
 * Checks the numbered-file layer over platform::Files: opening for output, append and input with a
 * code page, line and raw writes with optional buffering, encoding detection, long-path forms,
 * existence and write probes, protected deletion, moves and BestFileCopy. Each test gets a fresh
 * scratch folder and a layer over the real file system with long paths on. The copy tests swap in
 * fake Files implementations through UseFiles and switch back to the real ones afterwards. Files
 * are addressed by small numbers, FreeFileNumber hands out the lowest unused one, and
 * CloseFile(-1) closes them all.
 */
#include "foundation/file_layer.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

using namespace foundation;
using testing_support::ReadFileBytes;
using testing_support::ScratchFolder;
using testing_support::WriteFileBytes;

namespace {

struct FileLayerTest : ::testing::Test {
    ScratchFolder scratch;
    // The tests that need faults replace the real file system through UseFiles.
    FileLayer files{platform::RealFiles()};
    FileLayerTest() { files.LongPathsOn = true; }
};

// Every code page the layer writes, looped over by the round-trip test.
const int kEncodings[] = {codepage::Utf16Le, codepage::Utf16Be, codepage::Utf32Le,
                          codepage::Utf32Be, codepage::Utf8,    codepage::System};

}  // namespace

// Each code page writes its mark, then "A" and CR LF in its own unit size and byte order; the
// system code page writes no mark.
TEST_F(FileLayerTest, EveryEncodingWritesItsMarkAndLineEnds) {
    struct Case {
        int codePage;
        std::string expected;
    } cases[] = {
        {codepage::Utf16Le, std::string("\xFF\xFE"
                                        "A\0\r\0\n\0",
                                        8)},
        {codepage::Utf16Be, std::string("\xFE\xFF\0A\0\r\0\n", 8)},
        {codepage::Utf32Le, std::string("\xFF\xFE\0\0"
                                        "A\0\0\0\r\0\0\0\n\0\0\0",
                                        16)},
        {codepage::Utf32Be, std::string("\0\0\xFE\xFF\0\0\0A\0\0\0\r\0\0\0\n", 16)},
        {codepage::Utf8, std::string("\xEF\xBB\xBF"
                                     "A\r\n")},
        {codepage::System, std::string("A\r\n")},
    };
    for (const auto& c : cases) {
        std::wstring path = scratch / (L"mark" + std::to_wstring(c.codePage) + L".txt");
        ASSERT_TRUE(files.OpenForOutput(path, 1, c.codePage, true));
        ASSERT_TRUE(files.WriteLine(1, L"A"));
        files.CloseFile(1);
        EXPECT_EQ(ReadFileBytes(path), c.expected) << c.codePage;
    }
}

TEST_F(FileLayerTest, TextReadsBackIdenticallyInEveryEncoding) {
    // The lines include an empty one, accented letters, CJK and a surrogate pair.
    const std::vector<std::wstring> lines = {L"NAME:Example", L"", L"Gr\x00FC\x00DF\x0065 \x4E2D\x6587 \xD83D\xDE00",
                                             L"last line"};
    for (int cp : kEncodings) {
        std::wstring path = scratch / (L"round" + std::to_wstring(cp) + L".txt");
        ASSERT_TRUE(files.OpenForOutput(path, 2, cp, true));
        // The system code page is given "plain", which it can always hold, and its file has no
        // mark to be found on reading.
        for (const auto& line : lines) ASSERT_TRUE(files.WriteLine(2, cp == codepage::System ? L"plain" : line));
        files.CloseFile(2);

        int detected = -1;
        bool mark = false;
        ASSERT_TRUE(files.OpenForInput(path, 3, detected, codepage::Default, &mark));
        EXPECT_EQ(detected, cp);
        EXPECT_EQ(mark, cp != codepage::System);
        // UTF-32 files are detected but not read line by line. GetContents returns their whole
        // text with CR LF after every line, the last one too.
        if (cp == codepage::Utf32Le || cp == codepage::Utf32Be) {
            std::wstring line;
            EXPECT_FALSE(files.ReadLine(3, line));  // not read line by line
            files.CloseFile(3);
            std::wstring whole;
            ASSERT_TRUE(files.GetContents(path, whole));
            EXPECT_EQ(whole, lines[0] + L"\r\n\r\n" + lines[2] + L"\r\n" + lines[3] + L"\r\n");
            continue;
        }
        std::vector<std::wstring> read;
        std::wstring line;
        while (files.ReadLine(3, line)) read.push_back(line);
        files.CloseFile(3);
        if (cp == codepage::System)
            EXPECT_EQ(read, std::vector<std::wstring>(4, L"plain"));
        else
            EXPECT_EQ(read, lines) << cp;
    }
}

// Without a mark, the places of the zero bytes decide. One zero after each byte reads as UTF-16
// LE, three zeros after reads as UTF-32 LE. Valid UTF-8 sequences give UTF-8, while a lone high
// byte, plain ASCII or no bytes at all fall to the system code page.
TEST_F(FileLayerTest, GuessesEncodingWithoutMark) {
    struct Case {
        std::string bytes;
        int expected;
    } cases[] = {
        {std::string("N\0A\0M\0E\0 \0x\0", 12), codepage::Utf16Le},
        {std::string("\0N\0A\0M\0E\0 \0x", 12), codepage::Utf16Be},
        {std::string("N\0\0\0 \0\0\0", 8), codepage::Utf32Le},
        {std::string("\0\0\0N\0\0\0 ", 8), codepage::Utf32Be},
        {"caf\xC3\xA9 ok\r\n", codepage::Utf8},
        {"caf\xE9 ok\r\n", codepage::System},  // a lone high byte is not UTF-8
        {"plain ascii\r\n", codepage::System},
        {"", codepage::System},
    };
    for (const auto& c : cases) EXPECT_EQ(GuessEncoding(c.bytes), c.expected);
}

TEST_F(FileLayerTest, UndecodableFileIsAnErrorNotACrash) {
    std::wstring path = scratch / L"odd.txt";
    WriteFileBytes(path, std::string("\xFF\xFE\x41", 3));  // UTF-16 mark and an odd byte count
    std::wstring text;
    Result r = files.GetContents(path, text);
    // Undecodable text gives a failing Result of kind Other whose Source names the function; a
    // missing file gives NotFound instead.
    EXPECT_FALSE(r);
    EXPECT_EQ(r.Kind, ErrorKind::Other);
    EXPECT_EQ(r.Source, L"GetContents function");

    Result missing = files.GetContents(scratch / L"missing.txt", text);
    EXPECT_EQ(missing.Kind, ErrorKind::NotFound);
}

TEST_F(FileLayerTest, LongPathsWorkForEveryOperation) {
    std::wstring folder = scratch.Path();
    // Segments are added until the path passes 300 characters, beyond the classic 260-character
    // limit, and each folder is created as it is added.
    while (folder.size() < 300) {
        folder += L"\\long-folder-name-segment";
        ASSERT_TRUE(files.UniCreateFolder(folder));
    }
    std::wstring file = folder + L"\\data.txt";
    ASSERT_GT(file.size(), 300u);
    EXPECT_EQ(files.LongPathForm(file).rfind(L"\\\\?\\", 0), 0u);
    ASSERT_TRUE(files.OpenForOutput(file, 1, codepage::Utf16Le, true));
    ASSERT_TRUE(files.WriteLine(1, L"long"));
    files.CloseFile(1);
    EXPECT_TRUE(files.FileExists(file));
    // 2 + 8 + 4 bytes: the UTF-16 mark, four characters of two bytes each, and CR LF as two
    // characters.
    EXPECT_EQ(files.FileLength(file), 2 + 8 + 4);

    std::wstring copy = folder + L"\\copy.txt";
    ASSERT_TRUE(files.BestFileCopy(file, copy, true, false, -1, 0, {}));
    std::vector<platform::FoundEntry> entries;
    ASSERT_TRUE(files.ListFolder(folder, L"*", entries));
    // Only the file and its copy are listed; the folder holds nothing else.
    EXPECT_EQ(entries.size(), 2u);

    ASSERT_TRUE(files.UniRemoveFile(folder + L"\\*.txt"));
    EXPECT_FALSE(files.FileExists(file));
    EXPECT_FALSE(files.FileExists(copy));
    // Removing the first segment takes the whole nested chain with it.
    ASSERT_TRUE(files.RemoveFolderTree(scratch / L"long-folder-name-segment"));
    EXPECT_FALSE(files.FolderExists(scratch / L"long-folder-name-segment"));
}

TEST_F(FileLayerTest, ExistenceTests) {
    std::wstring file = scratch / L"held.txt";
    WriteFileBytes(file, "x");
    // Held open exclusively by someone else: it still exists.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(files.FileExists(file));
    CloseHandle(held);

    EXPECT_FALSE(files.FolderExists(file));  // a file is no folder
    EXPECT_TRUE(files.FolderExists(scratch.Path()));
    EXPECT_TRUE(files.FolderExists(scratch.Path() + L"\\"));
    // A wildcard name counts as existing when any file matches it.
    EXPECT_TRUE(files.FileExists(scratch / L"*.txt"));
    EXPECT_FALSE(files.FileExists(scratch / L"*.dat"));
    EXPECT_EQ(files.GetAttr(scratch / L"none"), -1);
    EXPECT_EQ(files.FileLength(scratch / L"none"), -1);
}

TEST_F(FileLayerTest, CanWriteToFolderProvesItAndLeavesNothing) {
    for (foundation::WriteProbe probe :
         {foundation::WriteProbe::FolderAndFile, foundation::WriteProbe::FolderOnly, foundation::WriteProbe::FileOnly,
          foundation::WriteProbe::FolderAndFileExceptRoot}) {
        // After each probe, neither of the two names checked below is left in the folder.
        EXPECT_TRUE(files.CanWriteToFolder(scratch.Path(), probe)) << static_cast<int>(probe);
        EXPECT_FALSE(files.FileExists(scratch / L"1928283Test"));
        EXPECT_FALSE(files.FileExists(scratch / L"kdjkfjpop76.dat"));
    }
    std::wstring missing = scratch / L"not-yet";
    EXPECT_TRUE(files.CanWriteToFolder(missing, foundation::WriteProbe::FolderAndFileExceptRoot));
    EXPECT_FALSE(files.FolderExists(missing));  // created for the test and removed again
}

TEST_F(FileLayerTest, AppendKeepsTheFilesOwnEncoding) {
    std::wstring path = scratch / L"append.txt";
    ASSERT_TRUE(files.OpenForOutput(path, 1, codepage::Utf16Be, true));
    ASSERT_TRUE(files.WriteLine(1, L"one"));
    files.CloseFile(1);
    ASSERT_TRUE(files.OpenForAppend(path, 1, codepage::Utf8, true));
    EXPECT_EQ(files.EncodingOf(1), codepage::Utf16Be);
    ASSERT_TRUE(files.WriteLine(1, L"two"));
    files.CloseFile(1);
    EXPECT_EQ(ReadFileBytes(path), std::string("\xFE\xFF\0o\0n\0e\0\r\0\n\0t\0w\0o\0\r\0\n", 22));
}

TEST_F(FileLayerTest, ProtectedFilesAreNeverDeleted) {
    std::wstring keep = scratch / L"keep.dll";
    WriteFileBytes(keep, "k");
    // An unrelated entry comes first, so the match cannot rest on the first item alone.
    files.ProtectedFiles.push_back(testing_support::ScratchFolder{}.Path() + L"\\other.dll");
    files.ProtectedFiles.push_back(keep);
    EXPECT_FALSE(files.UniRemoveFile(keep));
    EXPECT_TRUE(files.FileExists(keep));
}

TEST_F(FileLayerTest, NameUMovesAndRenames) {
    std::wstring from = scratch / L"from.txt";
    std::wstring to = scratch / L"to.txt";
    WriteFileBytes(from, "moved");
    ASSERT_TRUE(files.NameU(from, to));
    EXPECT_FALSE(files.FileExists(from));
    EXPECT_EQ(ReadFileBytes(to), "moved");
    Result missing = files.NameU(scratch / L"missing", scratch / L"x");
    EXPECT_FALSE(missing);
    // The failure's description names the system call that failed.
    EXPECT_NE(missing.Description.find(L"MoveFileExW"), std::wstring::npos);
}

namespace {

// The system copy fails; everything else is the real file system.
struct FailingCopy : platform::Files {
    platform::Status Copy(const std::wstring&, const std::wstring&, bool) override { return 5; }
};

// Writes to one target path fail, as on a full or broken disk.
struct FailingWrites : platform::Files {
    platform::Status Copy(const std::wstring&, const std::wstring&, bool) override { return 5; }
    platform::Status Write(platform::FileHandle, const void*, std::uint32_t) override { return 112; }
};

// The system copy "succeeds" but leaves an empty file.
struct ShortCopy : platform::Files {
    // Opening with CreateAlways creates or empties the target, which is closed at once. The open's
    // status is returned, so the copy reports success with no bytes written.
    platform::Status Copy(const std::wstring&, const std::wstring& to, bool) override {
        platform::Status error = 0;
        if (platform::FileHandle out = Open(to, platform::FileAccess::Write, platform::FileCreate::CreateAlways, error))
            Close(out);
        return error;
    }
};

}  // namespace

TEST_F(FileLayerTest, BestFileCopyTellsAFailedVerificationFromAFailedCopy) {
    std::wstring from = scratch / L"src.bin";
    std::wstring to = scratch / L"dst.bin";
    WriteFileBytes(from, "content");
    ShortCopy shortCopy;
    files.UseFiles(shortCopy);
    // The same empty target is a SizeMismatch when verification is asked for, and a success when
    // it is not.
    Result verified = files.BestFileCopy(from, to, true, false, -1, 0, {});
    Result unverified = files.BestFileCopy(from, to, false, false, -1, 0, {});
    FailingWrites failing;
    files.UseFiles(failing);
    // Writes that fail give a failure of another kind, so a caller can tell a failed copy from a
    // short one.
    Result failed = files.BestFileCopy(from, scratch / L"other.bin", true, false, -1, 0, {});
    files.UseFiles(platform::RealFiles());
    EXPECT_EQ(verified.Kind, ErrorKind::SizeMismatch);
    EXPECT_TRUE(unverified);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.Kind, ErrorKind::SizeMismatch);
}

// The system copy fails, so the layer copies the 300000 bytes itself and logs that. It then sets
// the requested hidden attribute and logs the value set.
TEST_F(FileLayerTest, BestFileCopyFallsBackToManualCopyAndLogs) {
    FailingCopy failing;
    files.UseFiles(failing);
    std::wstring from = scratch / L"src.bin";
    std::wstring to = scratch / L"dst.bin";
    WriteFileBytes(from, std::string(300000, 'z'));
    std::vector<std::wstring> log;
    ASSERT_TRUE(files.BestFileCopy(from, to, true, false, platform::attr::Hidden, 0,
                                   [&](const std::wstring& line) { log.push_back(line); }));
    EXPECT_EQ(ReadFileBytes(to), std::string(300000, 'z'));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Warning: File failed to be copied with API.",
                                              L"File attributes set on " + to + L" is 2"}));
    EXPECT_EQ(files.GetAttr(to) & platform::attr::Hidden, platform::attr::Hidden);
    files.UseFiles(platform::RealFiles());
}

// With writes failing, the untouched old target must not be taken for a finished copy.
TEST_F(FileLayerTest, BestFileCopyReportsFailureWhenOnlyAnOldTargetRemains) {
    FailingWrites failing;
    std::wstring from = scratch / L"src.bin";
    std::wstring to = scratch / L"dst.bin";
    WriteFileBytes(from, "new");
    WriteFileBytes(to, "old");
    files.UseFiles(failing);
    std::vector<std::wstring> log;
    Result r = files.BestFileCopy(from, to, true, false, -1, 0, [&](const std::wstring& line) { log.push_back(line); });
    files.UseFiles(platform::RealFiles());
    EXPECT_FALSE(r);
    // The last log line warns that the copy may have failed.
    EXPECT_EQ(log.back(), L"Warning: File possibly was failed to be copied.");
}

TEST_F(FileLayerTest, BestFileCopyMovesLargeFilesWhenAllowed) {
    std::wstring from = scratch / L"big.bin";
    std::wstring to = scratch / L"moved.bin";
    WriteFileBytes(from, std::string(2 * 1048576 + 1, 'b'));
    std::vector<std::wstring> log;
    // The limit 2 * 1048576 is one byte below the file's size, so a move is made. The source is
    // gone, the target has every byte, and the log has exactly one line.
    ASSERT_TRUE(files.BestFileCopy(from, to, true, false, -1, 2 * 1048576,
                                   [&](const std::wstring& line) { log.push_back(line); }));
    EXPECT_FALSE(files.FileExists(from));
    EXPECT_EQ(files.FileLength(to), 2 * 1048576 + 1);
    EXPECT_EQ(log, std::vector<std::wstring>{L"File is > 2MB; Move performed instead and it succeeded."});
}

// FreeFileNumber starts at 1. Opening a number already in use fails, and CloseFile(-1) frees every
// number so 1 is free again.
TEST_F(FileLayerTest, FileNumbers) {
    EXPECT_EQ(files.FreeFileNumber(), 1);
    ASSERT_TRUE(files.OpenForOutput(scratch / L"a.txt", 1));
    EXPECT_EQ(files.FreeFileNumber(), 2);
    EXPECT_FALSE(files.OpenForOutput(scratch / L"b.txt", 1));  // number in use
    files.CloseFile(-1);
    EXPECT_EQ(files.FreeFileNumber(), 1);
}

// NumberedFile takes the next free number when it is built: 2 while 1 is held, then 3 inside it.
// At its end it closes its number if that number is open. Close() ends it early and sets Number to
// 0.
TEST_F(FileLayerTest, ANumberedFileScopeHoldsItsNumberUntilItEnds) {
    const std::wstring path = scratch / L"scoped.txt";
    ASSERT_TRUE(files.OpenForOutput(scratch / L"held.txt", 1, codepage::System, false));
    {
        NumberedFile outer(files);
        EXPECT_EQ(outer.Number(), 2);
        ASSERT_TRUE(files.OpenForOutput(path, outer.Number(), codepage::System, false));
        ASSERT_TRUE(files.WriteLine(outer.Number(), L"A"));
        {
            NumberedFile inner(files);
            EXPECT_EQ(inner.Number(), 3);
        }
        EXPECT_TRUE(files.IsOpen(outer.Number()));
    }
    // The scope's end closed its file; the file it did not open stays open.
    EXPECT_EQ(ReadFileBytes(path), "A\r\n");
    EXPECT_FALSE(files.IsOpen(2));
    EXPECT_TRUE(files.IsOpen(1));

    NumberedFile early(files);
    ASSERT_EQ(early.Number(), 2);
    ASSERT_TRUE(files.OpenForOutput(path, early.Number(), codepage::System, false));
    early.Close();
    EXPECT_EQ(early.Number(), 0);
    EXPECT_FALSE(files.IsOpen(2));
    files.CloseFile(1);
}

namespace {

// Reads a file that is still open for writing (the layer shares it for reading).
std::string BytesNow(const std::wstring& path) {
    // Both share flags are needed to open the file beside the layer's own handle. One read of up
    // to 1 MiB covers every size this test writes, at most 9 + 80 * 1002 bytes.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

}  // namespace

// Buffered lines reach the file at each mark, once the buffer is full, before any other kind of write, at the
// end of buffering and when the file closes; nothing is lost or reordered on any of these ways.
TEST_F(FileLayerTest, BufferedLinesReachTheFileAtEveryWayOut) {
    // Each case opens a UTF-8 file without a mark (last argument false), buffers two lines and
    // sees nothing on disk. It then calls one hand-over and expects both lines in order.
    const std::wstring path = scratch / L"buffered.txt";
    struct Case {
        const char* what;
        std::function<void(FileLayer&, int)> handOver;
    } cases[] = {
        {"a mark", [](FileLayer& f, int n) { EXPECT_TRUE(f.WritePending(n)); }},
        {"the end of buffering", [](FileLayer& f, int n) { f.BufferOutput(n, false); }},
        {"a flush", [](FileLayer& f, int n) { EXPECT_TRUE(f.Flush(n)); }},
        {"closing the file", [](FileLayer& f, int n) { f.CloseFile(n); }},
        {"closing every file", [](FileLayer& f, int) { f.CloseFile(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(files.OpenForOutput(path, 1, codepage::Utf8, false));
        files.BufferOutput(1, true);
        ASSERT_TRUE(files.WriteLine(1, L"first"));
        ASSERT_TRUE(files.WriteLine(1, L"second"));
        EXPECT_EQ(BytesNow(path), "");
        c.handOver(files, 1);
        EXPECT_EQ(BytesNow(path), "first\r\nsecond\r\n");
        files.CloseFile(1);
    }

    // Raw bytes written while lines are held come after them; a full buffer goes out without a mark.
    ASSERT_TRUE(files.OpenForOutput(path, 1, codepage::Utf8, false));
    files.BufferOutput(1, true);
    ASSERT_TRUE(files.WriteLine(1, L"line"));
    // WriteBytes sends the held line out first, so "raw" follows "line\r\n".
    ASSERT_TRUE(files.WriteBytes(1, "raw"));
    EXPECT_EQ(BytesNow(path), "line\r\nraw");
    const std::wstring longLine(1000, L'x');
    // 80 lines of 1000 characters, about 80 KB, fill the buffer, so at least 64 KiB reach the file
    // with no mark. The final size is 9 bytes ("line\r\n" and "raw") plus 1002 for each long line
    // with its CR LF.
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(files.WriteLine(1, longLine));
    EXPECT_GE(BytesNow(path).size(), 64u * 1024);
    files.CloseFile(1);
    EXPECT_EQ(BytesNow(path).size(), 9 + 80 * 1002u);
}
