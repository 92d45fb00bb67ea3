// The walk behind CDirectoryEx::SearchFile.
#ifndef KESTRUNE_FILE_SEARCH_H
#define KESTRUNE_FILE_SEARCH_H

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune {

// Appends to `results` the full path of every file of `directory` (which
// ends with a backslash) that `pattern` matches, and, when `recurse` is set,
// searches the subdirectories that the listing meets, depth first in listing
// order; a subdirectory that is a reparse point (junction, mount point, link)
// is not searched, so a link back up the tree cannot make the walk endless.
// A level where the pattern matches nothing is listed through "*.*": none of
// its files is taken, all of its subdirectories are searched. The search
// walk of both faces (tree_search.h), listing its levels FromMatches.
// `patternDirectory` is the length of the pattern's directory part, up to and
// including its last backslash (0 without one): the entries of a matching
// listing lie there. `directory` is used as scratch space.
void SearchTree(std::string& directory, bool recurse, const std::string& pattern, std::size_t patternDirectory,
                std::vector<std::string>& results);

}  // namespace kestrune

#endif  // KESTRUNE_FILE_SEARCH_H
