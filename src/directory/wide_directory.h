// The UTF-16 directory functions of the C interface, over texts with a
// length, and what the tree functions share: the caller's directory made
// ready for the wide file calls, and the listing by name of the search.
#ifndef KESTRUNE_WIDE_DIRECTORY_H
#define KESTRUNE_WIDE_DIRECTORY_H

#include <windows.h>

#include <string>
#include <string_view>

namespace kestrune::wide {

// A caller's directory as the walks use it.
struct ResolvedDirectory {
    std::wstring shown;     // the full path in the caller's spelling, ending with a backslash
    std::wstring platform;  // the same in the form the wide calls take at any length
    bool root = false;      // the path, or the full path made of it, names a drive or share root
};

// Makes `path` ready for the walks: relative components resolved as the
// platform resolves them and the \\?\ prefix added (a path already in the
// \\?\ or \??\ form is taken as it stands). ERROR_INVALID_PARAMETER for an
// empty text, one holding a NUL or a wildcard, and a literal form holding a
// . or .. component; ERROR_FILENAME_EXCED_RANGE beyond the platform's
// longest path; the platform's code when it cannot make a full path.
DWORD ResolveDirectory(std::wstring_view path, ResolvedDirectory& resolved);

// Opens a listing of `pattern` (a path with a trailing file-name pattern)
// with the platform's own wildcard match, filling `entry` with its first
// entry; INVALID_HANDLE_VALUE with the platform's code set when it does not
// open. Close it with FindClose.
HANDLE OpenListing(const std::wstring& pattern, WIN32_FIND_DATAW& entry);

// The platform's last error, never ERROR_SUCCESS: for a failed call.
DWORD LastErrorOfFailure();

// What the C functions of the same names do, on texts with a length (see
// KestruneApi.h).
DWORD CreateDirectoryTree(std::wstring_view path);
DWORD DeleteDirectoryTree(std::wstring_view path);
DWORD ProgramDirectory(std::wstring& directory);

}  // namespace kestrune::wide

#endif  // KESTRUNE_WIDE_DIRECTORY_H
