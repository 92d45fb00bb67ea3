// The guards in front of the tree walks: a text ending in half a character,
// a path naming a drive or share root, a search pattern leading out of the
// searched directory.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950); the second chooses where a parent
// component is put into the text, and the separators around it; the rest is
// the text, taken both as a path and as a pattern, NULs included.
#include <algorithm>

#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The pieces of `text` between separator characters of either kind, empty
// ones left out.
std::vector<std::string> Components(const std::string& text, CodePage page) {
    std::vector<std::string> components(1);
    const std::vector<std::size_t> starts = CharacterStarts(text, page);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (IsSeparator(text[starts[i]]))
            components.emplace_back();
        else
            components.back() += text.substr(starts[i], end - starts[i]);
    }
    components.erase(std::remove(components.begin(), components.end(), std::string()), components.end());
    return components;
}

// The roots: nothing but separators; X: and separators; two separators and
// at most a server and a share, or a device prefix (\\?\, \\.\, \??\) and a
// drive or volume, or a device prefix, UNC, a server and a share, or a
// device prefix, GLOBALROOT, Device and a volume.
bool ReferenceNamesRoot(const std::string& path, CodePage page) {
    const std::vector<std::string> components = Components(path, page);
    if (components.empty()) return true;
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    const bool deviceNamespace = !twoSeparators && IsSeparator(path[0]) && path.compare(1, 2, "??") == 0 &&
                                 (path.size() == 3 || IsSeparator(path[3]));
    if (twoSeparators || deviceNamespace) {
        const bool device =
            deviceNamespace || (components.size() >= 1 && (components[0] == "?" || components[0] == "."));
        const bool longRoot = components.size() >= 2 && device &&
                              (Upper(components[1]) == "UNC" || Upper(components[1]) == "GLOBALROOT");
        return components.size() <= (longRoot ? 4u : 2u);
    }
    return !IsSeparator(path[0]) && components.size() == 1 && components[0].size() == 2 &&
           !ReferenceIsLead(page, components[0][0]) && components[0][1] == ':';
}

// A component that the platform reads as the parent: dots and spaces, two
// dots or more.
bool IsParent(const std::string& component) {
    return std::count(component.begin(), component.end(), '.') >= 2 &&
           component.find_first_not_of(". ") == std::string::npos;
}

bool ReferenceStaysInDirectory(const std::string& pattern, CodePage page) {
    if (pattern.empty()) return true;
    if (IsSeparator(pattern[0])) return false;
    if (pattern.size() >= 2 && !ReferenceIsLead(page, pattern[0]) && pattern[1] == ':') return false;
    const std::vector<std::size_t> starts = CharacterStarts(pattern, page);
    std::size_t directoryEnd = 0;
    for (const std::size_t at : starts) {
        if (IsSeparator(pattern[at])) directoryEnd = at;
    }
    for (const std::size_t at : starts) {
        if (at < directoryEnd && pattern[at] == ':') return false;
    }
    const std::vector<std::string> components = Components(pattern, page);
    return std::none_of(components.begin(), components.end(), IsParent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto [page, lead, text] = ReadPathInput(data, size, 2);
    const std::uint8_t placement = data[1];

    // Half a character at the end: a backslash appended to it would be its
    // trail byte, not a separator.
    const bool lone = EndsInLoneLeadByte(text, lead);
    FUZZ_CHECK(lone == ReferenceEndsInLoneLeadByte(text, page));
    FUZZ_CHECK(BackslashCharacters(text + '\\', page).size() == BackslashCharacters(text, page).size() + (lone ? 0 : 1));

    // Drive and share roots, and more trailing separators keep a root one.
    const bool root = NamesDriveOrShareRoot(text, lead);
    FUZZ_CHECK(root == ReferenceNamesRoot(text, page));
    if (root) {
        for (const char* separators : {"\\", "/", "\\/\\\\", "//"})
            FUZZ_CHECK(NamesDriveOrShareRoot(text + separators, lead));
    }

    // Patterns: a parent component anywhere, between separators of either
    // kind, keeps the walk from starting.
    const bool stays = PatternStaysInDirectory(text, lead);
    FUZZ_CHECK(stays == ReferenceStaysInDirectory(text, page));
    const std::vector<std::string> components = Components(text, page);
    if (std::find(components.begin(), components.end(), "..") != components.end()) FUZZ_CHECK(!stays);

    // A parent component put in at a character boundary (the end counts
    // unless half a character is left there, which would swallow the
    // separator).
    std::vector<std::size_t> boundaries = CharacterStarts(text, page);
    if (!lone) boundaries.push_back(text.size());
    const std::size_t at = boundaries.empty() ? 0 : boundaries[placement % boundaries.size()];
    const char before = (placement & 0x40) != 0 ? '/' : '\\';
    const char after = (placement & 0x80) != 0 ? '/' : '\\';
    const std::string withParent = text.substr(0, at) + before + ".." + after + text.substr(at);
    FUZZ_CHECK(!PatternStaysInDirectory(withParent, lead));
    FUZZ_CHECK(!PatternStaysInDirectory(".." + std::string(1, after) + text, lead));
    return 0;
}
