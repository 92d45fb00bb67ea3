// The walk behind CDirectoryEx::SearchFile.
#ifndef KESTRUNE_FILE_SEARCH_H
#define KESTRUNE_FILE_SEARCH_H

#include <string>
#include <vector>

namespace kestrune {

// Appends to `results` the full path of every file of `directory` (which
// ends with a backslash) that `pattern` matches, and, when `recurse` is set,
// searches the subdirectories that the listing meets, depth first in listing
// order. A level where the pattern matches nothing is listed through "*.*":
// none of its files is taken, all of its subdirectories are searched.
// `directory` is used as scratch space and holds its original text again on
// a normal return.
void SearchTree(std::string& directory, bool recurse, const std::string& pattern,
                std::vector<std::string>& results);

}  // namespace kestrune

#endif  // KESTRUNE_FILE_SEARCH_H
