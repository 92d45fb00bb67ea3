// Collecting the files below a directory that match a wildcard pattern.
#include "file_search.h"

#include <exception>

#include "../frame/caller_text.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "Kestrune.h"
#include "../frame/ansi_code_page.h"
#include "path_text.h"
#include "tree_search.h"

namespace kestrune {

namespace {

// The ANSI face's listing calls, for the search walk.
struct AnsiListing {
    using Char = char;
    using Entry = WIN32_FIND_DATAA;
    static HANDLE First(const std::string& pattern, Entry& entry) {
        return sys::FindFirstFileA(pattern.c_str(), &entry);
    }
    static BOOL Next(HANDLE listing, Entry& entry) { return sys::FindNextFileA(listing, &entry); }
};

}  // namespace

void SearchTree(std::string& directory, bool recurse, const std::string& pattern, std::size_t patternDirectory,
                std::vector<std::string>& results) {
    // Each path goes into the caller's vector as soon as it is found: when
    // memory runs out, what was found so far stays there.
    const auto found = [&results](const std::string& path, std::size_t length, const char* name) {
        results.push_back(path.substr(0, length) + name);
        return true;
    };
    tree::SearchWalk<AnsiListing, decltype(found)>(directory, pattern, patternDirectory, recurse,
                                                   tree::Levels::FromMatches, found)
        .Run();  // a directory that cannot be listed has no results
}

}  // namespace kestrune

void CDirectoryEx::SearchFile(std::string strDirectory, bool bRecursive, std::string strPattern,
                              std::vector<std::string>& vecFiles) {
    try {
        // An empty text would name the root of the current drive; a text
        // holding a NUL would be cut there by the platform, one whose last
        // character is cut off would join the appended backslash; a pattern
        // that leads out of the directory (..\*) would list its parents at
        // every level, without end.
        if (strDirectory.empty() || kestrune::HoldsNul(strDirectory) || kestrune::HoldsNul(strPattern)) return;
        const kestrune::LeadBytes lead = kestrune::AnsiLeadBytes();
        if (kestrune::EndsInLoneLeadByte(strDirectory, lead) || !kestrune::PatternStaysInDirectory(strPattern, lead)) {
            return;
        }
        kestrune::EnsureTrailingBackslash(strDirectory, lead);
        const std::size_t separator = kestrune::LastBackslash(strPattern, lead);
        const std::size_t patternDirectory = separator == std::string::npos ? 0 : separator + 1;
        kestrune::SearchTree(strDirectory, bRecursive, strPattern, patternDirectory, vecFiles);
    } catch (const std::exception&) {
        // Memory ran out, or the list reached the largest size a vector can
        // hold: the paths found so far stay in the results.
    }
}
