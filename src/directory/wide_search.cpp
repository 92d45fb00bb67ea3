// Collecting the files below a directory whose names match a pattern, in
// UTF-16 and at any length the platform takes.
#include "wide_search.h"

#include <memory>
#include <string>

#include "KestruneApi.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "wide_directory.h"
#include "tree_search.h"
#include "wide_path_text.h"

// Collects matching files into one flat list and hands it out behind a handle. SearchFiles checks
// the pattern and resolves the directory, then the tree walk calls back for each match and Add
// appends it. KestruneSearchFiles registers the filled list last, so a failed search leaves the
// caller's handle variable untouched. The count and path calls look the list up by that handle and
// only read it.
bool KestruneFileList::Add(std::wstring_view directory, std::wstring_view below, std::wstring_view name) {
    if (starts.size() >= MAXDWORD) return false;
    // Starts are offsets because the block may move as it grows. With "C:\A\", "B\" and "x.txt" as
    // the first path, 5 + 2 + 5 units and the terminator make the second start at 13.
    starts.push_back(text.size());
    text.insert(text.end(), directory.begin(), directory.end());
    text.insert(text.end(), below.begin(), below.end());
    text.insert(text.end(), name.begin(), name.end());
    text.push_back(L'\0');
    return true;
}

namespace kestrune::wide {

namespace {

// The UTF-16 face's listing calls, for the search walk.
struct WideListing {
    using Char = wchar_t;
    using Entry = WIN32_FIND_DATAW;
    static HANDLE First(const std::wstring& pattern, Entry& entry) { return OpenListing(pattern, entry); }
    static BOOL Next(HANDLE listing, Entry& entry) { return sys::FindNextFileW(listing, &entry); }
};

}  // namespace

DWORD SearchFiles(std::wstring_view directory, std::wstring_view pattern, bool recursive, KestruneFileList& files) {
    if (HoldsNul(pattern) || !IsFileNamePattern(pattern)) return ERROR_INVALID_PARAMETER;
    if (pattern.size() > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    ResolvedDirectory top;
    const DWORD resolved = ResolveDirectory(directory, top);
    if (resolved != ERROR_SUCCESS) return resolved;
    // The walk lists in the form that takes any length; the list names each
    // file in the caller's spelling of the directory.
    const std::size_t topLength = top.platform.size();
    const auto found = [&](const std::wstring& path, std::size_t length, const wchar_t* name) {
        return files.Add(top.shown, std::wstring_view(path).substr(topLength, length - topLength), name);
    };
    // `found` refers to locals of this function, so the walk has to finish within it; Run does so
    // in the same expression.
    return tree::SearchWalk<WideListing, decltype(found)>(top.platform, pattern, 0, recursive, tree::Levels::Apart,
                                                          found)
        .Run();
}

}  // namespace kestrune::wide

using kestrune::capi::Guarded;

namespace {
constexpr kestrune::handles::Kind kFilesKind = kestrune::handles::Kind::Files;
}  // namespace

extern "C" DWORD WINAPI KestruneSearchFiles(const WCHAR* pszDirectory, const WCHAR* pszPattern, BOOL bRecursive,
                                            HKESTRUNE_FILES* phFiles) {
    return Guarded([&] {
        // Checked before the call below, which builds string views from both texts and must not be
        // given null.
        if (pszDirectory == nullptr || pszPattern == nullptr || phFiles == nullptr) {
            return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        }
        auto files = std::make_unique<KestruneFileList>();
        const DWORD code = kestrune::wide::SearchFiles(pszDirectory, pszPattern, bRecursive != FALSE, *files);
        if (code != ERROR_SUCCESS) return code;
        *phFiles = kestrune::handles::Register<HKESTRUNE_FILES>(kFilesKind, std::move(files));
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
}

extern "C" DWORD WINAPI KestruneGetFileCount(HKESTRUNE_FILES hFiles, DWORD* pdwCount) {
    DWORD result;
    const auto files = kestrune::handles::Lookup<const KestruneFileList>(hFiles, kFilesKind, result);
    if (!files) return result;
    if (pdwCount == nullptr) return ERROR_INVALID_PARAMETER;
    *pdwCount = static_cast<DWORD>(files->Count());  // Add keeps it within a DWORD
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI KestruneGetFile(HKESTRUNE_FILES hFiles, DWORD iFile, const WCHAR** ppszPath) {
    DWORD result;
    const auto files = kestrune::handles::Lookup<const KestruneFileList>(hFiles, kFilesKind, result);
    if (!files) return result;
    if (ppszPath == nullptr) return ERROR_INVALID_PARAMETER;
    if (iFile >= files->Count()) return ERROR_NOT_FOUND;
    *ppszPath = files->Path(iFile);
    return ERROR_SUCCESS;
}

extern "C" void WINAPI KestruneReleaseFiles(HKESTRUNE_FILES hFiles) { kestrune::handles::Release(hFiles, kFilesKind); }
