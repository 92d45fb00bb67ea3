// Path text rules shared by the directory utilities, the file search and the
// shortcuts. Pure functions: standard C++ only, no platform header.
//
// The backslash is the only separator these functions hand out or split at;
// the slash is an ordinary character to them, except where a rule guards
// against what the platform would make of a text (it treats both alike).
// Every scan walks whole characters of the text's code page, told apart by
// the caller's LeadBytes table, so that the trail byte 0x5C of a double-byte
// character is never taken for a backslash.
#ifndef KESTRUNE_PATH_TEXT_H
#define KESTRUNE_PATH_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../frame/code_page_text.h"

namespace kestrune {

// Position of the last backslash character of `text`; npos when none.
std::size_t LastBackslash(const std::string& text, const LeadBytes& lead);

// The length of each directory prefix of `path`, shortest first: the text in
// front of each backslash character. For C:\Data\Logs\today.txt these are the
// lengths of C:, C:\Data and C:\Data\Logs; the text after the last backslash
// is no prefix. One number per backslash, so memory stays linear in `path`.
std::vector<std::size_t> DirectoryPrefixLengths(const std::string& path, const LeadBytes& lead = LeadBytes());

// `path` up to and including its last backslash; none without a backslash.
std::optional<std::string> DirectoryPart(const std::string& path, const LeadBytes& lead = LeadBytes());

// The name after the last backslash of `path`, cut to its first nine
// characters when it holds a character that no file name may hold (one of
// \ / : * ? " < > |); none when `path` holds no backslash.
std::optional<std::string> FileNamePart(const std::string& path, const LeadBytes& lead = LeadBytes());

// Appends a backslash unless `path` already ends with a backslash character
// (or is empty). After a lone lead byte the backslash becomes its trail byte,
// so the text still ends in no backslash: the walks refuse such a text
// (EndsInLoneLeadByte) before they add one.
void EnsureTrailingBackslash(std::string& path, const LeadBytes& lead = LeadBytes());

// Whether `path` names the root of a drive or of a network share, which no
// tree delete may empty: the rule of the UTF-16 functions (wide::NamesRoot),
// over the characters of the code page. \, X:, X:\, \\server\share, \\server
// and \\, each also with more trailing separators, the slash counting as one;
// the device forms \\?\X:, \\.\X:, \??\X:, \\?\Volume{...},
// \\?\UNC\server\share (\??\UNC\... too), a volume's device name
// \\?\GLOBALROOT\Device\HarddiskVolume1, and a share named through a
// redirector device, \\?\GLOBALROOT\Device\Mup\server\share and the like.
bool NamesDriveOrShareRoot(const std::string& path, const LeadBytes& lead = LeadBytes());

// Whether a search pattern keeps the search inside the searched directory:
// it must not start with a separator, name a drive (X: in front, or a colon
// in its directory part) or hold a parent component (.., or any other
// component of dots and spaces with two dots or more, which the platform
// reads as ..; as the last component it would list the parent itself). Both
// separators count, as they do for the platform.
bool PatternStaysInDirectory(const std::string& pattern, const LeadBytes& lead = LeadBytes());

// The directory of the program from what GetModuleFileNameA wrote into a
// buffer of `capacity` characters, `copied` being its result: none when the
// call failed, when the path did not fit (it was cut), or when it holds no
// backslash.
std::optional<std::string> ModuleDirectory(const char* buffer, std::uint32_t copied, std::uint32_t capacity,
                                           const LeadBytes& lead = LeadBytes());

}  // namespace kestrune

#endif  // KESTRUNE_PATH_TEXT_H
