// Copy workers: a wildcard item placed with copies made ahead by worker threads gives, fault for fault, the
// log, the files, the undo and the outcome of a placement whose loop copies every file itself.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/file_placement.h"
#include "foundation/text.h"
#include "privilege_fakes.h"
#include "run/end_setup.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Both codes are Win32 errors: FaultyFiles returns kFileNotFound for the vanished source and
// kDiskFull when a copy would overrun the volume budget. kNotCopied is the exact log line the
// tests count for each file that was not copied.
constexpr platform::Status kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr platform::Status kDiskFull = ERROR_DISK_FULL;
const std::wstring kNotCopied = L" - Warning: File was not copied successfully.";

// The real file system with faults a test chooses. Worker threads call it at the same time as the loop.
class FaultyFiles : public platform::Files {
public:
    // Copies and reads of this source fail as for a file that vanished after the folder was listed.
    std::wstring VanishedSource;
    // Copies of this source come out one byte short, and say they succeeded.
    std::wstring ShortSource;
    // The program folder's volume takes this many bytes of copies (-1: no limit).
    std::int64_t VolumeBytes = -1;
    // Paths count against VolumeBytes only when they start with this folder plus a backslash. The
    // folder is consulted only while VolumeBytes is 0 or more.
    std::wstring Volume;
    // A source the test holds open without sharing, for the length of the placement.
    HANDLE LockedSource = INVALID_HANDLE_VALUE;

    // Copying is deleted because the object owns LockedSource and a mutex. A copy would close the
    // same handle twice.
    FaultyFiles() = default;
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;
    // Closing the held handle here keeps the source locked until Place has finished reading its
    // outcome, so the lock covers the whole InstallFiles call.
    ~FaultyFiles() override {
        if (LockedSource != INVALID_HANDLE_VALUE) CloseHandle(LockedSource);
    }

    // The steps run in order. The vanished check comes before any disk work. The budget is
    // reserved before the real copy, so a refused copy leaves nothing on the volume. A failed real
    // copy gives its reservation back. Shortening happens only after a successful copy, which
    // still reports kOk. Example: with 290,000 bytes held and a 300,000 budget, file47 (700*47+13
    // = 32,913 bytes) is refused with kDiskFull and full_ is set.
    platform::Status Copy(const std::wstring& from, const std::wstring& to, bool failIfExists) override {
        NoteThread();
        if (Is(from, VanishedSource)) return kFileNotFound;
        const std::int64_t size = SizeOf(from);
        if (!Reserve(to, size)) return kDiskFull;
        platform::Status rc = platform::Files::Copy(from, to, failIfExists);
        if (rc != platform::kOk) {
            Release(to);
            return rc;
        }
        // The short sources used are file22 (15,413 bytes) and file9 (6,313 bytes), so size - 1 is
        // never negative for them.
        if (Is(from, ShortSource)) Truncate(to, size - 1);
        return rc;
    }
    platform::FileHandle Open(const std::wstring& path, platform::FileAccess access, platform::FileCreate create,
                              platform::Status& error) override {
        // Reads fail the same way as copies, so the fault holds whether the engine copies the
        // source or opens it.
        if (access == platform::FileAccess::Read && Is(path, VanishedSource)) {
            error = kFileNotFound;
            return nullptr;
        }
        // Open reserves no bytes itself. It only honours full_: once one Copy has overrun the
        // budget, every write on the volume is refused until a Release clears the flag.
        if (access != platform::FileAccess::Read && OnVolume(path)) {
            std::lock_guard lock(mutex_);
            if (full_) {
                error = kDiskFull;
                return nullptr;
            }
        }
        return platform::Files::Open(path, access, create, error);
    }
    // The reservation is released before deleting, so a target that the undo or a replacement
    // removes frees its bytes and clears full_.
    platform::Status Delete(const std::wstring& path) override {
        Release(path);
        return platform::Files::Delete(path);
    }

    // This counts the Copy calls made on any thread other than the one that built the object. In
    // Place, that is the thread that calls InstallFiles.
    int CopiesOffTheLoopThread() {
        std::lock_guard lock(mutex_);
        return offLoop_;
    }

private:
    // An empty wanted path never matches, so a fault field left unset switches its fault off.
    static bool Is(const std::wstring& path, const std::wstring& wanted) {
        return !wanted.empty() && foundation::EqualsNoCase(path, wanted);
    }
    // The trailing backslash keeps a sibling folder that shares the prefix, and the volume folder
    // itself, from being counted.
    bool OnVolume(const std::wstring& path) const {
        return VolumeBytes >= 0 && foundation::StartsWithNoCase(path, Volume + L"\\");
    }
    // The size is 0 when the attributes can't be read, so a missing source reserves nothing and
    // the real copy reports the error. The two 32-bit halves are joined: high 0 and low 8,392,704
    // give large.bin's size.
    static std::int64_t SizeOf(const std::wstring& path) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    // The finished copy is reopened for exclusive write and its end is set at size. No result of
    // these calls is checked.
    static void Truncate(const std::wstring& path, std::int64_t size) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER at{};
        at.QuadPart = size;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    // The count is kept under the mutex because worker threads and the loop call Copy at the same
    // time.
    void NoteThread() {
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() != loop_) ++offLoop_;
    }
    // Only targets on the volume count. The test and the add share one lock, so two workers can't
    // both fit into the last free bytes. Example: all 41 non-empty small files together take
    // 687,233 bytes and fit in 4,000,000, while large.bin's 8,392,704 is refused whenever it
    // comes.
    bool Reserve(const std::wstring& to, std::int64_t size) {
        if (!OnVolume(to)) return true;
        std::lock_guard lock(mutex_);
        if (used_ + size > VolumeBytes) {
            full_ = true;
            return false;
        }
        used_ += size;
        // Keys are upper-cased so that Release finds a target whatever case its path is given in.
        held_[foundation::Upper(to)] = size;
        return true;
    }
    // An untracked path changes nothing. A tracked one gives back its bytes and clears full_, even
    // if other copies still hold most of the budget.
    void Release(const std::wstring& path) {
        std::lock_guard lock(mutex_);
        auto found = held_.find(foundation::Upper(path));
        if (found == held_.end()) return;
        used_ -= found->second;
        held_.erase(found);
        full_ = false;
    }

    std::mutex mutex_;
    // The id is captured at construction, so the counting thread is fixed by whoever constructs
    // the object.
    const std::thread::id loop_ = std::this_thread::get_id();
    int offLoop_ = 0;
    std::int64_t used_ = 0;
    bool full_ = false;
    std::map<std::wstring, std::int64_t> held_;
};

// What a placement left: everything a user or the uninstaller could see, with the scratch folder's path
// replaced by "<ROOT>" so that two runs in two folders compare.
struct Outcome {
    std::vector<std::wstring> Lines;
    // AbortCode is set only when InstallFiles throws StepAborted.
    std::optional<std::uint32_t> AbortCode;
    std::uint32_t ExitCode = 0;
    bool InstallAborted = false;
    std::vector<std::wstring> UninstallFileList;
    std::vector<std::wstring> CreatedFolderList;
    std::map<std::wstring, std::string> ProgramFiles;  // relative path (folders end in "\") -> bytes
    std::vector<std::wstring> ReturnError;
    // This field is left out of operator== because it differs between the serial and parallel runs
    // by design. CompareWorkerCounts checks it separately.
    int CopiesOffTheLoopThread = 0;

    bool operator==(const Outcome& o) const {
        return Lines == o.Lines && AbortCode == o.AbortCode && ExitCode == o.ExitCode &&
               InstallAborted == o.InstallAborted && UninstallFileList == o.UninstallFileList &&
               CreatedFolderList == o.CreatedFolderList && ProgramFiles == o.ProgramFiles &&
               ReturnError == o.ReturnError;
    }
};

void ListInto(const std::wstring& root, const std::wstring& relative, std::map<std::wstring, std::string>& files) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + relative + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[path + L"\\"] = "";
            ListInto(root, path, files);
        } else {
            files[path] =
                ReadFileBytes(root + path) + ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? " (RO)" : "");
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Every match is replaced, without regard to case. Searching again from the start is fine because
// "<ROOT>" does not contain the scratch path.
std::wstring Relative(std::wstring text, const std::wstring& root) {
    for (size_t at; (at = foundation::FindNoCase(text, root)) != std::wstring::npos;)
        text.replace(at, root.size(), L"<ROOT>");
    return text;
}

// One fault case: what it prepares in the distribution and program folders and in the file system.
struct Fault {
    // What labels the SCOPED_TRACE. ErrorMode is set on each file item.
    const char* What;
    std::int16_t ErrorMode;
    // Prepare runs after the folders and the tree exist and before the log is opened and the items
    // are built.
    std::function<void(const std::wstring& dist, const std::wstring& program, FaultyFiles& files)> Prepare;
};

// A tree of files in three folders (the payload's top folder and two below it), big enough that the workers
// run ahead of the loop: small files, empty ones, and one above the size the engine copies with its own loop.
void WriteTree(const std::wstring& tree) {
    // The 48 files go round the three folders by i % 3. So file10, file13, file22 and file4 land
    // in alpha, file5 in beta, and file3 and file9 at the top. Every i divisible by 7 is empty.
    // The others hold 700*i+13 bytes of one letter, for example 7,013 'k's for file10.
    MakeFolder(tree);
    MakeFolder(tree + L"\\alpha");
    MakeFolder(tree + L"\\beta");
    const wchar_t* folders[] = {L"", L"\\alpha", L"\\beta"};
    for (int i = 0; i < 48; ++i) {
        const std::wstring name = tree + folders[i % 3] + L"\\file" + std::to_wstring(i) + L".txt";
        WriteFileBytes(
            name, std::string(static_cast<size_t>(i % 7 == 0 ? 0 : 700 * i + 13), static_cast<char>('a' + i % 26)));
    }
    // This is 8 MiB plus 4096, which is 8,392,704 bytes.
    WriteFileBytes(tree + L"\\beta\\large.bin", std::string((8u << 20) + 4096, 'L'));
}

// Wildcard gives one recursive item for the whole tree. OnePerFile gives one item per file of the
// same tree, with the same targets.
enum class Items { Wildcard, OnePerFile };

// Each call builds its own scratch folder, fakes and Setup. The paths in the outcome are rewritten
// to "<ROOT>" so that runs in different folders compare equal.
Outcome Place(unsigned workers, const Fault& fault, Items items = Items::Wildcard) {
    ScriptedUi ui;
    ScratchFolder scratch;
    FaultyFiles files;
    FixedClock clock;
    platform::Platform system;
    system.files = &files;
    system.clock = &clock;
    run::Setup setup(ui, system);
    const std::wstring dist = scratch / L"dist";
    const std::wstring program = scratch / L"Programs\\Sample Notes";
    // The folders are listed parent before child, so Programs exists before Sample Notes is made.
    for (const auto& folder : {dist, scratch / L"Programs", program, scratch / L"temp"}) MakeFolder(folder);
    WriteTree(dist + L"\\tree");
    auto& run = setup.Run;
    setup.Files.LongPathsOn = true;
    run.DistributionFolder = dist;
    run.ProgramFolder = program;
    run.SystemFolder = scratch / L"System32";
    run.TempFolder = scratch / L"temp";
    run.Is64BitWindows = true;
    run.InstallScope = run::InstallScope::Machine;
    run.DefinedType = run::InstallType::Application;
    run.DefinitionEncoding = 1200;
    run.Mode = run::DisplayMode::VerySilent;
    // With 1 the loop copies alone: the comparison expects no copy off the loop thread in that
    // run.
    run.CopyWorkers = workers;
    setup.Settings.Name = L"Sample Notes";
    // Prepare runs after WriteTree, so the locked source can be opened and the read-only targets
    // sit beside real files.
    fault.Prepare(dist, program, files);
    OpenTestLog(setup, scratch / L"install.log");
    definition::FileItem item;
    item.ErrorMode = fault.ErrorMode;
    if (items == Items::Wildcard) {
        item.SourcePath = dist + L"\\tree\\*.*<RECURSIVE>";
        item.TargetPath = program + L"\\data\\*.*";
        setup.Items.Files.push_back(item);
    } else {
        // The tree's own listing gives the files. Entries ending in a backslash are folders and
        // are skipped. Each push copies item, so every item keeps the fault's ErrorMode.
        std::map<std::wstring, std::string> tree;
        ListInto(dist + L"\\tree", L"", tree);
        for (const auto& [path, bytes] : tree) {
            if (path.back() == L'\\') continue;
            item.SourcePath = dist + L"\\tree" + path;
            item.TargetPath = program + L"\\data" + path;
            setup.Items.Files.push_back(item);
        }
    }

    Outcome outcome;
    // Only StepAborted is caught, and its exit code is recorded. Any other exception leaves the
    // test failing.
    try {
        engine::InstallFiles(setup);
    } catch (const run::StepAborted& aborted) {
        outcome.AbortCode = aborted.ExitCode;
    }
    for (const auto& line : LoggedLines(setup)) outcome.Lines.push_back(Relative(line, scratch.Path()));
    outcome.ExitCode = run.ExitCode;
    outcome.InstallAborted = run.InstallAborted;
    for (const auto& path : run.UninstallFileList) outcome.UninstallFileList.push_back(Relative(path, scratch.Path()));
    for (const auto& path : run.CreatedFolderList) outcome.CreatedFolderList.push_back(Relative(path, scratch.Path()));
    // The listing is taken after the install, so the undo's removals and the read-only marks are
    // part of the outcome.
    ListInto(program, L"", outcome.ProgramFiles);
    // A backup set's index names full paths.
    for (auto& [path, bytes] : outcome.ProgramFiles) {
        if (foundation::FindNoCase(path, L"ovindex.dat") == std::wstring::npos) continue;
        std::wstring lines;
        for (const auto& line : Utf16Lines(bytes)) lines += Relative(line, scratch.Path()) + L"\n";
        bytes = std::string(lines.begin(), lines.end());
    }
    // The return-error file is read only when it exists; otherwise ReturnError stays empty.
    if (PathExists(run.TempFolder + L"\\kwbreturnerror.dat"))
        outcome.ReturnError = Utf16Lines(ReadFileBytes(run.TempFolder + L"\\kwbreturnerror.dat"));
    outcome.CopiesOffTheLoopThread = files.CopiesOffTheLoopThread();
    return outcome;
}

// Where two outcomes part, for the failure message.
std::string Difference(const Outcome& a, const Outcome& b) {
    // Wide text is narrowed character by character, only for the failure message.
    auto text = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
    for (size_t i = 0; i < std::min(a.Lines.size(), b.Lines.size()); ++i)
        if (a.Lines[i] != b.Lines[i])
            return "line " + std::to_string(i) + ": " + text(a.Lines[i]) + " | " + text(b.Lines[i]);
    if (a.Lines.size() != b.Lines.size())
        return "line counts " + std::to_string(a.Lines.size()) + " and " + std::to_string(b.Lines.size());
    // This reports the first of a's entries that b lacks or holds different bytes for. If all of
    // them match, only an extra entry in b can remain.
    if (a.ProgramFiles != b.ProgramFiles) {
        for (const auto& [path, bytes] : a.ProgramFiles) {
            auto found = b.ProgramFiles.find(path);
            if (found == b.ProgramFiles.end()) return "only the first has " + text(path);
            if (found->second != bytes) return "contents differ: " + text(path);
        }
        return "the second has more files";
    }
    if (a.UninstallFileList != b.UninstallFileList) return "uninstall lists differ";
    if (a.CreatedFolderList != b.CreatedFolderList) return "created folder lists differ";
    // This is the fallback once lines, files and both lists agree. It covers the remaining fields
    // that operator== compares.
    return "exit codes, abort codes or return-error files differ";
}

// Every fault case once with the loop copying alone and once with three workers: the same outcome.
void CompareWorkerCounts(Items items) {
    // Both full-disk budgets relate to the tree's sizes. 300,000 runs out partway through the
    // 687,233 bytes of small files. 4,000,000 holds all of the small files but never large.bin.
    const Fault faults[] = {
        {"every file placed", 1, [](auto&, auto&, auto&) {}},
        {"a source that vanished, error mode 0", 0,
         [](auto& dist, auto&, FaultyFiles& f) { f.VanishedSource = dist + L"\\tree\\alpha\\file10.txt"; }},
        {"a source that vanished, error mode 1", 1,
         [](auto& dist, auto&, FaultyFiles& f) { f.VanishedSource = dist + L"\\tree\\beta\\file5.txt"; }},
        {"a locked source, error mode 0", 0,
         [](auto& dist, auto&, FaultyFiles& f) {
             // Share mode 0 makes every other open of file13 fail while this handle is held.
             // FaultyFiles closes it when Place returns.
             f.LockedSource = CreateFileW((dist + L"\\tree\\alpha\\file13.txt").c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
         }},
        {"read-only targets that are replaced", 1,
         [](auto&, auto& program, auto&) {
             MakeFolder(program + L"\\data");
             MakeFolder(program + L"\\data\\alpha");
             for (const wchar_t* name : {L"\\data\\file3.txt", L"\\data\\alpha\\file4.txt"}) {
                 WriteFileBytes(program + name, "older");
                 SetFileAttributesW((program + name).c_str(), FILE_ATTRIBUTE_READONLY);
             }
         }},
        {"a full disk, error mode 0", 0,
         [](auto&, auto& program, FaultyFiles& f) {
             f.Volume = program;
             f.VolumeBytes = 300'000;
         }},
        {"a full disk before the large file, error mode 1", 1,
         [](auto&, auto& program, FaultyFiles& f) {
             f.Volume = program;
             f.VolumeBytes = 4'000'000;
         }},
        {"a copy that comes out short, error mode 1 (fatal)", 1,
         [](auto& dist, auto&, FaultyFiles& f) { f.ShortSource = dist + L"\\tree\\alpha\\file22.txt"; }},
        {"a copy that comes out short, error mode 0", 0,
         [](auto& dist, auto&, FaultyFiles& f) { f.ShortSource = dist + L"\\tree\\file9.txt"; }},
    };
    // Each fault runs in two fresh scratch folders. The serial run must copy nothing off the loop
    // thread, and the parallel run must copy at least once, or the comparison would not exercise
    // the workers.
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.What);
        const Outcome serial = Place(1, fault, items);
        const Outcome parallel = Place(3, fault, items);
        EXPECT_EQ(serial.CopiesOffTheLoopThread, 0);
        EXPECT_GT(parallel.CopiesOffTheLoopThread, 0) << "the workers copied nothing ahead";
        // Difference names where the two outcomes part.
        EXPECT_TRUE(serial == parallel) << Difference(serial, parallel);
    }
}

TEST(PlacementWorkers, FaultsGiveTheSameLinesAndOutcomeWithOneOrSeveralWorkers) {
    CompareWorkerCounts(Items::Wildcard);
}

TEST(PlacementWorkers, FaultsGiveTheSameLinesAndOutcomeWithOneOrSeveralWorkersForAnItemPerFile) {
    CompareWorkerCounts(Items::OnePerFile);
}

// The faults above do what they stand for (in the serial run, which the comparison holds the workers to).
TEST(PlacementWorkers, TheFaultCasesReachTheirOutcomes) {
    const Fault vanished{
        "", 0, [](auto& dist, auto&, FaultyFiles& f) { f.VanishedSource = dist + L"\\tree\\alpha\\file10.txt"; }};
    const Fault full{"", 0, [](auto&, auto& program, FaultyFiles& f) {
                         f.Volume = program;
                         f.VolumeBytes = 300'000;
                     }};
    const Fault shortCopy{
        "", 1, [](auto& dist, auto&, FaultyFiles& f) { f.ShortSource = dist + L"\\tree\\alpha\\file22.txt"; }};
    for (unsigned workers : {1u, 3u}) {
        // Each check runs with 1 and with 3 workers.
        SCOPED_TRACE(workers);
        const Outcome placed = Place(workers, {"", 1, [](auto&, auto&, auto&) {}});
        // The 49 files are the 48 small ones plus large.bin.
        EXPECT_EQ(placed.ProgramFiles.size(), 49u + 3u);  // the files and the folders data, alpha and beta
        EXPECT_EQ(placed.ProgramFiles.at(L"\\data\\beta\\large.bin").size(), (8u << 20) + 4096);

        const Outcome missing = Place(workers, vanished);
        // Error mode 0 logs exactly one warning and carries on, so file19 (also in alpha) is
        // placed after file10 is skipped.
        EXPECT_EQ(std::count(missing.Lines.begin(), missing.Lines.end(), kNotCopied), 1);
        EXPECT_EQ(missing.ProgramFiles.count(L"\\data\\alpha\\file10.txt"), 0u);
        EXPECT_EQ(missing.ProgramFiles.count(L"\\data\\alpha\\file19.txt"), 1u);

        const Outcome disk = Place(workers, full);
        // large.bin alone exceeds the 300,000 budget, so it is refused whatever else was reserved.
        EXPECT_GT(std::count(disk.Lines.begin(), disk.Lines.end(), kNotCopied), 0);
        EXPECT_EQ(disk.ProgramFiles.count(L"\\data\\beta\\large.bin"), 0u);

        // A fatal error in the middle of the tree: exit code 3, the critical-error block last, every file the
        // loop placed taken away again, nothing a worker copied ahead left behind, and not the short copy either.
        const Outcome fatal = Place(workers, shortCopy);
        EXPECT_EQ(fatal.AbortCode, 3u);
        ASSERT_FALSE(fatal.Lines.empty());
        EXPECT_EQ(fatal.Lines.back(), L"**INSTALL FAILED!**");
        // After the undo only folder entries, which end in a backslash, may remain.
        for (const auto& [path, bytes] : fatal.ProgramFiles)
            EXPECT_EQ(path.back(), L'\\') << testing::PrintToString(path) << " stayed after the undo";
    }
}

}  // namespace
