// What the tests of the UTF-16 directory functions share: a scratch
// directory of their own, built and checked with the wide calls at any
// length, and listings through the seam that mark named entries as links
// (which Wine cannot make), count opens and closes, or record what they
// were asked for and open nothing.
#ifndef KESTRUNE_TEST_WIDE_TREE_H
#define KESTRUNE_TEST_WIDE_TREE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "support/handle_walk_seam.h"
#include "support/scoped_system_calls.h"

namespace kestrune::test {

using WideStrings = std::vector<std::wstring>;

// The text as UTF-8, for failure messages.
inline std::string Utf8(const std::wstring& text) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                              nullptr);
    }
    return utf8;
}

inline WideStrings Sorted(WideStrings texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The path for the wide calls at any length.
inline std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

inline DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(Long(path).c_str()); }

// Removes `path` and everything below it with the bare calls.
inline void RemoveAll(const std::wstring& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    ::SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(Long(path).c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE listing = ::FindFirstFileW(Long(path + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") RemoveAll(path + L"\\" + name);
        } while (::FindNextFileW(listing, &entry));
        ::FindClose(listing);
    }
    ::RemoveDirectoryW(Long(path).c_str());
}

class WideScratchTree {
public:
    WideScratchTree() {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        static int made = 0;
        root_ = std::wstring(temp) + L"kestrune-wide-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++made);
        EXPECT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr)) << Utf8(root_);
    }
    ~WideScratchTree() { RemoveAll(root_); }
    WideScratchTree(const WideScratchTree&) = delete;
    WideScratchTree& operator=(const WideScratchTree&) = delete;

    // The scratch directory, without a trailing backslash.
    const std::wstring& root() const { return root_; }
    std::wstring operator/(const std::wstring& relative) const { return root_ + L"\\" + relative; }

    // Directories and files relative to root(); a name ending with a
    // backslash is a directory. Each is given `attributes` after creation.
    void Make(std::initializer_list<std::wstring> names, DWORD attributes = 0) const {
        for (const std::wstring& name : names) {
            const std::wstring path = Long(*this / name);
            bool made;
            if (name.back() == L'\\') {
                made = ::CreateDirectoryW(path.c_str(), nullptr);
            } else {
                HANDLE file =
                    ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                made = file != INVALID_HANDLE_VALUE;
                if (made) ::CloseHandle(file);
            }
            EXPECT_TRUE(made) << Utf8(name);
            if (attributes != 0) {
                EXPECT_TRUE(::SetFileAttributesW(path.c_str(), attributes)) << Utf8(name);
            }
        }
    }

    bool Exists(const std::wstring& relative) const {
        return AttributesOf(*this / relative) != INVALID_FILE_ATTRIBUTES;
    }
    bool IsDirectory(const std::wstring& relative) const {
        const DWORD attributes = AttributesOf(*this / relative);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    WideStrings Paths(std::initializer_list<std::wstring> relative) const {
        WideStrings paths;
        for (const std::wstring& name : relative) paths.push_back(*this / name);
        return paths;
    }

private:
    std::wstring root_;
};

// Every path of a search's list, in list order.
inline WideStrings PathsOf(HKESTRUNE_FILES files) {
    WideStrings paths;
    DWORD count = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetFileCount(files, &count));
    for (DWORD i = 0; i < count; ++i) {
        const WCHAR* path = nullptr;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetFile(files, i, &path));
        paths.push_back(path);
    }
    return paths;
}

// KestruneSearchFiles' result and its paths sorted (the order is the
// platform's listing order).
struct Search {
    DWORD code;
    WideStrings paths;
};
inline Search SearchOf(const std::wstring& directory, const std::wstring& pattern, bool recursive) {
    HKESTRUNE_FILES files = nullptr;
    Search search{KestruneSearchFiles(directory.c_str(), pattern.c_str(), recursive, &files), {}};
    if (search.code == ERROR_SUCCESS) search.paths = Sorted(PathsOf(files));
    KestruneReleaseFiles(files);
    return search;
}

struct WideListingSeam {
    // Entries of these names are reported as links (junctions).
    static std::set<std::wstring>& LinkNames() {
        static std::set<std::wstring> names;
        return names;
    }
    // The search lists by name, the delete through directory handles
    // (HandleWalkSeam): both kinds count, and both show the links.
    static int& FindOpens() {
        static int opens = 0;
        return opens;
    }
    static int& FindCloses() {
        static int closes = 0;
        return closes;
    }
    static int Opens() { return FindOpens() + HandleWalkSeam::Listings(); }
    static int Closes() { return FindCloses() + HandleWalkSeam::ListingCloses(); }

    static void Mark(LPVOID data) {
        auto* entry = static_cast<WIN32_FIND_DATAW*>(data);
        if (LinkNames().count(entry->cFileName)) entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    static HANDLE WINAPI FindFirst(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID entry, FINDEX_SEARCH_OPS search,
                                   LPVOID filter, DWORD flags) {
        RecordCall(Utf8(pattern));
        HANDLE listing = ::FindFirstFileExW(pattern, level, entry, search, filter, flags);
        if (listing != INVALID_HANDLE_VALUE) {
            ++FindOpens();
            Mark(entry);
        }
        return listing;
    }
    static BOOL WINAPI FindNext(HANDLE listing, LPWIN32_FIND_DATAW entry) {
        const BOOL found = ::FindNextFileW(listing, entry);
        if (found) Mark(entry);
        return found;
    }
    static BOOL WINAPI Close(HANDLE listing) {
        ++FindCloses();
        return ::FindClose(listing);
    }
    static HANDLE WINAPI RecordFindFirst(LPCWSTR pattern, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID,
                                         DWORD) {
        RecordCall("FindFirstFileExW " + Utf8(pattern));
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Real listings with the links named, opens and closes counted, and
    // each listing's pattern recorded.
    static void Install(ScopedSystemCalls& calls, std::set<std::wstring> links = {}) {
        HandleWalkSeam::Install(calls, links);
        LinkNames() = std::move(links);
        FindOpens() = 0;
        FindCloses() = 0;
        calls->FindFirstFileExW = &FindFirst;
        calls->FindNextFileW = &FindNext;
        calls->FindClose = &Close;
    }
    // Listings that open nothing and record what they were asked for.
    static void InstallRecorder(ScopedSystemCalls& calls) {
        calls->FindFirstFileExW = &RecordFindFirst;
        HandleWalkSeam::InstallRecorder(calls);
    }
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_WIDE_TREE_H
