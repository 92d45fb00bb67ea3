// The directory walks on a generated tree of 100,000 files in 1,000
// directories: SearchFile against a bare FindFirstFileA/FindNextFileA walk
// and against std::filesystem, DeleteDirectory against a bare recursive
// delete. The tree is made in the temporary folder and removed again.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Kestrune.h"

namespace {

// 10 group directories under the root, each with 99 subdirectories: 1,000
// directories of 100 files each.
constexpr int kGroups = 10;
constexpr int kSubdirectoriesPerGroup = 99;
constexpr int kFilesPerDirectory = 100;
constexpr int kFiles = kGroups * (kSubdirectoriesPerGroup + 1) * kFilesPerDirectory;
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void MakeFiles(const std::string& directory) {
    ::CreateDirectoryA(directory.c_str(), nullptr);
    char name[16];
    for (int i = 0; i < kFilesPerDirectory; ++i) {
        std::snprintf(name, sizeof name, "\\f%03d.dat", i);
        HANDLE file = ::CreateFileA((directory + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
}

void MakeTree(const std::string& root) {
    ::CreateDirectoryA(root.c_str(), nullptr);
    char name[16];
    for (int g = 0; g < kGroups; ++g) {
        std::snprintf(name, sizeof name, "\\g%02d", g);
        const std::string group = root + name;
        MakeFiles(group);
        for (int s = 0; s < kSubdirectoriesPerGroup; ++s) {
            std::snprintf(name, sizeof name, "\\s%02d", s);
            MakeFiles(group + name);
        }
    }
}

// The plain walk: every file's path, depth first in listing order.
void BareWalk(std::string& directory, std::vector<std::string>& files) {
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
                directory += '\\';
                BareWalk(directory, files);
            } else {
                files.push_back(directory);
            }
        } while (::FindNextFileA(listing, &entry));
        ::FindClose(listing);
    }
    directory.resize(length);
}

// With `resetAttributes`, each entry's attributes are first set to
// FILE_ATTRIBUTE_NORMAL as DeleteDirectory does, to show what that costs.
void BareDelete(std::string& directory, bool resetAttributes = false) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += '*';
    HANDLE listing = ::FindFirstFileA(directory.c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(entry.cFileName)) continue;
            directory.resize(length);
            directory += entry.cFileName;
            if (resetAttributes) ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                directory += '\\';
                BareDelete(directory, resetAttributes);
            } else {
                ::DeleteFileA(directory.c_str());
            }
        } while (::FindNextFileA(listing, &entry));
        ::FindClose(listing);
    }
    directory.resize(length);
    ::RemoveDirectoryA(directory.c_str());
}

void StdWalk(const std::string& root, std::vector<std::string>& files) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(entry.path().string());
    }
}

void PrintRatio(const char* what, double ratio, double target, bool below) {
    const bool met = below ? ratio < target : ratio <= target;
    std::printf("  %-34s %6.2f  (target %s %.2f: %s)\n", what, ratio, below ? "<" : "<=", target,
                met ? "met" : "MISSED");
}

}  // namespace

int main() {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "kestrune-bench-tree-" + std::to_string(::GetCurrentProcessId());

    Clock::time_point start = Clock::now();
    MakeTree(root);
    std::printf("tree: %d files in %d directories under %s (made in %.1f s)\n", kFiles,
                kGroups * (kSubdirectoriesPerGroup + 1), root.c_str(), SecondsSince(start));

    // Walks: the best of a few rounds each, taken in turn, after one warm-up.
    std::vector<std::string> searched, walked, iterated;
    CDirectoryEx::SearchFile(root, true, "*", searched);
    double searchTime = 1e9, bareTime = 1e9, stdTime = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        searched.clear();
        start = Clock::now();
        CDirectoryEx::SearchFile(root, true, "*", searched);
        searchTime = std::min(searchTime, SecondsSince(start));

        walked.clear();
        start = Clock::now();
        std::string directory = root + "\\";
        BareWalk(directory, walked);
        bareTime = std::min(bareTime, SecondsSince(start));

        iterated.clear();
        start = Clock::now();
        StdWalk(root, iterated);
        stdTime = std::min(stdTime, SecondsSince(start));
    }
    const bool same = searched == walked && iterated.size() == walked.size() && walked.size() == kFiles;
    std::printf("walks (best of %d; %zu, %zu and %zu files found%s)\n", kRounds, searched.size(), walked.size(),
                iterated.size(), same ? "" : ", LISTS DIFFER");
    std::printf("  SearchFile(dir, true, \"*\")         %7.3f s\n", searchTime);
    std::printf("  bare FindFirstFileA walk           %7.3f s\n", bareTime);
    std::printf("  std::filesystem walk               %7.3f s\n", stdTime);
    PrintRatio("SearchFile / bare walk", searchTime / bareTime, 1.10, false);
    PrintRatio("SearchFile / std::filesystem", searchTime / stdTime, 1.00, true);

    // Deletes: a fresh tree for each.
    start = Clock::now();
    CDirectoryEx::DeleteDirectory(root);
    const double deleteTime = SecondsSince(start);
    const bool deleted = ::GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES;
    MakeTree(root);
    start = Clock::now();
    std::string directory = root + "\\";
    BareDelete(directory);
    const double bareDeleteTime = SecondsSince(start);
    bool bareDeleted = ::GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES;
    MakeTree(root);
    start = Clock::now();
    BareDelete(directory, true);
    const double resetDeleteTime = SecondsSince(start);
    bareDeleted = bareDeleted && ::GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES;
    std::printf("deletes (one each; the tree made again before each bare one%s)\n",
                deleted && bareDeleted ? "" : "; A TREE WAS LEFT");
    std::printf("  DeleteDirectory                    %7.3f s\n", deleteTime);
    std::printf("  bare recursive delete              %7.3f s\n", bareDeleteTime);
    std::printf("  bare delete with attribute reset   %7.3f s\n", resetDeleteTime);
    PrintRatio("DeleteDirectory / bare delete", deleteTime / bareDeleteTime, 1.10, false);
    std::printf("  %-34s %6.2f\n", "DeleteDirectory / bare with reset", deleteTime / resetDeleteTime);

    if (!bareDeleted) BareDelete(directory);
    return same && deleted && bareDeleted ? 0 : 1;
}
