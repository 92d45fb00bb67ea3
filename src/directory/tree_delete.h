// The tree delete under both faces (CDirectoryEx::DeleteDirectory and
// KestruneDeleteDirectoryTree): what it checks is what it deletes.
//
// The directory above the one named is opened by path and asked for the
// named entry; from there every entry is opened relative to the handle of
// the directory that listed it, without following a link (a link is opened
// as itself), and checked on its own handle: it is taken only when the
// handle is the entry listed (the listed file ID, the directory's path and
// the listed name; a directory on the volume of the tree), then listed
// through that handle (a directory) and deleted through it. A link met at
// any point is removed as a link and never entered, so no rename or link
// put in place during the walk can lead it out of the tree. Depth first in
// listing order; each directory goes after its contents; the walk goes on
// past every failure. One open directory and a 4 KB block per level, one
// block for a handle's path and the path of the directory being listed are
// kept on the heap.
//
// Each entry is deleted as it is; only when that fails are its attributes
// reset to normal (read-only, hidden and system cleared) and the delete
// tried once more, so an entry that goes at once keeps its attributes (a
// file whose other hard-linked name lies outside the tree keeps them there).
// A file that cannot be opened for its delete (held open, denied) is left
// with normal attributes; a directory that cannot be listed or entered is
// left as it is.
//
// Wine 8 opens a Unix symbolic link as its target even when asked for the
// link itself: the handle has the target's path (and, where the listing
// shows the link, its file ID too), so the path check leaves every such
// link, reported as ERROR_NOT_A_REPARSE_POINT (docs/wine.md).
#ifndef KESTRUNE_TREE_DELETE_H
#define KESTRUNE_TREE_DELETE_H

#include <windows.h>

#include <string_view>

namespace kestrune::tree {

// Deletes the directory `path` names (a full path, in the form the caller's
// face uses: \\?\ for the UTF-16 face, as given for the ANSI one; trailing
// backslashes allowed; no root) and everything below it. ERROR_SUCCESS when
// all of it went; else the first failure's code, the rest deleted all the
// same: ERROR_DIRECTORY when the path names a file (nothing deleted),
// ERROR_NOT_A_REPARSE_POINT for an entry that could not be opened as itself
// (a link the platform follows, or an entry put in its place meanwhile),
// ERROR_SHARING_VIOLATION for an entry that another program holds open
// (a search of the same tree may hold a listing of a directory open).
DWORD DeleteTree(std::wstring_view path);

}  // namespace kestrune::tree

#endif  // KESTRUNE_TREE_DELETE_H
