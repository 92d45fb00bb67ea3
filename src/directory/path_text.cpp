#include "path_text.h"

#include <utility>

namespace kestrune {

namespace {

// Characters that cannot stand in a file name. The name after the last
// backslash is cut to this many characters when it holds one of them.
constexpr char kForbiddenInName[] = "\\/:*?\"<>|";
constexpr std::size_t kCutNameLength = 9;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the single-byte character `c` is one of kForbiddenInName.
bool IsForbiddenInName(char c) {
    for (const char* forbidden = kForbiddenInName; *forbidden != '\0'; ++forbidden) {
        if (c == *forbidden) return true;
    }
    return false;
}

// The scans below look at the first byte of each character only: no lead
// byte is an ASCII character, so a byte compare there finds exactly the
// single-byte characters.

// The components of `text` between separators (both kinds), empty ones left
// out, as [begin, end) positions.
std::vector<std::pair<std::size_t, std::size_t>> Components(const std::string& text, const LeadBytes& lead) {
    std::vector<std::pair<std::size_t, std::size_t>> components;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at, lead)) {
        if (IsSeparator(text[at])) {
            if (at > begin) components.emplace_back(begin, at);
            begin = at + 1;
        }
    }
    if (text.size() > begin) components.emplace_back(begin, text.size());
    return components;
}

// A component that the platform reads as the parent directory: "..", or
// dots and spaces with two dots or more (trailing dots and spaces are not
// part of a name to it).
bool IsParentComponent(const std::string& text, std::size_t begin, std::size_t end) {
    std::size_t dots = 0;
    for (std::size_t at = begin; at < end; ++at) {
        if (text[at] == '.') {
            ++dots;
        } else if (text[at] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

bool ComponentIs(const std::string& text, const std::pair<std::size_t, std::size_t>& component, const char* name) {
    const std::string value = text.substr(component.first, component.second - component.first);
    if (value.size() != std::char_traits<char>::length(name)) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i] >= 'a' && value[i] <= 'z' ? static_cast<char>(value[i] - 'a' + 'A') : value[i];
        if (c != name[i]) return false;
    }
    return true;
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
        if (count++ == kCutNameLength) ninth = at;
        if (IsForbiddenInName(name[at])) forbidden = true;
    }
    if (forbidden) name.resize(ninth);
    return name;
}

void EnsureTrailingBackslash(std::string& path, const LeadBytes& lead) {
    if (path.empty()) return;
    const std::size_t last = LastBackslash(path, lead);
    if (last == std::string::npos || last + 1 != path.size()) path += '\\';
}

bool NamesDriveOrShareRoot(const std::string& path, const LeadBytes& lead) {
    const auto components = Components(path, lead);
    if (components.empty()) return true;  // "", or separators only: the current drive's root
    const bool leadingSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    // \??\ is the platform's name for the device forms: \??\X: and
    // \??\UNC\server\share are passed on as they stand, so they name roots too.
    const bool deviceNamespace = IsSeparator(path[0]) && !leadingSeparators && components.front().first == 1 &&
                                 ComponentIs(path, components.front(), "??");
    if (!leadingSeparators && !deviceNamespace) {
        // X: with nothing but separators after it. A path that starts with
        // one separator and names more is a directory on the current drive.
        if (IsSeparator(path[0]) || components.size() != 1) return false;
        const auto& only = components.front();
        return only.second - only.first == 2 && !lead.IsLead(path[only.first]) && path[only.first + 1] == ':';
    }
    // \\server\share, and in the device forms \\?\X:, \\.\X:, \??\X:,
    // \\?\Volume{...}, \\?\UNC\server\share and a volume's device name,
    // \\?\GLOBALROOT\Device\HarddiskVolume1.
    const bool device = deviceNamespace || ComponentIs(path, components[0], "?") || ComponentIs(path, components[0], ".");
    const bool longRoot = components.size() >= 2 && device &&
                          (ComponentIs(path, components[1], "UNC") || ComponentIs(path, components[1], "GLOBALROOT"));
    return components.size() <= (longRoot ? 4u : 2u);
}

bool PatternStaysInDirectory(const std::string& pattern, const LeadBytes& lead) {
    if (pattern.empty()) return true;
    if (IsSeparator(pattern[0])) return false;
    if (pattern.size() >= 2 && !lead.IsLead(pattern[0]) && pattern[1] == ':') return false;
    std::size_t directoryEnd = 0;  // just past the last separator
    for (std::size_t at = 0; at < pattern.size(); at = NextCharacter(pattern, at, lead)) {
        if (IsSeparator(pattern[at])) directoryEnd = at + 1;
    }
    for (std::size_t at = 0; at < directoryEnd; at = NextCharacter(pattern, at, lead)) {
        if (pattern[at] == ':') return false;
    }
    for (const auto& component : Components(pattern, lead)) {
        if (IsParentComponent(pattern, component.first, component.second)) return false;
    }
    return true;
}

std::optional<std::string> ModuleDirectory(const char* buffer, std::uint32_t copied, std::uint32_t capacity,
                                           const LeadBytes& lead) {
    // A result equal to the capacity means the path was cut to fit.
    if (copied == 0 || copied >= capacity) return std::nullopt;
    return DirectoryPart(std::string(buffer, copied), lead);
}

}  // namespace kestrune
