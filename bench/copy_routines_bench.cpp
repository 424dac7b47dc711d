// Copies one tree with several copy routines, alternating and repeated, and prints the median time of each:
// the system's CopyFileW, a read/write loop with a buffer of a chosen size, and CopyFileW on two threads.
// It shows which routine the engine's placement should use for which file sizes.
//
// Run: wine copy_routines_bench.exe <source folder> <scratch folder>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 5;

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Files and Sizes are parallel, so Sizes[i] is the byte count of Files[i]; every path is relative
// and starts with a backslash, and Folders lists each parent before its children because a folder
// is pushed before it is recursed into.
struct Tree {
    std::vector<std::wstring> Folders;
    std::vector<std::wstring> Files;
    std::vector<std::uint64_t> Sizes;
};

// Each folder's find handle is closed before recursing into its subfolders, so only one search is
// open at a time; a folder that cannot be listed is skipped without error.
void ListInto(const std::wstring& root, const std::wstring& relative, Tree& tree) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + relative + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subfolders;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            subfolders.push_back(relative + L"\\" + name);
        } else {
            tree.Files.push_back(relative + L"\\" + name);
            // The size joins two 32-bit halves: high 1 and low 0 give 4,294,967,296 bytes.
            tree.Sizes.push_back((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& folder : subfolders) {
        tree.Folders.push_back(folder);
        ListInto(root, folder, tree);
    }
}

// Files and subfolders are deleted before RemoveDirectoryW, which only removes an empty folder;
// every failure is ignored.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

bool BufferCopy(const std::wstring& from, const std::wstring& to, std::vector<char>& buffer) {
    HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    // CREATE_NEW fails when the target exists, so the copy only succeeds into a folder that
    // RemoveTree has emptied beforehand.
    HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    FILETIME written{};
    // Only the last-write time is read, and only that one is restored on the copy.
    ok = ok && GetFileTime(in, nullptr, nullptr, &written);
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) ok = false;
        // A successful read of zero bytes marks the end of the file.
        if (!ok || got == 0) break;
        DWORD put = 0;
        // A short write counts as a failure.
        ok = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
    }
    // The time is set only after all data is written, because the writes would change it again.
    if (ok) ok = SetFileTime(out, nullptr, nullptr, &written);
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return ok;
}

enum class Routine { CopyFileW, Buffer64K, Buffer1M, Buffer4M, TwoThreads, BySize };
const char* Name(Routine r) {
    switch (r) {
        case Routine::CopyFileW: return "CopyFileW";
        case Routine::Buffer64K: return "read/write 64 KB";
        case Routine::Buffer1M: return "read/write 1 MB";
        case Routine::Buffer4M: return "read/write 4 MB";
        case Routine::TwoThreads: return "CopyFileW, two threads";
        case Routine::BySize: return "1 MB buffer, CopyFileW above 8 MB";
    }
    return "";
}

double CopyTree(const std::wstring& from, const std::wstring& to, const Tree& tree, Routine routine) {
    const double start = Now();
    CreateDirectoryW(to.c_str(), nullptr);
    for (const auto& folder : tree.Folders) CreateDirectoryW((to + folder).c_str(), nullptr);
    // The buffer is allocated inside the timed span: 65,536 bytes for Buffer64K, 4,194,304 for
    // Buffer4M and 1,048,576 otherwise, which includes BySize.
    std::vector<char> buffer(routine == Routine::Buffer64K ? 65536 : routine == Routine::Buffer4M ? 4 << 20 : 1 << 20);
    std::atomic<bool> ok{true};
    if (routine == Routine::TwoThreads) {
        // Each index is taken by exactly one thread through the atomic increment, so every file is
        // copied once, and both threads stop once the index reaches the file count.
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next++) < tree.Files.size();)
                if (!CopyFileW((from + tree.Files[i]).c_str(), (to + tree.Files[i]).c_str(), FALSE)) ok = false;
        };
        std::thread other(work);
        work();
        other.join();
    } else {
        for (std::size_t i = 0; i < tree.Files.size(); ++i) {
            const std::wstring a = from + tree.Files[i], b = to + tree.Files[i];
            const bool system =
                routine == Routine::CopyFileW || (routine == Routine::BySize && tree.Sizes[i] > (8u << 20));
            if (!(system ? CopyFileW(a.c_str(), b.c_str(), FALSE) != 0 : BufferCopy(a, b, buffer))) ok = false;
        }
    }
    const double seconds = Now() - start;
    // A failure in any file turns the whole run's result into -1.
    return ok ? seconds : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::printf("usage: copy_routines_bench <source folder> <scratch folder>\n");
        return 2;
    }
    const std::wstring from = argv[1], scratch = argv[2];
    Tree tree;
    ListInto(from, L"", tree);
    // Exits with 2 when the source cannot be listed or holds no files.
    if (tree.Files.empty()) return 2;
    std::vector<Routine> order{Routine::CopyFileW, Routine::Buffer64K,  Routine::Buffer1M,
                               Routine::Buffer4M,  Routine::TwoThreads, Routine::BySize};
    std::vector<std::vector<double>> times(order.size());
    const std::wstring to = scratch + L"\\copy";
    RemoveTree(to);
    (void)CopyTree(from, to, tree, Routine::CopyFileW);  // warm-up
    RemoveTree(to);
    for (int round = 0; round < kRounds; ++round) {
        for (Routine r : order) {
            const double seconds = CopyTree(from, to, tree, r);
            RemoveTree(to);
            // Samples are stored by enum value rather than by position in order, because the order
            // is reversed every round.
            times[static_cast<int>(r)].push_back(seconds);
            std::printf("round %d: %-36s %.3f s\n", round + 1, Name(r), seconds);
            std::fflush(stdout);
        }
        // Reversing the order means a different routine runs first each round: CopyFileW in round
        // 1 and BySize in round 2.
        std::reverse(order.begin(), order.end());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // With kRounds 5, the sorted samples give their median at index 2.
        return v[v.size() / 2];
    };
    // Every ratio is taken against the CopyFileW median, so the first line always prints 1.00.
    const double base = median(times[0]);
    for (std::size_t r = 0; r < times.size(); ++r)
        std::printf("%-36s median %.3f s, %.2f of CopyFileW\n", Name(static_cast<Routine>(r)), median(times[r]),
                    median(times[r]) / base);
    return 0;
}
