// Desktop shortcuts: the link-file naming rule and the save step that the
// program shortcut and the connection shortcut share.
#ifndef KESTRUNE_SHORTCUTS_H
#define KESTRUNE_SHORTCUTS_H

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "../frame/com_ptr.h"

namespace kestrune {

// A new shell link object; empty when COM cannot make one.
ComPtr<IShellLinkA> CreateShellLink();

// `linkPath` unchanged when it ends in ".lnk" (any case), else with ".lnk"
// appended.
std::string CompleteLinkPath(const std::string& linkPath);

// Saves the link object at `completedPath` (narrow, system ANSI code page)
// through its IPersistFile interface, remembering the name. The path must fit
// MAX_PATH UTF-16 units with its terminator; a longer one is not saved.
// Gives the save's own result, or a failure code when no save was attempted
// (no persist interface, or the path does not convert or fit).
HRESULT SaveLink(IShellLinkA* link, const char* completedPath);

}  // namespace kestrune

#endif  // KESTRUNE_SHORTCUTS_H
