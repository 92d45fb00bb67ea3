// Collecting the files below a directory that match a wildcard pattern.
#include "file_search.h"

#include <cstring>
#include <exception>

#include "../frame/caller_text.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "Kestrune.h"
#include "../frame/ansi_code_page.h"
#include "path_text.h"

namespace kestrune {

void SearchTree(std::string& directory, bool recurse, const std::string& pattern, std::size_t patternDirectory,
                std::vector<std::string>& results) {
    const std::size_t length = directory.size();
    WIN32_FIND_DATAA entry{};
    directory += pattern;
    UniqueFindHandle listing(sys::FindFirstFileA(directory.c_str(), &entry));
    const bool matched = listing.valid();
    // The entries of the listing lie in the searched directory, or, for a
    // pattern such as Sub\*.txt, in the pattern's own directory part.
    std::size_t listed = length;
    if (matched) {
        listed += patternDirectory;
    } else {
        directory.resize(length);
        directory += "*.*";
        listing.reset(sys::FindFirstFileA(directory.c_str(), &entry));
    }
    if (listing) {
        do {
            const char* name = entry.cFileName;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            directory.resize(listed);
            directory += name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (recurse && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                    directory += '\\';
                    SearchTree(directory, recurse, pattern, patternDirectory, results);
                }
            } else if (matched) {
                results.push_back(directory);
            }
        } while (sys::FindNextFileA(listing.get(), &entry));
    }
    directory.resize(length);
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
