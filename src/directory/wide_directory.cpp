// Creating and deleting directory trees, the program's own directory and
// splitting paths, in UTF-16 and at any length the platform takes.
#include "wide_directory.h"

#include <vector>

#include "KestruneApi.h"
#include "../frame/c_interface.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "tree_create.h"
#include "tree_delete.h"
#include "wide_path_text.h"

namespace kestrune::wide {

namespace {

// The full path of `path` as the platform resolves it, relative components
// and the current directory taken into account.
DWORD FullPathOf(const std::wstring& path, std::wstring& full) {
    std::wstring buffer(MAX_PATH, L'\0');
    // The current directory may change between the calls: a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD written = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), &buffer[0], nullptr);
        if (written == 0) return LastErrorOfFailure();
        if (written < buffer.size()) {
            buffer.resize(written);
            full = std::move(buffer);
            return ERROR_SUCCESS;
        }
        if (written > kLongestPath + 1) return ERROR_FILENAME_EXCED_RANGE;
        buffer.assign(written, L'\0');  // the size needed, terminator included
    }
    return ERROR_FILENAME_EXCED_RANGE;
}

}  // namespace

DWORD LastErrorOfFailure() {
    const DWORD code = ::GetLastError();
    return code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code;
}

HANDLE OpenListing(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    // Without the short names and with larger reads where the system has
    // them (Windows 7 on); older systems refuse the flags and get the plain listing.
    HANDLE listing = sys::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        listing = sys::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, 0);
    }
    return listing;
}

DWORD ResolveDirectory(std::wstring_view path, ResolvedDirectory& resolved) {
    if (path.empty() || HoldsNul(path) || HoldsWildcard(path)) return ERROR_INVALID_PARAMETER;
    if (path.size() > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    std::wstring full(path);
    if (IsLiteralForm(path)) {
        // Taken as it stands: the platform would hand . and .. on as names.
        if (HoldsDotComponent(path)) return ERROR_INVALID_PARAMETER;
    } else {
        const DWORD code = FullPathOf(std::wstring(path), full);
        if (code != ERROR_SUCCESS) return code;
    }
    resolved.root = NamesRoot(path) || NamesRoot(full);
    if (full.back() != L'\\') full += L'\\';
    resolved.platform = ExtendedLengthForm(full);
    resolved.shown = std::move(full);
    return ERROR_SUCCESS;
}

DWORD CreateDirectoryTree(std::wstring_view path) {
    ResolvedDirectory directory;
    const DWORD resolved = ResolveDirectory(path, directory);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::wstring& levels = directory.platform;
    // Every level below the root, the last component included.
    const std::vector<std::size_t> ends = DirectoryLevelEnds(levels);
    if (ends.empty()) {
        // A root: nothing to make, it only has to be there.
        return ::GetFileAttributesW(levels.c_str()) == INVALID_FILE_ATTRIBUTES ? LastErrorOfFailure() : ERROR_SUCCESS;
    }
    DWORD deepest = tree::MakeLevels(levels, ends, &::CreateDirectoryW);
    if (deepest == ERROR_ALREADY_EXISTS) {
        // There before is as good as made now, when it is a directory.
        const wchar_t separator = levels[ends.back()];
        levels[ends.back()] = L'\0';
        const DWORD attributes = ::GetFileAttributesW(levels.c_str());
        levels[ends.back()] = separator;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) deepest = ERROR_SUCCESS;
    }
    return deepest;
}

DWORD DeleteDirectoryTree(std::wstring_view path) {
    ResolvedDirectory directory;
    const DWORD resolved = ResolveDirectory(path, directory);
    if (resolved != ERROR_SUCCESS) return resolved;
    if (directory.root) return ERROR_INVALID_PARAMETER;
    return tree::DeleteTree(directory.platform);
}

DWORD ProgramDirectory(std::wstring& directory) {
    std::vector<wchar_t> buffer;
    for (std::uint32_t capacity = MAX_PATH;; capacity *= 2) {
        buffer.resize(capacity);
        const DWORD copied = sys::GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (copied == 0) return LastErrorOfFailure();
        const std::optional<std::wstring_view> found = ModuleDirectory(buffer.data(), copied, capacity);
        if (found) {
            directory.assign(found->data(), found->size());
            return ERROR_SUCCESS;
        }
        // Cut to fit: a larger buffer, up to the longest path there is.
        if (copied < capacity) return ERROR_BAD_PATHNAME;
        if (capacity > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    }
}

}  // namespace kestrune::wide

using kestrune::capi::CopyTextToCaller;
using kestrune::capi::Guarded;

extern "C" DWORD WINAPI KestruneCreateDirectoryTree(const WCHAR* pszPath) {
    return Guarded([&] {
        if (pszPath == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return kestrune::wide::CreateDirectoryTree(pszPath);
    });
}

extern "C" DWORD WINAPI KestruneDeleteDirectoryTree(const WCHAR* pszPath) {
    return Guarded([&] {
        if (pszPath == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return kestrune::wide::DeleteDirectoryTree(pszPath);
    });
}

extern "C" DWORD WINAPI KestruneGetProgramDirectory(WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&] {
        if (pcchBuffer == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        std::wstring directory;
        const DWORD code = kestrune::wide::ProgramDirectory(directory);
        if (code != ERROR_SUCCESS) return code;
        return CopyTextToCaller(directory, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetPathDirectory(const WCHAR* pszPath, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&] {
        if (pszPath == nullptr || pcchBuffer == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        const std::optional<std::wstring_view> directory = kestrune::wide::DirectoryPart(pszPath);
        if (!directory) return static_cast<DWORD>(ERROR_NOT_FOUND);
        return CopyTextToCaller(*directory, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetPathFileName(const WCHAR* pszPath, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&] {
        if (pszPath == nullptr || pcchBuffer == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return CopyTextToCaller(kestrune::wide::FileNamePart(pszPath), pszBuffer, pcchBuffer);
    });
}
