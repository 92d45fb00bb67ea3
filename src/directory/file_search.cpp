// Collecting the files below a directory that match a wildcard pattern.
#include "file_search.h"

#include <cstring>

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "Kestrune.h"
#include "path_text.h"

namespace kestrune {

void SearchTree(std::string& directory, bool recurse, const std::string& pattern,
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
        const std::size_t separator = pattern.rfind('\\');
        if (separator != std::string::npos) listed += separator + 1;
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
                if (recurse) {
                    directory += '\\';
                    SearchTree(directory, recurse, pattern, results);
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
    // An empty text would name the root of the current drive.
    if (strDirectory.empty()) return;
    kestrune::EnsureTrailingBackslash(strDirectory);
    kestrune::SearchTree(strDirectory, bRecursive, strPattern, vecFiles);
}
