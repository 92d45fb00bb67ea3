// A directory of its own under the temporary folder, in which a test builds
// a small tree of files and directories or saves files; removed with
// everything in it when the object goes.
#ifndef KESTRUNE_SCRATCH_TREE_H
#define KESTRUNE_SCRATCH_TREE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace kestrune::test {

class ScratchTree {
public:
    ScratchTree() {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        static int made = 0;
        root_ = std::string(temp) + "kestrune-tree-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++made);
        EXPECT_TRUE(::CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    }
    ~ScratchTree() {
        // Read-only entries are made writable first so that they can go.
        std::error_code error;
        const std::filesystem::path root(root_);
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        ::SetFileAttributesA(root_.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(root, error);
    }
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
    std::string root_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_SCRATCH_TREE_H
