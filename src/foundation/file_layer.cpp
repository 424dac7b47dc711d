/*
 * Keeps numbered files in open_, keyed by a number from 1 to 255, and sends file operations to
 * files_, passing each path through LongPathForm first. Input files are read whole into Content
 * and served from Position by ReadLine, ReadAllBytes or GetContents. Output files write through
 * their handle; when buffered, they gather lines in Pending until Drain passes them on, which
 * happens at kOutputBufferBytes or on WritePending, Flush, WriteBytes or CloseFile. The existence,
 * length, attribute, delete, folder, move and copy helpers work on paths; GetContents and
 * CanWriteToFolder borrow a free number through NumberedFile.
 */
#include "foundation/file_layer.h"

#include "foundation/text.h"
#include "platform/status.h"

namespace foundation {

namespace {

// ReadWhole reads a longer file only up to this many bytes.
constexpr std::int64_t kMaxInputBytes = 100'000'000;
// FreeFileNumber returns 0 once every number up to this one is taken.
constexpr int kMaxFileNumber = 255;
// A buffered file hands its lines to the system once they reach this size, whatever the caller marks.
constexpr size_t kOutputBufferBytes = 64 * 1024;

// These errors mean the entry is there but cannot be touched, so FileExists and FolderExists count
// them as present.
bool IsLockedError(platform::Status e) {
    return e == platform::error::AccessDenied || e == platform::error::SharingViolation ||
           e == platform::error::LockViolation;
}

std::wstring Number(std::uint32_t n) { return std::to_wstring(n); }

// Characters a search treats as wildcards (beyond the long-path prefix's own "?").
bool HasPatternCharacters(std::wstring_view path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) path.remove_prefix(4);
    // A path holding any of these still goes to a search in FileExists after the attribute query
    // reports it missing.
    return path.find_first_of(L"*?<>\"") != std::wstring_view::npos;
}

}  // namespace

// With LongPathsOn off, any prefix is stripped, so "\\?\UNC\srv\x" becomes "\\srv\x". With it on,
// a path that is already prefixed or shorter than limit stays as it is, unless the caller asks for
// the plain form and PlainFormForCallersThatAsk is set. A longer UNC path "\\srv\s\f" becomes
// "\\?\UNC\srv\s\f", and any other long path gets "\\?\" with its forward slashes turned into
// backslashes.
std::wstring FileLayer::LongPathForm(const std::wstring& path, bool wantPlain, size_t limit) const {
    auto strip = [](const std::wstring& p) {
        if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + p.substr(8);
        if (p.rfind(L"\\\\?\\", 0) == 0) return p.substr(4);
        return p;
    };
    if (!LongPathsOn) return strip(path);
    bool prefixed = path.rfind(L"\\\\?\\", 0) == 0;
    if (wantPlain && PlainFormForCallersThatAsk) return strip(path);
    if (prefixed || path.size() < limit) return path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    // The prefixed form takes no relative parts and no forward slashes.
    std::wstring full = path;
    for (auto& c : full)
        if (c == L'/') c = L'\\';
    return L"\\\\?\\" + full;
}

// Lowest free number from 1 up; 0 when all are open.
int FileLayer::FreeFileNumber() const {
    for (int n = 1; n <= kMaxFileNumber; ++n)
        if (!open_.count(n)) return n;
    return 0;
}

// An unknown number gives DefaultCodePage.
int FileLayer::EncodingOf(int number) const {
    auto it = open_.find(number);
    return it == open_.end() ? DefaultCodePage : it->second.CodePage;
}

Result FileLayer::OpenOutput(const std::wstring& path, int number, int codePage, bool writeMark, bool append,
                             const wchar_t* source) {
    // A non-positive or already open number fails before anything on disk changes.
    if (number <= 0 || open_.count(number))
        return Result::Failed(ErrorKind::Other, source, std::wstring(source) + L" error: file number in use");
    std::wstring full = LongPathForm(path);
    int cp = codePage == codepage::Default ? DefaultCodePage : codePage;
    OpenFile file;
    bool existing = false;
    if (append) {
        // FileLength applies LongPathForm itself, so the plain path is passed.
        std::int64_t length = FileLength(path);
        existing = length > 0;
        if (existing) {
            // An existing file keeps its own encoding.
            int detected = 0;
            // The file is read under the caller's number, which is known to be free, and closed
            // again before the write handle takes that number at the end. If the read fails, the
            // requested code page stays.
            if (ReadWhole(path, number, source)) {
                size_t markLength = 0;
                const std::string& content = open_[number].Content;
                detected = DetectByteOrderMark(content, markLength);
                if (detected < 0) detected = GuessEncoding(content);
                CloseFile(number);
                cp = detected;
            }
        }
    } else {
        files_->Delete(full);  // errors ignored: the create below reports what matters
    }
    platform::Status error = 0;
    file.Handle = files_->Open(full, platform::FileAccess::Write,
                               append ? platform::FileCreate::OpenAlways : platform::FileCreate::CreateAlways, error);
    if (!file.Handle) return Result::FromSystem(error, source, source);
    file.CodePage = cp;
    // Size before anything is written, whatever the create mode.
    file.LengthAtOpen = files_->Size(file.Handle);
    // A failed seek closes the handle, so the number stays free.
    if (append && files_->SeekToEnd(file.Handle) != 0) {
        files_->Close(file.Handle);
        return Result::Failed(ErrorKind::WriteFailed, source, std::wstring(source) + L" seek failed");
    }
    // existing is true only when appending to a non-empty file, so a mark goes only into new,
    // truncated or empty files, and only for code pages that have one.
    if (writeMark && !existing) {
        std::string mark = ByteOrderMark(cp);
        if (!mark.empty() && files_->Write(file.Handle, mark.data(), static_cast<std::uint32_t>(mark.size())) != 0) {
            files_->Close(file.Handle);
            return Result::Failed(ErrorKind::WriteFailed, source, std::wstring(source) + L" write failed");
        }
    }
    // The file is registered only after every step has succeeded, so any failure above leaves the
    // number unused.
    open_[number] = std::move(file);
    return Result::Ok();
}

Result FileLayer::OpenForOutput(const std::wstring& path, int number, int codePage, bool writeMark) {
    return OpenOutput(path, number, codePage, writeMark, false, L"OpenForOutput");
}

Result FileLayer::OpenForAppend(const std::wstring& path, int number, int codePage, bool writeMark) {
    return OpenOutput(path, number, codePage, writeMark, true, L"OpenForAppend");
}

// Truncates like OpenForOutput, in the System code page, with no mark.
Result FileLayer::OpenForBinaryOutput(const std::wstring& path, int number) {
    return OpenOutput(path, number, codepage::System, false, false, L"OpenForBinaryOutput");
}

Result FileLayer::ReadWhole(const std::wstring& path, int number, const wchar_t* source) {
    if (number <= 0 || open_.count(number))
        return Result::Failed(ErrorKind::Other, source, std::wstring(source) + L" error: file number in use");
    platform::Status error = 0;
    platform::FileHandle h =
        files_->Open(LongPathForm(path), platform::FileAccess::Read, platform::FileCreate::OpenExisting, error);
    if (!h) return Result::FromSystem(error, source, source);
    OpenFile file;
    file.Handle = h;
    file.Input = true;
    file.LengthAtOpen = files_->Size(h);
    // An unknown (negative) size reads nothing. Reads go in chunks of at most 16 MiB (1 << 24),
    // and a zero-byte read ends early, so Content is cut to what actually arrived.
    std::int64_t want = file.LengthAtOpen < 0 ? 0 : std::min(file.LengthAtOpen, kMaxInputBytes);
    file.Content.resize(static_cast<size_t>(want));
    size_t got = 0;
    while (got < file.Content.size()) {
        std::uint32_t chunk = static_cast<std::uint32_t>(std::min<size_t>(file.Content.size() - got, 1u << 24));
        std::uint32_t read = 0;
        platform::Status rc = files_->Read(h, file.Content.data() + got, chunk, read);
        if (rc != 0) {
            files_->Close(h);
            // On a read error the handle is closed and nothing is registered.
            return Result::FromSystem(rc, source, source);
        }
        if (read == 0) break;
        got += read;
    }
    file.Content.resize(got);
    open_[number] = std::move(file);
    return Result::Ok();
}

// Errors are reported under the name "OpenForInput".
Result FileLayer::OpenForBinaryInput(const std::wstring& path, int number) {
    return ReadWhole(path, number, L"OpenForInput");
}

Result FileLayer::OpenForInput(const std::wstring& path, int number, int& detectedCodePage, int wantedCodePage,
                               bool* markFound) {
    if (Result r = ReadWhole(path, number, L"OpenForInput"); !r) return r;
    OpenFile& file = open_[number];
    size_t markLength = 0;
    int detected = -1;
    // A mark is looked for only when the default or a Unicode code page is wanted; for an 8-bit
    // page, those leading bytes stay text and Position stays 0.
    if (wantedCodePage == codepage::Default || IsUtf16(wantedCodePage) || IsUtf32(wantedCodePage) ||
        wantedCodePage == codepage::Utf8)
        detected = DetectByteOrderMark(file.Content, markLength);
    if (markFound) *markFound = detected >= 0;
    if (detected < 0) detected = GuessEncoding(file.Content);
    // Position skips the mark, so ReadLine and GetContents start after it. For example, wanting
    // Utf8 with a file that starts EF BB BF gives Position 3. detectedCodePage reports the mark or
    // the guess even when the wanted code page overrides it.
    file.Position = markLength;
    detectedCodePage = detected;
    file.CodePage = wantedCodePage == codepage::Default ? detected : wantedCodePage;
    return Result::Ok();
}

Result FileLayer::WriteLine(int number, const std::wstring& text, int codePage, bool addLineEnd) {
    auto it = open_.find(number);
    if (it == open_.end() || it->second.Input)
        return Result::Failed(ErrorKind::WriteFailed, L"WriteLine", L"WriteLine error: file not open");
    // Default means the code page chosen when the file was opened.
    int cp = codePage == codepage::Default ? it->second.CodePage : codePage;
    bool ok = true;
    std::string bytes = EncodeText(text, cp, ok);
    if (addLineEnd) bytes += LineEnd(cp);
    // Checked after the line end is added; a failed conversion writes nothing.
    if (!ok) return Result::Failed(ErrorKind::WriteFailed, L"WriteLine", L"WriteLine conversion failed");
    if (bytes.empty()) return Result::Ok();
    if (it->second.Buffered) {
        it->second.Pending += bytes;
        // A buffered line reaches the system only once Pending holds at least kOutputBufferBytes.
        return it->second.Pending.size() >= kOutputBufferBytes ? Drain(it->second) : Result::Ok();
    }
    platform::Status rc = files_->Write(it->second.Handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (rc != 0) return {ErrorKind::WriteFailed, rc, L"WriteLine", L"WriteLine error " + Number(rc)};
    return Result::Ok();
}

Result FileLayer::Drain(OpenFile& file) {
    if (file.Pending.empty()) return Result::Ok();
    std::string bytes;
    // Pending is emptied before the write, so bytes from a failed write are not kept for another
    // try.
    bytes.swap(file.Pending);
    platform::Status rc = files_->Write(file.Handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (rc != 0) return {ErrorKind::WriteFailed, rc, L"WriteLine", L"WriteLine error " + Number(rc)};
    return Result::Ok();
}

void FileLayer::BufferOutput(int number, bool on) {
    auto it = open_.find(number);
    if (it == open_.end() || it->second.Input) return;
    // Turning buffering off sends the held bytes first, and any write error is dropped; turning it
    // on writes nothing.
    if (!on) (void)Drain(it->second);
    it->second.Buffered = on;
}

Result FileLayer::WritePending(int number) {
    auto it = open_.find(number);
    if (it == open_.end() || it->second.Input) return Result::Ok();
    return Drain(it->second);
}

bool FileLayer::ReadLine(int number, std::wstring& text, int codePage) {
    auto it = open_.find(number);
    if (it == open_.end() || !it->second.Input) return false;
    OpenFile& file = it->second;
    int cp = codePage == codepage::Default ? file.CodePage : codePage;
    // Returns false at the end of the content, for unknown or output numbers, and for UTF-32.
    if (IsUtf32(cp) || file.Position >= file.Content.size()) return false;
    std::string_view rest(file.Content);
    rest.remove_prefix(file.Position);
    bool encoded = true;
    const std::string lf = EncodeText(L"\n", cp, encoded);
    const std::string cr = EncodeText(L"\r", cp, encoded);
    size_t unit = lf.size() == 0 ? 1 : lf.size();
    size_t at = 0;
    size_t found = std::string_view::npos;
    for (; at + lf.size() <= rest.size(); at += unit) {
        if (rest.compare(at, lf.size(), lf) == 0) {
            found = at;
            break;
        }
    }
    // With no LF, the rest of the content is the last line.
    std::string_view line = found == std::string_view::npos ? rest : rest.substr(0, found);
    file.Position += found == std::string_view::npos ? rest.size() : found + lf.size();
    if (line.size() >= cr.size() && line.substr(line.size() - cr.size()) == cr) line.remove_suffix(cr.size());
    bool ok = true;
    text = DecodeText(line, cp, ok);
    return ok;
}

Result FileLayer::ReadAllBytes(int number, std::string& bytes) {
    auto it = open_.find(number);
    if (it == open_.end() || !it->second.Input)
        return Result::Failed(ErrorKind::Other, L"ReadAllBytes", L"ReadAllBytes error: file not open");
    // The whole content, including any mark, whatever Position is.
    bytes = it->second.Content;
    return Result::Ok();
}

Result FileLayer::WriteBytes(int number, std::string_view bytes) {
    auto it = open_.find(number);
    if (it == open_.end() || it->second.Input)
        return Result::Failed(ErrorKind::WriteFailed, L"WriteBytes", L"WriteBytes error: file not open");
    if (bytes.empty()) return Result::Ok();
    // Held lines go first, so these bytes land after them.
    if (Result held = Drain(it->second); !held) return held;
    platform::Status rc = files_->Write(it->second.Handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (rc != 0) return {ErrorKind::WriteFailed, rc, L"WriteBytes", L"WriteBytes error " + Number(rc)};
    return Result::Ok();
}

Result FileLayer::Flush(int number) {
    auto it = open_.find(number);
    if (it == open_.end() || it->second.Input) return Result::Ok();
    // Held bytes are sent before the system flush, so the flush covers them.
    if (Result held = Drain(it->second); !held) return held;
    platform::Status rc = files_->Flush(it->second.Handle);
    if (rc != 0) return {ErrorKind::WriteFailed, rc, L"Flush", L"Flush error " + Number(rc)};
    return Result::Ok();
}

void FileLayer::CloseFile(int number) {
    // -1 closes every open file; an unknown number does nothing. Drain errors are dropped in both
    // cases.
    if (number == -1) {
        // Closing hands what is held in memory to the system; the disk is the system's business, as for every
        // file the run places (a file that must reach the disk is flushed by its writer).
        for (auto& [n, file] : open_) {
            if (!file.Input) (void)Drain(file);
            files_->Close(file.Handle);
        }
        open_.clear();
        return;
    }
    auto it = open_.find(number);
    if (it == open_.end()) return;
    if (!it->second.Input) (void)Drain(it->second);
    files_->Close(it->second.Handle);
    open_.erase(it);
}

Result FileLayer::GetContents(const std::wstring& path, std::wstring& text, int wantedCodePage) {
    NumberedFile input(*this);
    // The NumberedFile number is 0 when none is free.
    if (input.Number() == 0) return Result::Failed(ErrorKind::Other, L"GetContents function", L"no free file number");
    int detected = 0;
    Result r = OpenForInput(path, input.Number(), detected, wantedCodePage);
    // Keeps the kind, system error and description, but reports the failure under GetContents.
    if (!r) return {r.Kind, r.SystemError, L"GetContents function", r.Description};
    OpenFile& file = open_[input.Number()];
    bool ok = true;
    // Decoding starts after any mark, in the code page OpenForInput chose.
    text = DecodeText(std::string_view(file.Content).substr(file.Position), file.CodePage, ok);
    // Closed before the decode result is checked, so the number is released on both paths.
    input.Close();
    if (!ok) return Result::Failed(ErrorKind::Other, L"GetContents function", L"GetContents cannot decode");
    return Result::Ok();
}

bool FileLayer::FileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const std::wstring full = LongPathForm(path);
    // The attribute query first: it is the cheap one (a search opens the folder). A plain name the system
    // reports missing cannot turn up in a search either; patterns and the errors of files in use still search.
    platform::Status error = 0;
    if (files_->GetAttributes(full, error) != platform::attr::Invalid) return true;
    const bool missing = (error == platform::error::FileNotFound || error == platform::error::PathNotFound) &&
                         !HasPatternCharacters(full);
    if (!missing) {
        std::vector<platform::FoundEntry> found;
        // Any match counts, so a pattern is true when at least one entry fits it.
        if (files_->Find(full, found) == 0 && !found.empty()) return true;
    }
    return IsLockedError(error);
}

bool FileLayer::FolderExists(const std::wstring& path) {
    if (path.empty()) return false;
    // A trailing backslash is added, and only an entry with the directory attribute counts.
    std::wstring folder = path.back() == L'\\' ? path : path + L'\\';
    platform::Status error = 0;
    std::uint32_t a = files_->GetAttributes(LongPathForm(folder), error);
    if (a != platform::attr::Invalid) return (a & platform::attr::Directory) != 0;
    return IsLockedError(error);
}

std::int64_t FileLayer::GetAttr(const std::wstring& path) {
    platform::Status error = 0;
    std::uint32_t a = files_->GetAttributes(LongPathForm(path), error);
    // -1 when the query fails, otherwise the attribute bits widened.
    return a == platform::attr::Invalid ? -1 : static_cast<std::int64_t>(a);
}

Result FileLayer::SetAttr(const std::wstring& path, std::uint32_t attributes) {
    return Result::FromSystem(files_->SetAttributes(LongPathForm(path), attributes), L"SetAttr function", L"SetAttr");
}

std::int64_t FileLayer::FileLength(const std::wstring& path) {
    // The directory entry answers without opening the file; a file in use or an entry that cannot be read
    // is asked for by opening it, then by a search.
    std::int64_t size = -1;
    if (files_->EntrySize(LongPathForm(path), size)) return size;
    platform::Status error = 0;
    platform::FileHandle h =
        files_->Open(LongPathForm(path), platform::FileAccess::Read, platform::FileCreate::OpenExisting, error);
    if (!h) {
        std::vector<platform::FoundEntry> found;
        if (files_->Find(LongPathForm(path), found) == 0 && found.size() == 1 &&
            !(found[0].Attributes & platform::attr::Directory))
            return static_cast<std::int64_t>(found[0].Size);
        return -1;
    }
    size = files_->Size(h);
    files_->Close(h);
    return size;
}

Result FileLayer::UniRemoveFile(const std::wstring& pathOrPattern) {
    auto isProtected = [&](const std::wstring& path) {
        for (const auto& p : ProtectedFiles)
            if (EqualsNoCase(p, path)) return true;
        return false;
    };
    std::wstring name = NameOf(pathOrPattern);
    // Only names beginning with "*." are treated as patterns; any other name is deleted as one
    // path.
    if (name.rfind(L"*.", 0) == 0) {
        std::wstring folder = FolderOf(pathOrPattern);
        std::vector<platform::FoundEntry> found;
        platform::Status rc = files_->Find(LongPathForm(pathOrPattern), found);
        if (rc != 0) return Result::FromSystem(rc, L"Kill (overloaded) function", L"UniRemoveFile");
        // Each failure replaces result, so the last one is reported while the remaining files are
        // still tried. Folders are skipped, and protected paths are compared case-insensitively as
        // "folder\name".
        Result result;
        for (const auto& entry : found) {
            if (entry.Attributes & platform::attr::Directory) continue;
            std::wstring full = folder + L"\\" + entry.Name;
            if (isProtected(full)) {
                result = Result::Failed(ErrorKind::AccessDenied, L"Kill (overloaded) function",
                                        L"UniRemoveFile protected file");
                continue;
            }
            platform::Status e = files_->Delete(LongPathForm(full));
            if (e != 0) result = Result::FromSystem(e, L"Kill (overloaded) function", L"UniRemoveFile");
        }
        return result;
    }
    // The path is compared as given, before LongPathForm.
    if (isProtected(pathOrPattern))
        return Result::Failed(ErrorKind::AccessDenied, L"Kill (overloaded) function", L"UniRemoveFile protected file");
    return Result::FromSystem(files_->Delete(LongPathForm(pathOrPattern)), L"Kill (overloaded) function",
                              L"UniRemoveFile");
}

Result FileLayer::UniCreateFolder(const std::wstring& path) {
    // Folders get the prefixed form sooner: a folder must leave room for an 8.3 name below it.
    return Result::FromSystem(files_->CreateFolder(LongPathForm(path, false, 248)), L"MkDir (overloaded) function",
                              L"UniCreateFolder");
}

Result FileLayer::UniRemoveEmptyFolder(const std::wstring& path) {
    // Uses the same 248-character limit as UniCreateFolder.
    return Result::FromSystem(files_->RemoveFolder(LongPathForm(path, false, 248)), L"RmDir (overloaded) function",
                              L"UniRemoveEmptyFolder");
}

Result FileLayer::RemoveFolderTree(const std::wstring& path, bool withSubfolders) {
    std::wstring folder = WithoutTrailingBackslash(path);
    std::vector<platform::FoundEntry> entries;
    if (platform::Status rc = files_->Find(LongPathForm(folder + L"\\*"), entries); rc != 0)
        return Result::FromSystem(rc, L"RmDir (overloaded) function", L"UniRemoveEmptyFolder");
    Result result;
    for (const auto& entry : entries) {
        std::wstring full = folder + L"\\" + entry.Name;
        if (entry.Attributes & platform::attr::Directory) {
            // Without withSubfolders, subfolders and their contents stay.
            if (!withSubfolders) continue;
            if (Result r = RemoveFolderTree(full, true); !r) result = r;
            continue;
        }
        // The read-only flag is cleared first so that the delete can go through.
        if (entry.Attributes & platform::attr::ReadOnly) (void)SetAttr(full, platform::attr::Normal);
        if (Result r = UniRemoveFile(full); !r) result = r;
    }
    // Removing the folder itself is tried even after earlier failures.
    if (Result r = UniRemoveEmptyFolder(folder); !r) result = r;
    return result;
}

bool FileLayer::CanWriteToFolder(const std::wstring& folder, WriteProbe probe) {
    std::wstring base = WithoutTrailingBackslash(folder);
    if (base.empty()) return false;
    // After the trailing backslash is removed, a drive root such as "C:" is shorter than 4
    // characters and gets only the folder test.
    if (probe == WriteProbe::FolderAndFileExceptRoot && base.size() < 4) probe = WriteProbe::FolderOnly;
    bool testFolder = probe != WriteProbe::FileOnly;
    bool testFile = probe != WriteProbe::FolderOnly;
    const std::wstring probeFolder = base + L"\\1928283Test";
    const std::wstring probeFile = base + L"\\kdjkfjpop76.dat";
    (void)UniRemoveEmptyFolder(probeFolder);
    (void)UniRemoveFile(probeFile);
    // A folder created only for this probe is removed again at the end.
    bool created = false;
    if (!FolderExists(base)) {
        if (!UniCreateFolder(base)) return false;
        created = true;
    }
    bool ok = true;
    if (testFolder) ok = UniCreateFolder(probeFolder) && UniRemoveEmptyFolder(probeFolder);
    if (ok && testFile) {
        NumberedFile test(*this);
        ok = test.Number() != 0 && OpenForOutput(probeFile, test.Number(), codepage::System, false) &&
             WriteLine(test.Number(), L"H", codepage::System);
        test.Close();
        // The delete runs first, even when the write test failed, and a failed delete also fails
        // the probe.
        ok = UniRemoveFile(probeFile) && ok;
    }
    if (created) (void)UniRemoveEmptyFolder(base);
    return ok;
}

Result FileLayer::NameU(const std::wstring& from, const std::wstring& to) {
    std::wstring source = LongPathForm(from);
    std::wstring target = LongPathForm(to);
    // The shell move is accepted only if the source is then gone and the target exists; otherwise
    // a system move that may copy is tried, then a copy followed by deleting the source.
    if (files_->ShellMove(source, target) == 0 && !FileExists(from) && FileExists(to)) return Result::Ok();
    platform::Status rc = files_->Move(source, target, platform::move::CopyAllowed);
    if (rc == 0) return Result::Ok();
    platform::Status copy = files_->Copy(source, target, false);
    if (copy == 0) {
        platform::Status del = files_->Delete(source);
        if (del == 0) return Result::Ok();
        return {KindOfSystemError(del), del, L"NameU function", L"CopyFileW/DeleteFileW error " + Number(del)};
    }
    // When the copy also fails, the move's error is the one reported.
    return {KindOfSystemError(rc), rc, L"NameU function", L"MoveFileExW error " + Number(rc)};
}

Result FileLayer::FileCopyU(const std::wstring& from, const std::wstring& to, bool failIfExists) {
    return Result::FromSystem(files_->Copy(LongPathForm(from), LongPathForm(to), failIfExists), L"FileCopyU function",
                              L"FileCopyU");
}

bool FileLayer::ManualCopy(const std::wstring& from, const std::wstring& to) {
    platform::Status error = 0;
    platform::FileHandle in =
        files_->Open(LongPathForm(from), platform::FileAccess::Read, platform::FileCreate::OpenExisting, error);
    if (!in) return false;
    platform::FileHandle out =
        files_->Open(LongPathForm(to), platform::FileAccess::Write, platform::FileCreate::CreateAlways, error);
    if (!out) {
        files_->Close(in);
        return false;
    }
    // Copies in 1 MiB blocks into a truncated target; on a read or write error the loop stops, and
    // the target keeps what was already written.
    std::string buffer(1 << 20, '\0');
    bool ok = true;
    for (;;) {
        std::uint32_t read = 0;
        if (files_->Read(in, buffer.data(), static_cast<std::uint32_t>(buffer.size()), read) != 0) {
            ok = false;
            break;
        }
        if (read == 0) break;
        if (files_->Write(out, buffer.data(), read) != 0) {
            ok = false;
            break;
        }
    }
    files_->Close(in);
    files_->Close(out);
    return ok;
}

Result FileLayer::BestFileCopy(const std::wstring& from, const std::wstring& to, bool verify, bool clearAttributes,
                               std::int64_t attributes, std::int64_t moveThreshold, const StepLogger& log) {
    const std::wstring source = LongPathForm(from);
    const std::wstring target = LongPathForm(to);
    bool moved = false;
    // A threshold of 1 always moves, replacing any target. A larger one moves only files longer
    // than that many bytes, and 0 or less always copies. In the log, 52428800 reads as 50MB, by
    // integer division.
    if (moveThreshold == 1) {
        moved = files_->Move(source, target, platform::move::ReplaceExisting) == 0;
    } else if (moveThreshold > 1 && FileLength(from) > moveThreshold) {
        moved = files_->Move(source, target, platform::move::ReplaceExisting) == 0;
        std::wstring head = L"File is > " + std::to_wstring(moveThreshold / 1048576) + L"MB; ";
        if (log)
            log(head + (moved ? L"Move performed instead and it succeeded."
                              : L"Move attempt performed instead but it failed, so trying copy."));
    }
    if (!moved) {
        if (files_->Copy(source, target, false) != 0) {
            // A failed system copy leaves the target as it was: what is there now was there before.
            const bool existedBefore = FileExists(to);
            if (log) log(L"Warning: File failed to be copied with API.");
            if (!ManualCopy(from, to)) {
                // The warning is logged only when a target was there before and is still there
                // after both copies failed.
                if (existedBefore && FileExists(to) && log) log(L"Warning: File possibly was failed to be copied.");
                return Result::Failed(ErrorKind::Other, L"BestFileCopy function",
                                      L"BestFileCopy could not copy " + from);
            }
        }
        // Only a copied file is checked; a moved file has no source left to compare.
        return FinishCopiedFile(from, to, verify, clearAttributes, attributes, log);
    }
    // A moved file gets the same attribute handling as FinishCopiedFile, without the size check.
    if (clearAttributes) (void)SetAttr(to, platform::attr::Normal);
    if (attributes >= 0) {
        (void)SetAttr(to, static_cast<std::uint32_t>(attributes));
        if (log) log(L"File attributes set on " + to + L" is " + std::to_wstring(attributes));
    }
    return Result::Ok();
}

Result FileLayer::FinishCopiedFile(const std::wstring& from, const std::wstring& to, bool verify, bool clearAttributes,
                                   std::int64_t attributes, const StepLogger& log) {
    if (verify) {
        // Verification compares the lengths only, and adds the copied length to VerifiedCopyBytes
        // when they match.
        const std::int64_t copied = FileLength(to);
        if (FileLength(from) != copied)
            return Result::Failed(ErrorKind::SizeMismatch, L"BestFileCopy function",
                                  L"FileCopy source and target bytes do not match or could not be verified to match.");
        VerifiedCopyBytes += copied;
    }
    if (clearAttributes) (void)SetAttr(to, platform::attr::Normal);
    // A negative attributes value leaves the attributes as the clear step left them.
    if (attributes >= 0) {
        (void)SetAttr(to, static_cast<std::uint32_t>(attributes));
        if (log) log(L"File attributes set on " + to + L" is " + std::to_wstring(attributes));
    }
    return Result::Ok();
}

Result FileLayer::ListFolder(const std::wstring& folder, const std::wstring& pattern,
                             std::vector<platform::FoundEntry>& entries) {
    // The pattern is joined to the folder with exactly one backslash.
    platform::Status rc = files_->Find(LongPathForm(WithoutTrailingBackslash(folder) + L"\\" + pattern), entries);
    return Result::FromSystem(rc, L"ListFolder", L"FindFirstFileW");
}

}  // namespace foundation
