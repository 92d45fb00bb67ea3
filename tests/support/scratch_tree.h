// A directory of its own under the temporary folder, in which a test builds
// a small tree of files and directories or saves files; removed with
// everything in it when the object goes.
#ifndef KESTRUNE_SCRATCH_TREE_H
#define KESTRUNE_SCRATCH_TREE_H

#include <windows.h>

#include <gtest/gtest.h>

#include "support/fresh_names.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune::test {

class ScratchTree {
public:
    // The name holds a fresh GUID: process IDs repeat from run to run in a
    // prefix that persists, so a tree that an ended run left behind could
    // otherwise bear the name of a new one.
    ScratchTree() {
        const std::string temp = TempDirectory();
        static bool leftoversRemoved = false;
        if (!leftoversRemoved) {
            RemoveLeftovers(temp);
            leftoversRemoved = true;
        }
        std::string name = FreshGuidText();
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '{' || c == '}' || c == '-'; }),
                   name.end());
        root_ = temp + kPrefix + name;
        EXPECT_TRUE(::CreateDirectoryA(root_.c_str(), nullptr)) << root_ << ": error " << ::GetLastError();
    }
    ~ScratchTree() { Remove(root_); }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    // The scratch directory, without a trailing backslash.
    const std::string& root() const { return root_; }
    // The same with a trailing backslash, for names to be appended.
    std::string directory() const { return root_ + "\\"; }
    // root() + "\" + relative.
    std::string operator/(const std::string& relative) const { return root_ + "\\" + relative; }

    // Directories and files relative to root(); a name ending with a
    // backslash is a directory. Each is given `attributes` after creation.
    void Make(std::initializer_list<const char*> names, DWORD attributes = 0) const {
        for (const std::string name : names) {
            bool made;
            if (name.back() == '\\') {
                made = ::CreateDirectoryA((*this / name).c_str(), nullptr);
            } else {
                HANDLE file = ::CreateFileA((*this / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
                made = file != INVALID_HANDLE_VALUE;
                if (made) ::CloseHandle(file);
            }
            EXPECT_TRUE(made) << name;
            if (attributes != 0) {
                EXPECT_TRUE(::SetFileAttributesA((*this / name).c_str(), attributes)) << name;
            }
        }
    }

    bool Exists(const std::string& relative) const {
        return ::GetFileAttributesA((*this / relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // root() + "\" + each relative name.
    std::vector<std::string> Paths(std::initializer_list<const char*> relative) const {
        std::vector<std::string> paths;
        for (const char* name : relative) paths.push_back(*this / name);
        return paths;
    }

    // Names of the files directly in root(), sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(root_, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (!it->is_directory()) names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static constexpr const char* kPrefix = "kestrune-tree-";

    static std::string TempDirectory() {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        return temp;
    }

    // Removes a tree with everything in it; read-only entries are made
    // writable first so that they can go.
    static void Remove(const std::string& tree) {
        std::error_code error;
        const std::filesystem::path root(tree);
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        ::SetFileAttributesA(tree.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(root, error);
    }

    // Removes the scratch trees that runs which ended without cleaning up
    // (a crash, a timeout) left: those unchanged for more than an hour,
    // which no test program running beside this one still uses.
    static void RemoveLeftovers(const std::string& temp) {
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        const ULONGLONG hour = 36000000000ull;  // in 100-nanosecond units
        WIN32_FIND_DATAA found{};
        HANDLE listing = ::FindFirstFileA((temp + kPrefix + "*").c_str(), &found);
        if (listing == INVALID_HANDLE_VALUE) return;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
            if (Ticks(now) - Ticks(found.ftLastWriteTime) > hour) Remove(temp + found.cFileName);
        } while (::FindNextFileA(listing, &found));
        ::FindClose(listing);
    }

    static ULONGLONG Ticks(const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }

    std::string root_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_SCRATCH_TREE_H
