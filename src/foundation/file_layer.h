// The engine's one file layer: numbered open files with their text encodings, long paths, the existence
// tests, folder operations and the copy used to install files. Failures come back as Result.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/result.h"
#include "platform/files.h"

namespace foundation {

// One line of a step log, given without the time stamp (the layer's callers add it).
using StepLogger = std::function<void(const std::wstring& text)>;

// What CanWriteToFolder proves by trying it: making a folder in the folder, writing a file there, or both.
// FolderAndFileExceptRoot tries only the folder in a drive's root.
enum class WriteProbe { FolderAndFile = 0, FolderOnly = 1, FileOnly = 2, FolderAndFileExceptRoot = 3 };

class FileLayer {
public:
    explicit FileLayer(platform::Files& files) : files_(&files) {}
    ~FileLayer() { CloseFile(-1); }
    FileLayer(const FileLayer&) = delete;
    FileLayer& operator=(const FileLayer&) = delete;

    void UseFiles(platform::Files& files) { files_ = &files; }
    platform::Files& Files() { return *files_; }

    // Long-path switches; start-up turns both on.
    bool LongPathsOn = false;
    bool PlainFormForCallersThatAsk = false;
    // The run's default encoding for opening (the definition's encoding once it is known).
    int DefaultCodePage = codepage::System;
    // Bytes copied with verification in this run (the installed size the system's program list shows).
    std::int64_t VerifiedCopyBytes = 0;
    // Files the install must never delete (compared case-insensitively).
    std::vector<std::wstring> ProtectedFiles;

    std::wstring LongPathForm(const std::wstring& path, bool wantPlain = false, size_t limit = 260) const;

    int FreeFileNumber() const;
    Result OpenForOutput(const std::wstring& path, int number, int codePage = codepage::Default, bool writeMark = true);
    Result OpenForAppend(const std::wstring& path, int number, int codePage = codepage::Default, bool writeMark = true);
    Result OpenForInput(const std::wstring& path, int number, int& detectedCodePage,
                        int wantedCodePage = codepage::Default, bool* markFound = nullptr);
    Result OpenForBinaryOutput(const std::wstring& path, int number);
    Result OpenForBinaryInput(const std::wstring& path, int number);
    Result WriteLine(int number, const std::wstring& text, int codePage = codepage::Default, bool addLineEnd = true);
    bool ReadLine(int number, std::wstring& text, int codePage = codepage::Default);
    Result ReadAllBytes(int number, std::string& bytes);
    Result WriteBytes(int number, std::string_view bytes);
    Result Flush(int number);
    // Output buffering for a file that takes many short lines: WriteLine then keeps them in memory until
    // WritePending, a full buffer, Flush, another kind of write, the end of buffering or CloseFile hands them to
    // the system (the system's own cache, not the disk: a process that ends abruptly loses none of them).
    void BufferOutput(int number, bool on);
    Result WritePending(int number);
    void CloseFile(int number);  // -1 closes every open number
    bool IsOpen(int number) const { return open_.count(number) != 0; }
    int EncodingOf(int number) const;

    Result GetContents(const std::wstring& path, std::wstring& text, int wantedCodePage = codepage::Default);

    bool FileExists(const std::wstring& path);
    bool FolderExists(const std::wstring& path);
    std::int64_t GetAttr(const std::wstring& path);  // -1 when missing
    Result SetAttr(const std::wstring& path, std::uint32_t attributes);
    std::int64_t FileLength(const std::wstring& path);  // -1 when missing

    Result UniRemoveFile(const std::wstring& pathOrPattern);
    Result UniCreateFolder(const std::wstring& path);
    Result UniRemoveEmptyFolder(const std::wstring& path);
    Result RemoveFolderTree(const std::wstring& path, bool withSubfolders = true);
    bool CanWriteToFolder(const std::wstring& folder, WriteProbe probe);
    Result NameU(const std::wstring& from, const std::wstring& to);
    Result FileCopyU(const std::wstring& from, const std::wstring& to, bool failIfExists);
    // The copy that installs files. attributes < 0 leaves them; moveThreshold 0 never moves.
    Result BestFileCopy(const std::wstring& from, const std::wstring& to, bool verify, bool clearAttributes,
                        std::int64_t attributes, std::int64_t moveThreshold, const StepLogger& log);
    // What BestFileCopy does after a system copy (without a move) that succeeded, for a file another thread
    // copied: the verification, the attributes and their line.
    Result FinishCopiedFile(const std::wstring& from, const std::wstring& to, bool verify, bool clearAttributes,
                            std::int64_t attributes, const StepLogger& log);

    // Entries of a folder matching a pattern ("*" for all), names only.
    Result ListFolder(const std::wstring& folder, const std::wstring& pattern,
                      std::vector<platform::FoundEntry>& entries);

private:
    struct OpenFile {
        platform::FileHandle Handle = nullptr;
        std::int64_t LengthAtOpen = 0;
        int CodePage = codepage::System;
        std::string Content;  // files open for input are read whole
        size_t Position = 0;
        bool Input = false;
        bool Buffered = false;
        std::string Pending;  // lines written while buffered, not yet handed to the system
    };

    Result Drain(OpenFile& file);

    Result OpenOutput(const std::wstring& path, int number, int codePage, bool writeMark, bool append,
                      const wchar_t* source);
    Result ReadWhole(const std::wstring& path, int number, const wchar_t* source);
    bool ManualCopy(const std::wstring& from, const std::wstring& to);

    platform::Files* files_;
    std::map<int, OpenFile> open_;
};

// A numbered file for the length of one scope: takes the first free number and closes the file open under it
// when the scope ends (or at Close). Number() is 0 when no number was free.
class NumberedFile {
public:
    explicit NumberedFile(FileLayer& files) : files_(files), number_(files.FreeFileNumber()) {}
    ~NumberedFile() { Close(); }
    NumberedFile(const NumberedFile&) = delete;
    NumberedFile& operator=(const NumberedFile&) = delete;

    int Number() const { return number_; }
    void Close() {
        if (number_ != 0) files_.CloseFile(number_);
        number_ = 0;
    }

private:
    FileLayer& files_;
    int number_;
};

}  // namespace foundation
