// The shortcut to a network connection: the connection item is found by its
// display name in the shell's Network Connections folder, and the link
// carries its absolute item ID list.
#ifndef KESTRUNE_CONNECTION_SHORTCUT_H
#define KESTRUNE_CONNECTION_SHORTCUT_H

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace kestrune {

// The Network Connections folder's place in the shell namespace, below the
// desktop: My Computer, Control Panel, Network Connections.
extern const wchar_t kNetworkConnectionsPath[];

// `linkPath` completed with ".lnk" unless it ends in it (any case); none when
// the completed path does not fit MAX_PATH bytes with its terminator.
std::optional<std::string> CompleteConnectionLinkPath(const char* linkPath);

// Byte size of an item ID list's elements, its terminator not counted; 0 for
// no list.
UINT ItemIdListSize(LPCITEMIDLIST list);

// A new list from `allocator` holding the elements of `first` (may be null)
// followed by `second` with its terminator; null when the allocation fails or
// a list or the allocator is missing.
LPITEMIDLIST ConcatIDList(IMalloc* allocator, LPCITEMIDLIST first, LPCITEMIDLIST second);

// The display name in `strRet` as narrow text in `name` (at most 259
// characters). An STRRET_OFFSET name lies inside `item`; an STRRET_WSTR
// string is freed here (CoTaskMemFree). False for an unknown kind or a failed
// conversion.
bool ConvertStrRet(STRRET* strRet, LPCITEMIDLIST item, char (&name)[MAX_PATH]);

// The absolute item ID list of the first connection whose display name equals
// `connectionName` (case-insensitive), made with `allocator` and owned by the
// caller; null when none has that name or the walk fails.
LPITEMIDLIST FindConnectionIDList(const char* connectionName, IMalloc* allocator);

// The display name in `strRet` as UTF-16 in `name`: an STRRET_WSTR string
// whole (and freed here), a narrow one (at most 259 bytes) converted from
// the system ANSI code page. False for an unknown kind or a failed
// conversion.
bool ConvertStrRetW(STRRET* strRet, LPCITEMIDLIST item, std::wstring& name);

// FindConnectionIDList for a UTF-16 name, compared as lstrcmpiW compares.
LPITEMIDLIST FindConnectionIDListW(const wchar_t* connectionName, IMalloc* allocator);

}  // namespace kestrune

#endif  // KESTRUNE_CONNECTION_SHORTCUT_H
