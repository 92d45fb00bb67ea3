// The file search under both faces (CDirectoryEx::SearchFile and
// KestruneSearchFiles): one iterative walk over listings by name, generic
// over the character type, with the faces' two ways of listing a level as
// an explicit option. Depth first in listing order; the open listings, one
// per level, are kept on the heap, so neither the stack nor memory grows
// with more than the depth. A subdirectory that is a reparse point
// (junction, mount point, link) is never searched, so a link back up the
// tree cannot make the walk endless; a subdirectory that cannot be listed
// is left out and the search goes on.
#ifndef KESTRUNE_TREE_SEARCH_H
#define KESTRUNE_TREE_SEARCH_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "../frame/unique_any.h"
#include "path_rules.h"

namespace kestrune::tree {

// How the levels of a search are listed.
enum class Levels {
    // Through the pattern; the subdirectories that listing meets are searched
    // (when recursive). A level where the pattern matches nothing is listed
    // through "*.*": none of its files is taken, all its subdirectories are
    // searched. A pattern may have a directory part (Sub\*.txt): the entries
    // lie there. The ANSI face.
    FromMatches,
    // The files through the pattern, the subdirectories (when recursive)
    // through "*", which with the pattern "*" is one listing. The UTF-16 face.
    Apart,
};

// The search's listing calls in the face's character type: Face::Char,
// Face::Entry (its WIN32_FIND_DATA), Face::First(pattern, entry) (a listing
// handle or INVALID_HANDLE_VALUE with the platform's code set) and
// Face::Next(listing, entry). `Found` is called as found(path, length,
// name) for each file taken, the file's directory being path's first
// `length` characters; it returns false to stop the search.
template <class Face, class Found>
class SearchWalk {
public:
    using Char = typename Face::Char;
    using Text = std::basic_string<Char>;

    // `path` is the directory searched, ending with a backslash, and the
    // walk's scratch space; `patternDirectory` the length of the pattern's
    // directory part up to its last backslash (FromMatches only).
    SearchWalk(Text& path, std::basic_string_view<Char> pattern, std::size_t patternDirectory, bool recursive,
               Levels levels, Found found)
        : path_(path),
          pattern_(pattern),
          patternDirectory_(patternDirectory),
          everything_(pattern.size() == 1 && pattern[0] == Char('*')),
          recursive_(recursive),
          levels_(levels),
          found_(found) {}

    // ERROR_SUCCESS; the code of the failure when the searched directory
    // itself cannot be listed; ERROR_NOT_ENOUGH_MEMORY when `found` stopped it.
    DWORD Run() {
        const std::size_t top = path_.size();
        bool have = false;
        const DWORD code = Enter(have);
        if (code != ERROR_SUCCESS) return code;
        while (!open_.empty()) {
            if (!have) {
                open_.pop_back();
                have = !open_.empty() && Next();
                continue;
            }
            const Level& level = open_.back();
            if (!rules::IsDotName(std::basic_string_view<Char>(entry_.cFileName))) {
                if (entry_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (level.enter && (entry_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                        path_.resize(level.length);
                        path_ += entry_.cFileName;
                        path_ += Char('\\');
                        const std::size_t depth = open_.size();
                        const DWORD entered = Enter(have);
                        if (entered == ERROR_NOT_ENOUGH_MEMORY) return entered;
                        // Entered: `have` is its first entry. Else left out.
                        if (open_.size() > depth) continue;
                    }
                } else if (level.take && !found_(path_, level.length, entry_.cFileName)) {
                    return ERROR_NOT_ENOUGH_MEMORY;
                }
            }
            have = Next();
        }
        path_.resize(top);
        return ERROR_SUCCESS;
    }

private:
    struct Level {
        UniqueFindHandle listing;
        std::size_t length;  // of path_ up to the directory its entries lie in
        bool take;           // its files are results
        bool enter;          // its subdirectories are searched
    };

    static DWORD LastError() {
        const DWORD code = ::GetLastError();
        return code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code;
    }

    // Opens the listing of path_ + `pattern` as a level; whether it opened.
    bool Open(std::basic_string_view<Char> pattern, std::size_t length, bool take, bool enter, bool& have) {
        path_ += pattern;
        UniqueFindHandle listing(Face::First(path_, entry_));
        if (!listing) return false;
        open_.push_back(Level{std::move(listing), length, take, enter});
        have = true;
        return true;
    }

    // Takes in the directory path_ names: its matches, and a level with its
    // first entry in entry_ (have) when its entries are still to be met.
    DWORD Enter(bool& have) {
        have = false;
        const std::size_t length = path_.size();
        static constexpr Char kAll[] = {Char('*'), Char('.'), Char('*'), Char('\0')};
        if (levels_ == Levels::FromMatches) {
            // Left as it is on success: the entries lie in path_ up to the
            // pattern's directory part.
            if (Open(pattern_, length + patternDirectory_, true, recursive_, have)) return ERROR_SUCCESS;
            path_.resize(length);
            if (!recursive_) return ERROR_SUCCESS;
            if (Open(std::basic_string_view<Char>(kAll, 3), length, false, true, have)) return ERROR_SUCCESS;
            const DWORD code = LastError();
            path_.resize(length);
            return code;
        }
        if (!everything_) {
            path_ += pattern_;
            UniqueFindHandle matches(Face::First(path_, entry_));
            path_.resize(length);
            if (!matches) {
                const DWORD code = LastError();
                if (code != ERROR_FILE_NOT_FOUND) return code;  // else: nothing matches
            } else {
                do {
                    if ((entry_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                        !found_(path_, length, entry_.cFileName)) {
                        return ERROR_NOT_ENOUGH_MEMORY;
                    }
                } while (Face::Next(matches.get(), entry_));
            }
            if (!recursive_) return ERROR_SUCCESS;
        }
        const bool opened = Open(std::basic_string_view<Char>(kAll, 1), length, everything_, recursive_, have);
        const DWORD code = opened ? ERROR_SUCCESS : LastError();
        path_.resize(length);
        return code;
    }

    bool Next() { return Face::Next(open_.back().listing.get(), entry_) != FALSE; }

    Text& path_;
    const std::basic_string_view<Char> pattern_;
    const std::size_t patternDirectory_;
    const bool everything_;
    const bool recursive_;
    const Levels levels_;
    Found found_;
    std::vector<Level> open_;
    typename Face::Entry entry_{};
};

}  // namespace kestrune::tree

#endif  // KESTRUNE_TREE_SEARCH_H
