// The guards in front of the tree walks: a text ending in half a character,
// a path naming a drive or share root, a search pattern leading out of the
// searched directory.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950) and, with the rest of its value, one
// of the platform's rooted forms (device, literal, share and redirector
// prefixes, in upper or lower case) put in front of the text for the root
// checks; the second chooses where a parent component is put into the text,
// and the separators around it; the rest is the text, taken both as a path
// and as a pattern, NULs included.
//
// The references do not repeat the rules: roots are what a small model of
// the platform's full-path resolution (path_model.h) ends at, and a pattern
// stays when its resolution below the searched directory does.
#include <algorithm>

#include "fuzz_support.h"
#include "path_input.h"
#include "path_model.h"

using namespace kestrune;
using namespace kestrune::fuzz;
using Resolved = ResolvedPath<char>;

namespace {

Resolved Resolve(const std::string& path, CodePage page) { return ResolveModel(path, CharacterStarts(path, page)); }

std::vector<std::string> Components(const std::string& text, CodePage page) {
    return ModelComponents(text, CharacterStarts(text, page));
}

// The platform's prefixes of rooted forms, for texts put behind one: the
// device and literal forms, shares through them and through the redirector
// devices of the object namespace; the last, none.
const char* const kPrefixes[] = {
    "\\\\?\\",
    "\\\\.\\",
    "\\?"
    "?\\",
    "\\\\?\\UNC\\",
    "\\?"
    "?\\UNC\\",
    "\\\\.\\UNC\\",
    "\\\\?\\GLOBALROOT\\Device\\",
    "\\\\?\\GLOBALROOT\\Device\\Mup\\",
    "\\\\.\\GLOBALROOT\\Device\\LanmanRedirector\\",
    "\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\",
    "\\\\",
    "C:\\",
    "",
};

// One of kPrefixes, chosen by `choice`, its letters in upper or lower case
// (the platform compares them without case).
std::string PrefixOf(std::uint8_t choice) {
    std::string prefix = kPrefixes[(choice >> 1) % (sizeof(kPrefixes) / sizeof(kPrefixes[0]))];
    if (choice & 1) {
        for (char& c : prefix) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return prefix;
}

// Drive and share roots: a text whose resolution ends at a root is refused,
// by its own form or by the form it resolves to, as the tree delete checks
// both; a resolved form is taken for a root exactly when it is one. More
// trailing separators keep a root a root.
void CheckRoots(const std::string& text, CodePage page, const LeadBytes& lead) {
    const Resolved resolved = Resolve(text, page);
    const std::string full = resolved.Text();
    const bool root = NamesDriveOrShareRoot(text, lead);
    if (resolved.EndsAtRoot()) FUZZ_CHECK(root || NamesDriveOrShareRoot(full, lead));
    FUZZ_CHECK(NamesDriveOrShareRoot(full, lead) == Resolve(full, page).EndsAtRoot());
    if (root) {
        for (const char* separators : {"\\", "/", "\\/\\\\", "//"})
            FUZZ_CHECK(NamesDriveOrShareRoot(text + separators, lead));
    }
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
    FUZZ_CHECK(BackslashCharacters(text + '\\', page).size() ==
               BackslashCharacters(text, page).size() + (lone ? 0 : 1));

    CheckRoots(text, page, lead);
    CheckRoots(PrefixOf(static_cast<std::uint8_t>(data[0] / 3)) + text, page, lead);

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
