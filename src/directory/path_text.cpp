/*
 * Splits ANSI paths at backslashes and judges whether a path or pattern is acceptable, stepping by
 * whole characters of the code page. LastBackslash is the base of the splitting functions, and
 * ModuleDirectory ends in DirectoryPart. The root test and part of the pattern test rest on the
 * shared templates in rules, which count the slash as a separator too.
 */
#include "path_text.h"

#include <string_view>

#include "path_rules.h"

namespace kestrune {

namespace {

// Characters that cannot stand in a file name. The name after the last
// backslash is cut to this many characters when it holds one of them.
constexpr char kForbiddenInName[] = "\\/:*?\"<>|";
constexpr std::size_t kCutNameLength = 9;

// Whether the single-byte character `c` is one of kForbiddenInName.
bool IsForbiddenInName(char c) {
    for (const char* forbidden = kForbiddenInName; *forbidden != '\0'; ++forbidden) {
        if (c == *forbidden) return true;
    }
    return false;
}

std::vector<rules::Component> Components(const std::string& text, const LeadBytes& lead) {
    return rules::Components(std::string_view(text), rules::CodePageCharacters{lead});
}

}  // namespace

std::size_t LastBackslash(const std::string& text, const LeadBytes& lead) {
    std::size_t last = std::string::npos;
    for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at, lead)) {
        if (text[at] == '\\') last = at;
    }
    return last;
}

std::vector<std::size_t> DirectoryPrefixLengths(const std::string& path, const LeadBytes& lead) {
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < path.size(); at = NextCharacter(path, at, lead)) {
        // C:\Data\Logs\today.txt gives 2, 7 and 12. A leading backslash gives 0, and doubled
        // backslashes give two lengths one apart.
        if (path[at] == '\\') lengths.push_back(at);
    }
    return lengths;
}

std::optional<std::string> DirectoryPart(const std::string& path, const LeadBytes& lead) {
    const std::size_t last = LastBackslash(path, lead);
    if (last == std::string::npos) return std::nullopt;
    return path.substr(0, last + 1);
}

std::optional<std::string> FileNamePart(const std::string& path, const LeadBytes& lead) {
    const std::size_t last = LastBackslash(path, lead);
    if (last == std::string::npos) return std::nullopt;
    std::string name = path.substr(last + 1);
    bool forbidden = false;
    std::size_t ninth = name.size();  // where the tenth character starts
    std::size_t count = 0;
    for (std::size_t at = 0; at < name.size(); at = NextCharacter(name, at, lead)) {
        // The count is 9 when the tenth character is reached, so `ninth` becomes its byte offset;
        // a shorter name keeps its full size and the resize changes nothing. The scan goes on past
        // the cut, since a forbidden character anywhere causes it: "report:today.txt" becomes
        // "report:to".
        if (count++ == kCutNameLength) ninth = at;
        if (IsForbiddenInName(name[at])) forbidden = true;
    }
    if (forbidden) name.resize(ninth);
    return name;
}

void EnsureTrailingBackslash(std::string& path, const LeadBytes& lead) {
    if (path.empty()) return;
    const std::size_t last = LastBackslash(path, lead);
    // Looking at the last byte alone would mistake a trail byte 0x5C for a closing backslash.
    if (last == std::string::npos || last + 1 != path.size()) path += '\\';
}

bool NamesDriveOrShareRoot(const std::string& path, const LeadBytes& lead) {
    return rules::NamesRoot(std::string_view(path), rules::CodePageCharacters{lead});
}

bool PatternStaysInDirectory(const std::string& pattern, const LeadBytes& lead) {
    if (pattern.empty()) return true;
    if (rules::IsSeparator(pattern[0])) return false;
    if (pattern.size() >= 2 && !lead.IsLead(pattern[0]) && pattern[1] == ':') return false;
    std::size_t directoryEnd = 0;  // just past the last separator
    for (std::size_t at = 0; at < pattern.size(); at = NextCharacter(pattern, at, lead)) {
        if (rules::IsSeparator(pattern[at])) directoryEnd = at + 1;
    }
    // A colon counts only in front of the last separator: "ab:c\*" is refused here, while "ab:c"
    // passes.
    for (std::size_t at = 0; at < directoryEnd; at = NextCharacter(pattern, at, lead)) {
        if (pattern[at] == ':') return false;
    }
    for (const auto& component : Components(pattern, lead)) {
        const std::string_view name =
            std::string_view(pattern).substr(component.first, component.second - component.first);
        // "sub\.. \*" is refused for its middle component; "." has one dot and "*.*" holds other
        // characters, so both pass.
        if (rules::IsParentComponent(name)) return false;
    }
    return true;
}

std::optional<std::string> ModuleDirectory(const char* buffer, std::uint32_t copied, std::uint32_t capacity,
                                           const LeadBytes& lead) {
    // A result equal to the capacity means the path was cut to fit.
    if (copied == 0 || copied >= capacity) return std::nullopt;
    // Built from the reported length, so no terminator is needed in the buffer.
    return DirectoryPart(std::string(buffer, copied), lead);
}

}  // namespace kestrune
