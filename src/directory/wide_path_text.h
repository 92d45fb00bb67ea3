// Path rules of the UTF-16 directory functions. Pure functions over views
// of text with a length: standard C++ only, no platform header, so they are
// table-tested and fuzzed natively (where wchar_t holds one UTF-16 unit per
// element as well).
//
// As for the ANSI functions, the backslash is the only separator these
// functions split at or hand out; the rules that guard the tree walks count
// the slash as one too, as the platform does outside the literal \\?\ form.
#ifndef KESTRUNE_WIDE_PATH_TEXT_H
#define KESTRUNE_WIDE_PATH_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::wide {

// The longest path the platform's wide file calls take, in UTF-16 units.
constexpr std::size_t kLongestPath = 32767;

// Whether `text` holds a NUL: the platform would read it only up to there
// and act on a shorter path than the caller gave.
bool HoldsNul(std::wstring_view text);

// Whether `path` is in a form that the platform takes literally, without
// resolving . and .. or turning slashes into backslashes: \\?\ and \??\.
bool IsLiteralForm(std::wstring_view path);

// Whether a path in the literal form holds a . or .. component (either
// separator counting), which it cannot resolve and would hand on as a name.
bool HoldsDotComponent(std::wstring_view path);

// Whether `path` holds one of the listing's wildcards * ? < > " (outside the
// ? of a \\?\ or \??\ prefix): no directory name holds one, and a listing
// of such a path would name other entries than the caller's.
bool HoldsWildcard(std::wstring_view path);

// Whether `path` names the root of a drive or share, which no tree delete
// may empty: the empty path and separators only (the current drive's root),
// X:, X:\, \\server, \\server\share, and the device forms \\?\X:, \\.\X:,
// \??\X:, \\?\Volume{...}, \\?\UNC\server\share, \??\UNC\server\share, a
// volume's device name \\?\GLOBALROOT\Device\HarddiskVolume1 and a share
// through a redirector device, \\?\GLOBALROOT\Device\Mup\server\share (also
// LanmanRedirector, and with the redirectors' ;-prefixes in front of the
// server); each with any trailing separators, the slash counting as one.
// The one rule of path_rules.h, which the ANSI functions use as well.
bool NamesRoot(std::wstring_view path);

// The form of a full path that the wide file calls take at any length:
// X:\... becomes \\?\X:\... and \\server\share\... becomes
// \\?\UNC\server\share\...; every other text (already in a device form,
// or not absolute) is returned as it is.
std::wstring ExtendedLengthForm(std::wstring_view fullPath);

// The end of each directory level of an absolute `path` below its root, in
// order: for \\?\C:\A\B\ the lengths of \\?\C:\A and \\?\C:\A\B. Empty for
// a root. One number per level, so memory stays linear in the path.
std::vector<std::size_t> DirectoryLevelEnds(std::wstring_view path);

// Whether `pattern` is a pattern for one file name, so that a listing of
// directory + pattern lists entries of that directory only: not empty, no
// separator (either kind), no colon (a drive or a stream), and not a parent
// component (dots and spaces with two dots or more, which the platform reads
// as ..).
bool IsFileNamePattern(std::wstring_view pattern);

// Whether a listed name is "." or "..", the directory itself or its parent.
bool IsDotName(std::wstring_view name);

// `path` up to and including its last backslash; none without a backslash.
std::optional<std::wstring_view> DirectoryPart(std::wstring_view path);

// The text after the last backslash of `path`; the whole path without one.
std::wstring_view FileNamePart(std::wstring_view path);

// The program's directory from what GetModuleFileNameW wrote into a buffer
// of `capacity` units, `copied` being its result: none when the call failed,
// when the path did not fit (it was cut) or when it holds no backslash.
std::optional<std::wstring_view> ModuleDirectory(const wchar_t* buffer, std::uint32_t copied, std::uint32_t capacity);

}  // namespace kestrune::wide

#endif  // KESTRUNE_WIDE_PATH_TEXT_H
