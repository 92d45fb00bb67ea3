// Path splitting shared by the directory utilities and the file search.
// The backslash is the only separator; the slash is an ordinary character.
#ifndef KESTRUNE_PATH_TEXT_H
#define KESTRUNE_PATH_TEXT_H

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The text in front of each backslash of `path`, shortest first: for
// C:\Data\Logs\today.txt that is C:, C:\Data and C:\Data\Logs. The text
// after the last backslash is not a prefix.
std::vector<std::string> DirectoryPrefixes(const std::string& path);

// `path` up to and including its last backslash; none without a backslash.
std::optional<std::string> DirectoryPart(const std::string& path);

// Appends a backslash unless `path` already ends with one (or is empty).
void EnsureTrailingBackslash(std::string& path);

// The directory of the program from what GetModuleFileNameA wrote into a
// buffer of `capacity` characters, `copied` being its result: none when the
// call failed, when the path did not fit (it was cut), or when it holds no
// backslash.
std::optional<std::string> ModuleDirectory(const char* buffer, DWORD copied, DWORD capacity);

}  // namespace kestrune

#endif  // KESTRUNE_PATH_TEXT_H
