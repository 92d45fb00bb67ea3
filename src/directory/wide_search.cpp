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
#include "wide_path_text.h"

bool KestruneFileList::Add(std::wstring_view directory, std::wstring_view below, std::wstring_view name) {
    if (starts.size() >= MAXDWORD) return false;
    starts.push_back(text.size());
    text.insert(text.end(), directory.begin(), directory.end());
    text.insert(text.end(), below.begin(), below.end());
    text.insert(text.end(), name.begin(), name.end());
    text.push_back(L'\0');
    return true;
}

namespace kestrune::wide {

namespace {

// One search. In each directory the platform matches the pattern against
// the file names (a listing of directory + pattern, whose directories are
// left out); with the pattern "*" that listing also gives the
// subdirectories. Otherwise, when the search is recursive, a listing of
// directory + "*" gives them. Every subdirectory that is not a link is
// searched; the open listings, one per level, are kept on the heap.
class SearchWalk {
public:
    SearchWalk(ResolvedDirectory& top, std::wstring_view pattern, bool recursive, KestruneFileList& files)
        : shown_(top.shown),
          path_(top.platform),
          topLength_(path_.size()),
          pattern_(pattern),
          everything_(pattern == L"*"),
          recursive_(recursive),
          files_(files) {}

    DWORD Run() {
        bool have = false;
        const DWORD code = Enter(have);
        if (code != ERROR_SUCCESS) return code;
        while (!levels_.empty()) {
            if (!have) {
                levels_.pop_back();
                have = !levels_.empty() && Next();
                continue;
            }
            if (!IsDotName(entry_.cFileName)) {
                if (entry_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (recursive_ && (entry_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                        path_.resize(levels_.back().length);
                        path_ += entry_.cFileName;
                        path_ += L'\\';
                        const std::size_t depth = levels_.size();
                        const DWORD entered = Enter(have);
                        if (entered == ERROR_NOT_ENOUGH_MEMORY) return entered;
                        // A subdirectory that cannot be listed is left out.
                        if (levels_.size() > depth) continue;
                    }
                } else if (everything_ && !files_.Add(shown_, Below(levels_.back().length), entry_.cFileName)) {
                    return ERROR_NOT_ENOUGH_MEMORY;
                }
            }
            have = Next();
        }
        return ERROR_SUCCESS;
    }

private:
    struct Level {
        UniqueFindHandle listing;
        std::size_t length;  // of path_ with this directory and its backslash
    };

    // The part of a directory of the walk below the searched one.
    std::wstring_view Below(std::size_t length) const {
        return std::wstring_view(path_).substr(topLength_, length - topLength_);
    }

    // Takes in the directory path_ names: its matches, and a level with its
    // first entry in entry_ (have) when its subdirectories are to be met.
    DWORD Enter(bool& have) {
        have = false;
        const std::size_t length = path_.size();
        if (!everything_) {
            path_ += pattern_;
            UniqueFindHandle matches(OpenListing(path_, entry_));
            path_.resize(length);
            if (!matches) {
                const DWORD code = LastErrorOfFailure();
                if (code != ERROR_FILE_NOT_FOUND) return code;  // else: nothing matches
            } else {
                do {
                    if ((entry_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                        !files_.Add(shown_, Below(length), entry_.cFileName)) {
                        return ERROR_NOT_ENOUGH_MEMORY;
                    }
                } while (sys::FindNextFileW(matches.get(), &entry_));
            }
            if (!recursive_) return ERROR_SUCCESS;
        }
        path_ += L'*';
        UniqueFindHandle listing(OpenListing(path_, entry_));
        path_.resize(length);
        if (!listing) return LastErrorOfFailure();
        levels_.push_back({std::move(listing), length});
        have = true;
        return ERROR_SUCCESS;
    }

    bool Next() { return sys::FindNextFileW(levels_.back().listing.get(), &entry_) != FALSE; }

    const std::wstring& shown_;
    std::wstring& path_;
    const std::size_t topLength_;
    const std::wstring_view pattern_;
    const bool everything_;
    const bool recursive_;
    KestruneFileList& files_;
    std::vector<Level> levels_;
    WIN32_FIND_DATAW entry_;
};

}  // namespace

DWORD SearchFiles(std::wstring_view directory, std::wstring_view pattern, bool recursive, KestruneFileList& files) {
    if (HoldsNul(pattern) || !IsFileNamePattern(pattern)) return ERROR_INVALID_PARAMETER;
    if (pattern.size() > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    ResolvedDirectory top;
    const DWORD resolved = ResolveDirectory(directory, top);
    if (resolved != ERROR_SUCCESS) return resolved;
    return SearchWalk(top, pattern, recursive, files).Run();
}

}  // namespace kestrune::wide

using kestrune::capi::Guarded;

namespace {
constexpr kestrune::handles::Kind kFilesKind = kestrune::handles::Kind::Files;
}  // namespace

extern "C" DWORD WINAPI KestruneSearchFiles(const WCHAR* pszDirectory, const WCHAR* pszPattern, BOOL bRecursive,
                                            HKESTRUNE_FILES* phFiles) {
    return Guarded([&] {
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

extern "C" DWORD WINAPI KestruneGetFilePath(HKESTRUNE_FILES hFiles, DWORD iFile, const WCHAR** ppszPath) {
    DWORD result;
    const auto files = kestrune::handles::Lookup<const KestruneFileList>(hFiles, kFilesKind, result);
    if (!files) return result;
    if (ppszPath == nullptr) return ERROR_INVALID_PARAMETER;
    if (iFile >= files->Count()) return ERROR_NOT_FOUND;
    *ppszPath = files->Path(iFile);
    return ERROR_SUCCESS;
}

extern "C" void WINAPI KestruneReleaseFiles(HKESTRUNE_FILES hFiles) {
    kestrune::handles::Release(hFiles, kFilesKind);
}
