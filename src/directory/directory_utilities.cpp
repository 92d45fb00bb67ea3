// Creating and deleting directory trees, and the program's own directory.
#include "directory_utilities.h"

#include <cstring>

#include "Kestrune.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "path_text.h"

namespace kestrune {

namespace {

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

void DeleteTree(std::string& directory) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += '*';
    UniqueFindHandle listing(sys::FindFirstFileA(directory.c_str(), &entry));
    directory.resize(length);
    if (listing) {
        do {
            directory.resize(length);
            directory += entry.cFileName;
            // Clears read-only, hidden and system so the entry can go; for
            // "." that is the directory itself, removed below. The parent
            // ("..") is never touched.
            if (std::strcmp(entry.cFileName, "..") != 0) ::SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (IsDotEntry(entry.cFileName)) continue;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                ::DeleteFileA(directory.c_str());
            } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link to a directory that may lie outside the tree: only
                // the link goes.
                ::RemoveDirectoryA(directory.c_str());
            } else {
                directory += '\\';
                DeleteTree(directory);
            }
        } while (sys::FindNextFileA(listing.get(), &entry));
        directory.resize(length);
        listing.reset();
    }
    ::RemoveDirectoryA(directory.c_str());
}

}  // namespace kestrune

long CDirectoryEx::CreateMultipleDirectory(std::string strPath) {
    // Every prefix is tried, shortest first; only the last outcome counts.
    BOOL created = FALSE;
    for (const std::string& prefix : kestrune::DirectoryPrefixes(strPath)) {
        created = ::CreateDirectoryA(prefix.c_str(), nullptr);
    }
    return created ? 1 : 0;
}

void CDirectoryEx::DeleteDirectory(std::string strPath) {
    // An empty path would name the root of the current drive.
    if (strPath.empty()) return;
    kestrune::EnsureTrailingBackslash(strPath);
    kestrune::DeleteTree(strPath);
}

long CDirectoryEx::GetApplicationPath(std::string& strPath) {
    char buffer[MAX_PATH] = {};
    const DWORD copied = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::optional<std::string> directory = kestrune::ModuleDirectory(buffer, copied, MAX_PATH);
    if (!directory) return -1;
    strPath = std::move(*directory);
    return 0;
}
