// The tree creation under both faces (CDirectoryEx::CreateMultipleDirectory
// and KestruneCreateDirectoryTree): every level made in turn, shortest
// first, generic over the character type.
#ifndef KESTRUNE_TREE_CREATE_H
#define KESTRUNE_TREE_CREATE_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kestrune::tree {

// Makes each level of `path` with `make` (CreateDirectoryA or W), shortest
// first, going on past failures: the level ending at each of `ends` (the
// faces' own rule for where levels end). Each level is the path itself,
// ended for the call at that position, so memory stays linear in the path;
// `path` holds its text again on return. Only the deepest level's outcome
// counts (a level above that could not be made shows in it): ERROR_SUCCESS
// when it was made now, else the platform's code. ERROR_SUCCESS for no levels.
template <class Char, class Make>
DWORD MakeLevels(std::basic_string<Char>& path, const std::vector<std::size_t>& ends, Make make) {
    DWORD deepest = ERROR_SUCCESS;
    for (const std::size_t end : ends) {
        const Char kept = path[end];  // a separator, or the terminator at the end
        path[end] = Char('\0');
        const bool made = make(path.c_str(), nullptr) != FALSE;
        const DWORD code = made ? ERROR_SUCCESS : ::GetLastError();
        path[end] = kept;
        deepest = made ? ERROR_SUCCESS : code == ERROR_SUCCESS ? ERROR_INTERNAL_ERROR : code;
    }
    return deepest;
}

}  // namespace kestrune::tree

#endif  // KESTRUNE_TREE_CREATE_H
