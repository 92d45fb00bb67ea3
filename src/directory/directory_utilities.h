// The directory-tree walk behind CDirectoryEx::DeleteDirectory.
#ifndef KESTRUNE_DIRECTORY_UTILITIES_H
#define KESTRUNE_DIRECTORY_UTILITIES_H

#include <string>

namespace kestrune {

// Deletes everything below `directory` (which ends with a backslash), depth
// first in listing order, then the directory itself; failures are ignored.
// Each entry is deleted as it is; only when that fails are its attributes
// reset to normal (read-only, hidden and system cleared) and the delete tried
// once more. A directory entry that is a reparse point (junction, mount
// point, link) is removed itself, never walked. `directory` is used as
// scratch space and holds its original text again on return.
void DeleteTree(std::string& directory);

// The full path that the platform makes of `path`, its relative components
// resolved as the platform resolves them; empty when it cannot make one.
std::string FullPathOf(const std::string& path);

}  // namespace kestrune

#endif  // KESTRUNE_DIRECTORY_UTILITIES_H
