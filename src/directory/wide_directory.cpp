// Creating and deleting directory trees, the program's own directory and
// splitting paths, in UTF-16 and at any length the platform takes.
#include "wide_directory.h"

#include <vector>

#include "KestruneApi.h"
#include "../frame/c_interface.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "wide_path_text.h"

namespace kestrune::wide {

namespace {

using RemoveCall = BOOL(WINAPI*)(LPCWSTR);

// Removes `path` with `remove`; when that fails, resets its attributes and
// tries once more. An entry that goes at once keeps its attributes, which
// matters for a file whose other hard-linked name lies outside the tree.
DWORD RemoveEntry(const wchar_t* path, RemoveCall remove) {
    if (remove(path)) return ERROR_SUCCESS;
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (remove(path)) return ERROR_SUCCESS;
    return LastErrorOfFailure();
}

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

// One open directory of the delete walk: its listing, and the length of the
// walk's path with this directory and its trailing backslash.
struct Level {
    UniqueFindHandle listing;
    std::size_t length;
};

// Deletes everything below the directory `path` (ending with a backslash)
// and then the directory itself, depth first in listing order, going on
// past every failure; gives the first failure's code. The walk keeps one
// open listing per level on the heap, so neither the stack nor memory grows
// with more than the depth. `path` is scratch space.
DWORD DeleteBelow(std::wstring& path) {
    DWORD first = ERROR_SUCCESS;
    const auto note = [&first](DWORD code) {
        if (first == ERROR_SUCCESS) first = code;
    };
    std::vector<Level> levels;
    WIN32_FIND_DATAW entry;
    // Opens the listing of the directory `path` names; whether it has an entry.
    const auto enter = [&]() {
        const std::size_t length = path.size();
        path += L'*';
        levels.push_back({UniqueFindHandle(OpenListing(path, entry)), length});
        path.resize(length);
        if (levels.back().listing) return true;
        note(LastErrorOfFailure());
        return false;
    };
    const auto next = [&]() {
        if (sys::FindNextFileW(levels.back().listing.get(), &entry)) return true;
        const DWORD code = ::GetLastError();
        if (code != ERROR_NO_MORE_FILES) note(code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code);
        return false;
    };

    bool have = enter();
    while (!levels.empty()) {
        if (!have) {
            // The directory's listing is done: the directory itself goes.
            Level& done = levels.back();
            const bool listed = done.listing.valid();
            done.listing.reset();
            path.resize(done.length - 1);  // without its trailing backslash
            if (listed) {
                note(RemoveEntry(path.c_str(), &::RemoveDirectoryW));
            } else if (!::RemoveDirectoryW(path.c_str())) {
                // Nothing in it was touched, and neither are its attributes.
                note(LastErrorOfFailure());
            }
            levels.pop_back();
            have = !levels.empty() && next();
            continue;
        }
        if (IsDotName(entry.cFileName)) {
            have = next();
            continue;
        }
        path.resize(levels.back().length);
        path += entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            note(RemoveEntry(path.c_str(), &::DeleteFileW));
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link to a directory that may lie outside the tree: only the link goes.
            note(RemoveEntry(path.c_str(), &::RemoveDirectoryW));
        } else {
            path += L'\\';
            have = enter();
            continue;
        }
        have = next();
    }
    return first;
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
    // Each level is the path itself, ended for the call at one of its
    // separators, so memory stays linear in the path. Only the deepest
    // level's outcome counts: a level above that could not be made shows
    // in it.
    const std::vector<std::size_t> ends = DirectoryLevelEnds(levels);
    if (ends.empty()) {
        // A root: nothing to make, it only has to be there.
        return ::GetFileAttributesW(levels.c_str()) == INVALID_FILE_ATTRIBUTES ? LastErrorOfFailure() : ERROR_SUCCESS;
    }
    DWORD deepest = ERROR_SUCCESS;
    for (const std::size_t end : ends) {
        const wchar_t separator = levels[end];
        levels[end] = L'\0';
        const bool made = ::CreateDirectoryW(levels.c_str(), nullptr);
        if (end == ends.back()) {
            deepest = made ? ERROR_SUCCESS : LastErrorOfFailure();
            // There before is as good as made now, when it is a directory.
            const DWORD attributes = ::GetFileAttributesW(levels.c_str());
            if (deepest == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                deepest = ERROR_SUCCESS;
            }
        }
        levels[end] = separator;
    }
    return deepest;
}

DWORD DeleteDirectoryTree(std::wstring_view path) {
    ResolvedDirectory directory;
    const DWORD resolved = ResolveDirectory(path, directory);
    if (resolved != ERROR_SUCCESS) return resolved;
    if (directory.root) return ERROR_INVALID_PARAMETER;
    std::wstring& walk = directory.platform;
    // The directory itself first: a link is removed, never followed, and a
    // file is not a directory.
    walk.pop_back();
    WIN32_FIND_DATAW self;
    UniqueFindHandle listing(OpenListing(walk, self));
    if (!listing) return LastErrorOfFailure();
    listing.reset();
    if ((self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    if (self.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveEntry(walk.c_str(), &::RemoveDirectoryW);
    walk += L'\\';
    return DeleteBelow(walk);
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
