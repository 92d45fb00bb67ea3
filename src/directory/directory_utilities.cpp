// Creating and deleting directory trees, the program's own directory, and
// splitting paths.
#include "directory_utilities.h"

#include <cstring>
#include <exception>

#include "Kestrune.h"
#include "../frame/caller_text.h"
#include "../frame/ansi_code_page.h"
#include "path_text.h"
#include "tree_create.h"
#include "tree_delete.h"

namespace kestrune {

namespace {

// 0 with `output` replaced when a text was found; -1 with `output` as it was.
long AssignFound(std::optional<std::string> found, std::string& output) {
    if (!found) return -1;
    output = std::move(*found);
    return 0;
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

bool WidenAnsi(const std::string& text, std::wstring& wide) {
    if (text.empty()) return false;
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (units <= 0) return false;
    wide.assign(static_cast<std::size_t>(units), L'\0');
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, &wide[0], units) == units;
}

}  // namespace kestrune

// No exception leaves these exports: when memory runs out they end with
// their failure result, and what was done on disk before stays done.

long CDirectoryEx::CreateMultipleDirectory(std::string strPath) {
    try {
        if (kestrune::HoldsNul(strPath)) return 0;
        // Every prefix in front of a backslash is tried, shortest first (the
        // text after the last one is a file name); only the last outcome
        // counts, and a directory that was there before is no success.
        const std::vector<std::size_t> prefixes = kestrune::DirectoryPrefixLengths(strPath, kestrune::AnsiLeadBytes());
        if (prefixes.empty()) return 0;
        return kestrune::tree::MakeLevels(strPath, prefixes, &::CreateDirectoryA) == ERROR_SUCCESS ? 1 : 0;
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
        // The walk takes the full path as the platform made it, in UTF-16
        // without the long-path prefix: the named directory is found as the
        // ANSI calls would find it, and everything below by handle.
        const std::string full = kestrune::FullPathOf(strPath);
        if (full.empty() || kestrune::NamesDriveOrShareRoot(full, lead)) return;
        std::wstring wide;
        if (!kestrune::WidenAnsi(full, wide)) return;
        kestrune::tree::DeleteTree(wide);  // failures are ignored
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
