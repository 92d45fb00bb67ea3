// The directory walks on generated trees of 100,000 files in 1,000
// directories, each side against the bare platform calls that do the same
// work:
//
// - DeleteDirectory against a bare recursive delete that deletes each entry
//   and, only when that fails, resets its attributes and tries again. Each
//   run gets a freshly made tree, checked for its full count before timing
//   and for its complete removal after; the sides alternate which goes
//   first. Once on a plain tree, once on a mixed one (a tenth of the files
//   read-only, a tenth hidden, every tenth directory hidden), where resets
//   are needed.
// - SearchFile(root, true, "*") against a bare FindFirstFileA/FindNextFileA
//   walk collecting the same paths, alternating, after checking that both
//   give the same list. A std::filesystem walk is timed beside them as a
//   reference figure only: it does other, heavier work per entry.
//
// Target: each library side within 1.1x of its bare side (median of the
// runs). Usage: bench_file_tree [ROUNDS] (5 by default, at least 3 for a
// median that means something).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;

namespace {

// 10 group directories under the root, each with 99 subdirectories: 1,000
// directories of 100 files each.
constexpr int kGroups = 10;
constexpr int kSubdirectoriesPerGroup = 99;
constexpr int kDirectories = kGroups * (kSubdirectoriesPerGroup + 1);
constexpr int kFilesPerDirectory = 100;
constexpr int kFiles = kDirectories * kFilesPerDirectory;
constexpr double kTarget = 1.10;

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

enum class TreeKind { Plain, Mixed };

// In a mixed tree every tenth file is read-only, the next one hidden.
DWORD FileAttributes(TreeKind kind, int file) {
    if (kind == TreeKind::Plain) return FILE_ATTRIBUTE_NORMAL;
    if (file % 10 == 3) return FILE_ATTRIBUTE_READONLY;
    if (file % 10 == 7) return FILE_ATTRIBUTE_HIDDEN;
    return FILE_ATTRIBUTE_NORMAL;
}

void MakeFiles(const std::string& directory, TreeKind kind, bool hidden) {
    ::CreateDirectoryA(directory.c_str(), nullptr);
    char name[16];
    for (int i = 0; i < kFilesPerDirectory; ++i) {
        std::snprintf(name, sizeof name, "\\f%03d.dat", i);
        HANDLE file = ::CreateFileA((directory + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FileAttributes(kind, i), nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    if (hidden) ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

void MakeTree(const std::string& root, TreeKind kind) {
    ::CreateDirectoryA(root.c_str(), nullptr);
    char name[16];
    for (int g = 0; g < kGroups; ++g) {
        std::snprintf(name, sizeof name, "\\g%02d", g);
        const std::string group = root + name;
        MakeFiles(group, kind, false);
        for (int s = 0; s < kSubdirectoriesPerGroup; ++s) {
            std::snprintf(name, sizeof name, "\\s%02d", s);
            MakeFiles(group + name, kind, kind == TreeKind::Mixed && s % 10 == 5);
        }
    }
}

// The plain walk: every file's path, depth first in listing order.
void BareWalk(std::string& directory, std::vector<std::string>& files, int& directories) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += '*';
    HANDLE listing = ::FindFirstFileA(directory.c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(entry.cFileName)) continue;
            directory.resize(length);
            directory += entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ++directories;
                directory += '\\';
                BareWalk(directory, files, directories);
            } else {
                files.push_back(directory);
            }
        } while (::FindNextFileA(listing, &entry));
        ::FindClose(listing);
    }
    directory.resize(length);
}

std::vector<std::string> BareWalk(const std::string& root, int* directories = nullptr) {
    std::vector<std::string> files;
    std::string directory = root + "\\";
    int counted = 0;
    BareWalk(directory, files, counted);
    if (directories != nullptr) *directories = counted;
    return files;
}

using RemoveCall = BOOL(WINAPI*)(LPCSTR);

void Remove(const char* path, RemoveCall remove) {
    if (remove(path)) return;
    ::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    remove(path);
}

// The bare recursive delete: each entry deleted, its attributes reset only
// when that fails.
void BareDelete(std::string& directory) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += '*';
    HANDLE listing = ::FindFirstFileA(directory.c_str(), &entry);
    directory.resize(length);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        directory.resize(length);
        directory += entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            directory += '\\';
            BareDelete(directory);
        } else {
            Remove(directory.c_str(), &::DeleteFileA);
        }
    } while (::FindNextFileA(listing, &entry));
    ::FindClose(listing);
    directory.resize(length);
    Remove(directory.c_str(), &::RemoveDirectoryA);
}

void PrintSpread(const char* what, const std::vector<double>& seconds) {
    const Spread spread = SpreadOf(seconds);
    std::printf("  %-36s %7.3f / %7.3f / %7.3f s\n", what, spread.min, spread.median, spread.max);
}

// Prints the ratio of the medians, with the spread of the per-round ratios,
// and gives whether the median ratio meets the target.
bool PrintRatio(const char* what, const std::vector<double>& library, const std::vector<double>& bare) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < library.size(); ++i) ratios.push_back(library[i] / bare[i]);
    const Spread spread = SpreadOf(ratios);
    const double ratio = SpreadOf(library).median / SpreadOf(bare).median;
    const bool met = ratio <= kTarget;
    std::printf("  %-36s %7.3f (per round %.3f / %.3f / %.3f; target <= %.2f: %s)\n", what, ratio, spread.min,
                spread.median, spread.max, kTarget, met ? "met" : "MISSED");
    return met;
}

// Makes a fresh tree, checks it whole, times `remove` on it and checks that
// nothing is left. Gives the seconds, or a negative value when a check failed.
double TimedDelete(const std::string& root, TreeKind kind, const std::function<void(const std::string&)>& remove) {
    MakeTree(root, kind);
    int directories = 0;
    const std::size_t files = BareWalk(root, &directories).size();
    if (files != kFiles || directories != kDirectories) {
        std::printf("  tree %s holds %zu files in %d directories, expected %d in %d\n", root.c_str(), files,
                    directories, kFiles, kDirectories);
        return -1;
    }
    const double start = Now();
    remove(root);
    const double seconds = Now() - start;
    if (::GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::printf("  tree %s was not removed completely\n", root.c_str());
        std::string directory = root + "\\";
        BareDelete(directory);
        return -1;
    }
    return seconds;
}

// Both deletes on `rounds` fresh trees of `kind` each, alternating which
// goes first; false when a check failed or the target was missed.
bool CompareDeletes(const std::string& root, TreeKind kind, int rounds) {
    const auto library = [](const std::string& tree) { CDirectoryEx::DeleteDirectory(tree); };
    const auto bare = [](const std::string& tree) {
        std::string directory = tree + "\\";
        BareDelete(directory);
    };
    std::vector<double> libraryTimes, bareTimes;
    int made = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool libraryTurn = (round + turn) % 2 == 0;
            const double seconds = TimedDelete(root + "-" + std::to_string(++made), kind,
                                               libraryTurn ? std::function<void(const std::string&)>(library)
                                                           : std::function<void(const std::string&)>(bare));
            if (seconds < 0) return false;
            (libraryTurn ? libraryTimes : bareTimes).push_back(seconds);
        }
    }
    std::printf("deletes on a %s tree (%d fresh trees a side; min / median / max)\n",
                kind == TreeKind::Plain ? "plain" : "mixed", rounds);
    PrintSpread("DeleteDirectory", libraryTimes);
    PrintSpread("bare recursive delete", bareTimes);
    const bool met = PrintRatio("DeleteDirectory / bare delete", libraryTimes, bareTimes);
    std::fflush(stdout);
    return met;
}

bool CompareSearches(const std::string& root, int rounds) {
    MakeTree(root, TreeKind::Plain);
    std::vector<std::string> searched;
    CDirectoryEx::SearchFile(root, true, "*", searched);
    const std::vector<std::string> walked = BareWalk(root);
    std::vector<std::string> iterated;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) iterated.push_back(entry.path().string());
    }
    std::vector<std::string> sortedWalk = walked;
    std::sort(sortedWalk.begin(), sortedWalk.end());
    std::sort(iterated.begin(), iterated.end());
    const bool same = searched == walked && walked.size() == kFiles && iterated == sortedWalk;
    if (!same) {
        std::printf("walks differ: SearchFile %zu, bare %zu, std::filesystem %zu files\n", searched.size(),
                    walked.size(), iterated.size());
        std::string directory = root + "\\";
        BareDelete(directory);
        return false;
    }

    std::vector<double> searchTimes, bareTimes, stdTimes;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const double start = Now();
            if ((round + turn) % 2 == 0) {
                std::vector<std::string> found;
                CDirectoryEx::SearchFile(root, true, "*", found);
                searchTimes.push_back(Now() - start);
            } else {
                const std::vector<std::string> found = BareWalk(root);
                bareTimes.push_back(Now() - start);
            }
        }
        const double start = Now();
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_directory()) ++count;
        }
        stdTimes.push_back(Now() - start);
    }
    std::string directory = root + "\\";
    BareDelete(directory);

    std::printf(
        "searches of the plain tree (%d rounds, sides alternating; %d files found by each; "
        "min / median / max)\n",
        rounds, kFiles);
    PrintSpread("SearchFile(root, true, \"*\")", searchTimes);
    PrintSpread("bare FindFirstFileA walk", bareTimes);
    PrintSpread("std::filesystem walk (reference)", stdTimes);
    const bool met = PrintRatio("SearchFile / bare walk", searchTimes, bareTimes);
    std::printf("  %-36s %7.3f (reference only: a heavier walk)\n", "SearchFile / std::filesystem",
                SpreadOf(searchTimes).median / SpreadOf(stdTimes).median);
    std::fflush(stdout);
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "kestrune-bench-tree-" + std::to_string(::GetCurrentProcessId());
    std::printf("trees of %d files in %d directories under %s*\n\n", kFiles, kDirectories, root.c_str());
    std::fflush(stdout);

    bool met = CompareSearches(root + "-search", rounds);
    met = CompareDeletes(root + "-plain", TreeKind::Plain, rounds) && met;
    met = CompareDeletes(root + "-mixed", TreeKind::Mixed, rounds) && met;
    return met ? 0 : 1;
}
