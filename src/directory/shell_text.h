// Rules for the UTF-16 texts of the C interface's shortcuts. Pure functions:
// no platform header, so they also build natively for the fuzz targets.
#ifndef KESTRUNE_SHELL_TEXT_H
#define KESTRUNE_SHELL_TEXT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The shell saves and loads links only under paths of at most 259 UTF-16
// units (MAX_PATH with its terminator); a link's target, working directory
// and icon path are held in buffers of the same size, its arguments and
// description in buffers of 1024 (INFOTIPSIZE). KestruneApi.h publishes
// them as KESTRUNE_LINK_PATH_CHARS and KESTRUNE_LINK_TEXT_CHARS.
// Lengths count UTF-16 units: a surrogate half, paired or alone, is one unit
// and is kept as it is. The callers pass texts up to their terminator, so a
// NUL never reaches these functions; one inside would count as any unit.
constexpr std::size_t kLinkPathChars = 259;
constexpr std::size_t kLinkTextChars = 1023;

// Whether `linkPath` ends in a file name: it is not empty and does not end
// in a separator, which would name a directory (a drive root "C:\\" would
// otherwise become the file "C:\\.lnk").
bool NamesAFile(std::wstring_view linkPath);

// `linkPath` unchanged when it ends in ".lnk" (ASCII letters in any case),
// else with ".lnk" appended; none when it names no file or the result is
// longer than kLinkPathChars: it is never cut, which would save the link
// under another name than the one asked for.
std::optional<std::wstring> CompleteWideLinkPath(std::wstring_view linkPath);

// A directory text that ends with a backslash, one appended when missing
// (an empty text stays empty).
std::wstring WithTrailingBackslash(std::wstring_view directory);

}  // namespace kestrune

#endif  // KESTRUNE_SHELL_TEXT_H
