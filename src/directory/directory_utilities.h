// What CDirectoryEx::DeleteDirectory needs besides the tree delete.
#ifndef KESTRUNE_DIRECTORY_UTILITIES_H
#define KESTRUNE_DIRECTORY_UTILITIES_H

#include <string>

namespace kestrune {

// `text` in the ANSI code page as UTF-16; false for an empty text or one
// that does not convert.
bool WidenAnsi(const std::string& text, std::wstring& wide);

// The full path that the platform makes of `path`, its relative components
// resolved as the platform resolves them; empty when it cannot make one.
std::string FullPathOf(const std::string& path);

}  // namespace kestrune

#endif  // KESTRUNE_DIRECTORY_UTILITIES_H
