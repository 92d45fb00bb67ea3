// Creating and deleting directory trees, the program's own directory, and
// splitting paths.
#include "directory_utilities.h"

#include <cstring>
#include <exception>

#include "Kestrune.h"
#include "../frame/caller_text.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "../frame/ansi_code_page.h"
#include "path_text.h"

namespace kestrune {

namespace {

// 0 with `output` replaced when a text was found; -1 with `output` as it was.
long AssignFound(std::optional<std::string> found, std::string& output) {
    if (!found) return -1;
    output = std::move(*found);
    return 0;
}

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

using RemoveCall = BOOL(WINAPI*)(LPCSTR);

// Removes `path` with `remove`; when that fails, resets its attributes and
// tries once more. An entry that goes at once keeps its attributes, which
// matters for a file whose other hard-linked name lies outside the tree.
void RemoveEntry(const char* path, RemoveCall remove) {
    if (remove(path)) return;
    ::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    remove(path);
}

}  // namespace

std::string FullPathOf(const std::string& path) {
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::string();
    std::string full(needed, '\0');
    const DWORD written = ::GetFullPathNameA(path.c_str(), needed, &full[0], nullptr);
    if (written == 0 || written >= needed) return std::string();
    full.resize(written);
    return full;
}

void DeleteTree(std::string& directory) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += '*';
    UniqueFindHandle listing(sys::FindFirstFileA(directory.c_str(), &entry));
    directory.resize(length);
    if (!listing) {
        // Not a directory that can be listed: nothing in it was touched, and
        // neither are its attributes.
        ::RemoveDirectoryA(directory.c_str());
        return;
    }
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        directory.resize(length);
        directory += entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            RemoveEntry(directory.c_str(), &::DeleteFileA);
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link to a directory that may lie outside the tree: only the
            // link goes.
            RemoveEntry(directory.c_str(), &::RemoveDirectoryA);
        } else {
            directory += '\\';
            DeleteTree(directory);
        }
    } while (sys::FindNextFileA(listing.get(), &entry));
    directory.resize(length);
    listing.reset();
    RemoveEntry(directory.c_str(), &::RemoveDirectoryA);
}

}  // namespace kestrune

// No exception leaves these exports: when memory runs out they end with
// their failure result, and what was done on disk before stays done.

long CDirectoryEx::CreateMultipleDirectory(std::string strPath) {
    try {
        if (kestrune::HoldsNul(strPath)) return 0;
        // Every prefix is tried, shortest first; only the last outcome
        // counts. Each prefix is the path itself, ended for the call at one
        // of its backslashes, so memory stays linear in the path.
        BOOL created = FALSE;
        for (const std::size_t length : kestrune::DirectoryPrefixLengths(strPath, kestrune::AnsiLeadBytes())) {
            strPath[length] = '\0';
            created = ::CreateDirectoryA(strPath.c_str(), nullptr);
            strPath[length] = '\\';
        }
        return created ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void CDirectoryEx::DeleteDirectory(std::string strPath) {
    try {
        // A text that the platform would cut at a NUL, or one whose last
        // character is cut off, names another path; the root of a drive or
        // share (the empty path is the current drive's) is never emptied.
        if (kestrune::HoldsNul(strPath)) return;
        const kestrune::LeadBytes lead = kestrune::AnsiLeadBytes();
        if (kestrune::EndsInLoneLeadByte(strPath, lead) || kestrune::NamesDriveOrShareRoot(strPath, lead)) return;
        // Nor one reached through relative components (C:\Data\.., C:.).
        const std::string full = kestrune::FullPathOf(strPath);
        if (!full.empty() && kestrune::NamesDriveOrShareRoot(full, lead)) return;
        kestrune::EnsureTrailingBackslash(strPath, lead);
        kestrune::DeleteTree(strPath);
    } catch (const std::exception&) {
    }
}

long CDirectoryEx::GetApplicationPath(std::string& strPath) {
    try {
        char buffer[MAX_PATH] = {};
        const DWORD copied = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
        return kestrune::AssignFound(kestrune::ModuleDirectory(buffer, copied, MAX_PATH, kestrune::AnsiLeadBytes()),
                                     strPath);
    } catch (const std::exception&) {
        return -1;
    }
}

long CDirectoryEx::GetFilePath(std::string strFullPath, std::string& strFilePath) {
    try {
        return kestrune::AssignFound(kestrune::DirectoryPart(strFullPath, kestrune::AnsiLeadBytes()), strFilePath);
    } catch (const std::exception&) {
        return -1;
    }
}

long CDirectoryEx::GetFileName(std::string strFullPath, std::string& strFileName) {
    try {
        if (strFullPath.empty()) return -1;
        std::optional<std::string> name = kestrune::FileNamePart(strFullPath, kestrune::AnsiLeadBytes());
        if (!name) {
            // No backslash: the whole path, unchecked, and still -1.
            strFileName = std::move(strFullPath);
            return -1;
        }
        strFileName = std::move(*name);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}
