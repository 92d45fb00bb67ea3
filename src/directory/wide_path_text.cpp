/*
 * Answers questions about UTF-16 paths and cuts or rewrites them as text alone, without asking the
 * file system. Component splitting and root detection go to the shared rules, run here one UTF-16
 * unit at a time. Functions that return a view point into the caller's text, which must outlive
 * the result.
 */
#include "wide_path_text.h"

#include "path_rules.h"

namespace kestrune::wide {

namespace {

using rules::Component;
using rules::IsSeparator;

std::vector<Component> Components(std::wstring_view text) { return rules::Components(text, rules::EachUnit{}); }

// A text shorter than the prefix compares unequal, since substr stops at the end.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Calls that take a terminated string would stop at an inner NUL and act on a shorter path.
bool HoldsNul(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

bool IsLiteralForm(std::wstring_view path) { return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\??\\"); }

bool HoldsDotComponent(std::wstring_view path) {
    for (const Component& component : Components(path)) {
        if (rules::IsDotName(path.substr(component.first, component.second - component.first))) return true;
    }
    return false;
}

bool HoldsWildcard(std::wstring_view path) {
    // Both literal prefixes are four units long and hold a question mark, which must not count as
    // a wildcard.
    const std::size_t start = IsLiteralForm(path) ? 4 : 0;
    return path.find_first_of(L"*?<>\"", start) != std::wstring_view::npos;
}

bool NamesRoot(std::wstring_view path) { return rules::NamesRoot(path, rules::EachUnit{}); }

std::wstring ExtendedLengthForm(std::wstring_view path) {
    std::wstring extended;
    std::size_t rest = 0;
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && IsSeparator(path[2]);
    const bool share = path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]) &&
                       !(path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]));
    if (drive) {
        extended = L"\\\\?\\";
    } else if (share) {
        extended = L"\\\\?\\UNC\\";
        // Skips the two leading separators, which the UNC prefix replaces.
        rest = 2;
    } else {
        return std::wstring(path);
    }
    // In the literal form the slash is no separator any more.
    extended.reserve(extended.size() + path.size() - rest);
    for (std::size_t at = rest; at < path.size(); ++at) extended += path[at] == L'/' ? L'\\' : path[at];
    return extended;
}

// Each end is the index just past a component, parents before children, as creating the levels in
// turn requires. With C: as the root, C:\a\b gives 4 and 6; the last end may equal the path's
// length.
std::vector<std::size_t> DirectoryLevelEnds(std::wstring_view path) {
    const std::vector<Component> components = Components(path);
    std::vector<std::size_t> ends;
    if (components.empty()) return ends;
    // Without a recognised root, every component counts as a level.
    const std::size_t root = rules::RootComponents(path, components, rules::EachUnit{}).value_or(0);
    for (std::size_t i = root; i < components.size(); ++i) ends.push_back(components[i].second);
    return ends;
}

bool IsFileNamePattern(std::wstring_view pattern) {
    if (pattern.empty() || pattern.find_first_of(L"\\/:") != std::wstring_view::npos) return false;
    return !rules::IsParentComponent(pattern);
}

bool IsDotName(std::wstring_view name) { return rules::IsDotName(name); }

std::optional<std::wstring_view> DirectoryPart(std::wstring_view path) {
    const std::size_t last = path.rfind(L'\\');
    if (last == std::wstring_view::npos) return std::nullopt;
    return path.substr(0, last + 1);
}

// Empty when the path ends with a backslash.
std::wstring_view FileNamePart(std::wstring_view path) {
    const std::size_t last = path.rfind(L'\\');
    return last == std::wstring_view::npos ? path : path.substr(last + 1);
}

std::optional<std::wstring_view> ModuleDirectory(const wchar_t* buffer, std::uint32_t copied, std::uint32_t capacity) {
    // A result equal to the capacity means the path was cut to fit.
    if (copied == 0 || copied >= capacity) return std::nullopt;
    return DirectoryPart(std::wstring_view(buffer, copied));
}

}  // namespace kestrune::wide
