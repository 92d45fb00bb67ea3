// The guards in front of the tree walks: a text ending in half a character,
// a path naming a drive or share root, a search pattern leading out of the
// searched directory.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950); the second chooses where a parent
// component is put into the text, and the separators around it; the rest is
// the text, taken both as a path and as a pattern, NULs included.
//
// The references do not repeat the rules: roots are what a small model of
// the platform's full-path resolution ends at, and a pattern stays when its
// resolution below the searched directory does.
#include <algorithm>

#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameLetters(const std::string& a, const char* b) {
    std::string upper = a;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper == b;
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

bool StartsWithTwoSeparators(const std::string& text) {
    return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
}

// X: at the start, X a single-byte character other than a separator (a text
// that starts with a separator is rooted, whatever follows).
bool StartsWithDrive(const std::string& text, CodePage page) {
    return text.size() >= 2 && !IsSeparator(text[0]) && !ReferenceIsLead(page, text[0]) && text[1] == ':';
}

// A small model of how the platform resolves a path to a full one
// (GetFullPathName): the root the text starts from, and the components
// below it after resolution. The current directory is C:\w\x; other drives
// have their root as current directory. Both separators count. Components
// of dots and spaces with two dots or more go up one (never above the
// root), those with one dot stay; the resolved path loses its trailing dots
// and spaces. The device forms \\?\ and \??\ are taken as they stand.
struct Resolved {
    std::string root;                     // as text, without a trailing separator
    std::vector<std::string> components;  // below the root
    bool EndsAtRoot() const { return components.empty(); }
    std::string Text() const {
        std::string text = root + "\\";
        for (std::size_t i = 0; i < components.size(); ++i) text += (i ? "\\" : "") + components[i];
        return text;
    }
};

bool OfDotsAndSpaces(const std::string& component) {
    return component.find_first_not_of(". ") == std::string::npos;
}

Resolved Resolve(const std::string& path, CodePage page) {
    Resolved resolved;
    std::vector<std::string> parts = Components(path, page);
    std::size_t rootParts = 0;  // how many of `parts` belong to the root
    bool verbatim = false;
    const bool twoSeparators = StartsWithTwoSeparators(path);
    const bool ntPrefix = !twoSeparators && path.size() >= 3 && IsSeparator(path[0]) && path.compare(1, 2, "??") == 0 &&
                          (path.size() == 3 || IsSeparator(path[3]));
    const bool device = ntPrefix || (twoSeparators && !parts.empty() && (parts[0] == "?" || parts[0] == ".") &&
                                     path.size() >= 3 && path[2] == parts[0][0] &&
                                     (path.size() == 3 || IsSeparator(path[3])));
    if (device) {
        // The prefix, then a drive or volume, or UNC with a server and a
        // share, or GLOBALROOT with two more components.
        verbatim = ntPrefix || parts[0] == "?";
        const std::size_t first = 1;
        std::size_t more = 1;
        if (parts.size() > first && (SameLetters(parts[first], "UNC") || SameLetters(parts[first], "GLOBALROOT")))
            more = 3;
        rootParts = std::min(parts.size(), first + more);
        resolved.root = "\\\\" + (ntPrefix ? std::string("??") : parts[0]);
        for (std::size_t i = first; i < rootParts; ++i) resolved.root += "\\" + parts[i];
        if (ntPrefix) resolved.root = resolved.root.substr(1);
    } else if (twoSeparators) {
        rootParts = std::min<std::size_t>(parts.size(), 2);
        resolved.root = "\\";
        for (std::size_t i = 0; i < rootParts; ++i) resolved.root += "\\" + parts[i];
    } else if (StartsWithDrive(path, page)) {
        resolved.root = path.substr(0, 2);
        const bool absolute = path.size() > 2 && IsSeparator(path[2]);
        // The drive's current directory, then the rest of the first part.
        if (!absolute && (path[0] == 'C' || path[0] == 'c')) resolved.components = {"w", "x"};
        parts[0].erase(0, 2);
    } else {
        resolved.root = "C:";
        if (path.empty() || !IsSeparator(path[0])) resolved.components = {"w", "x"};
    }
    for (std::size_t i = rootParts; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (part.empty()) continue;
        if (!verbatim && OfDotsAndSpaces(part) && part.find('.') != std::string::npos) {
            const bool parent = std::count(part.begin(), part.end(), '.') >= 2;
            if (parent && !resolved.components.empty()) resolved.components.pop_back();
            continue;
        }
        resolved.components.push_back(part);
    }
    // The resolved path loses trailing dots and spaces; a component left
    // empty goes.
    while (!verbatim && !resolved.components.empty()) {
        std::string& last = resolved.components.back();
        last.erase(last.find_last_not_of(". ") + 1);
        if (!last.empty()) break;
        resolved.components.pop_back();
    }
    return resolved;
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

    // Drive and share roots: a text whose resolution ends at a root is
    // refused, by its own form or by the form it resolves to, as the tree
    // delete checks both; a resolved form is taken for a root exactly when
    // it is one. More trailing separators keep a root a root.
    const Resolved resolved = Resolve(text, page);
    const std::string full = resolved.Text();
    const bool root = NamesDriveOrShareRoot(text, lead);
    if (resolved.EndsAtRoot()) FUZZ_CHECK(root || NamesDriveOrShareRoot(full, lead));
    FUZZ_CHECK(NamesDriveOrShareRoot(full, lead) == Resolve(full, page).EndsAtRoot());
    if (root) {
        for (const char* separators : {"\\", "/", "\\/\\\\", "//"})
            FUZZ_CHECK(NamesDriveOrShareRoot(text + separators, lead));
    }

    // Patterns: one that the search takes keeps it, resolved below the
    // searched directory, at it or under it.
    const bool stays = PatternStaysInDirectory(text, lead);
    if (stays && !lone) {
        const Resolved searched = Resolve("C:\\w\\x\\" + text, page);
        FUZZ_CHECK(searched.root == "C:" && searched.components.size() >= 2 && searched.components[0] == "w" &&
                   searched.components[1] == "x");
    }
    // A parent component anywhere, between separators of either kind,
    // keeps the walk from starting.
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
