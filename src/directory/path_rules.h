// The path rules that the ANSI and the UTF-16 directory functions share,
// written once over the character type. Pure functions: standard C++ only,
// no platform header, so they are table-tested and fuzzed natively.
//
// A boundary test tells where the character after the one at a position
// starts: for ANSI text the lead bytes of the code page in use (so that the
// trail byte 0x5C of a double-byte character is never a backslash), for
// UTF-16 each unit (no UTF-16 unit of a character other than the backslash
// or slash is 0x5C or 0x2F). The scans compare the first unit of a
// character only: no lead byte is an ASCII character, so a compare there
// finds exactly the ASCII characters.
#ifndef KESTRUNE_PATH_RULES_H
#define KESTRUNE_PATH_RULES_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../frame/code_page_text.h"

namespace kestrune::rules {

// Characters of an ANSI text, told apart by the code page's lead bytes.
struct CodePageCharacters {
    const LeadBytes& lead;
    std::size_t Next(std::string_view text, std::size_t at) const {
        return lead.IsLead(text[at]) && at + 1 < text.size() ? at + 2 : at + 1;
    }
};

// Characters of a UTF-16 text: every unit stands for itself here.
struct EachUnit {
    std::size_t Next(std::wstring_view, std::size_t at) const { return at + 1; }
};

using Component = std::pair<std::size_t, std::size_t>;  // [begin, end)

template <class Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// The components of `text` between separators (both kinds), empty ones left out.
template <class Char, class Boundary>
std::vector<Component> Components(std::basic_string_view<Char> text, const Boundary& boundary) {
    std::vector<Component> components;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); at = boundary.Next(text, at)) {
        if (IsSeparator(text[at])) {
            if (at > begin) components.emplace_back(begin, at);
            begin = at + 1;
        }
    }
    if (text.size() > begin) components.emplace_back(begin, text.size());
    return components;
}

// Whether the component is `name` (ASCII upper case), ASCII letters compared
// without case, as the platform compares the names of its device forms.
template <class Char>
bool ComponentIs(std::basic_string_view<Char> text, const Component& component, std::string_view name) {
    if (component.second - component.first != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        Char c = text[component.first + i];
        if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
        if (c != static_cast<Char>(name[i])) return false;
    }
    return true;
}

// Whether a listed name is "." or "..", the directory itself or its parent.
template <class Char>
bool IsDotName(std::basic_string_view<Char> name) {
    const Char dot = Char('.');
    return (name.size() == 1 && name[0] == dot) || (name.size() == 2 && name[0] == dot && name[1] == dot);
}

// A component that the platform reads as the parent directory: "..", or
// dots and spaces with two dots or more (trailing dots and spaces are not
// part of a name to it).
template <class Char>
bool IsParentComponent(std::basic_string_view<Char> component) {
    std::size_t dots = 0;
    for (const Char c : component) {
        if (c == Char('.')) {
            ++dots;
        } else if (c != Char(' ')) {
            return false;
        }
    }
    return dots >= 2;
}

// How many leading components make up the root of `path`; none when the
// path is relative. \ alone is the root of the current drive (0), X: is one,
// \\server\share and the device forms \\?\X:, \\.\X:, \??\X: two,
// \\?\UNC\server\share and \\?\GLOBALROOT\Device\HarddiskVolume1 four. A
// share named through a redirector device of the object namespace,
// \\?\GLOBALROOT\Device\Mup\server\share or ...\Device\LanmanRedirector\...,
// takes six, and one more for each component that starts with ';' after the
// device (\Device\LanmanRedirector\;X:0000000000012345\server\share,
// \Device\Mup\;LanmanRedirector\server\share): the redirectors' own prefixes
// in front of the server.
template <class Char, class Boundary>
std::optional<std::size_t> RootComponents(std::basic_string_view<Char> path, const std::vector<Component>& components,
                                          const Boundary& boundary) {
    if (path.empty()) return 0;
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    // \??\ is the platform's own name for the device forms, passed on as it stands.
    const bool deviceNamespace = IsSeparator(path[0]) && !twoSeparators && !components.empty() &&
                                 components.front().first == 1 && ComponentIs(path, components.front(), "??");
    if (twoSeparators || deviceNamespace) {
        const bool device =
            deviceNamespace ||
            (!components.empty() && (ComponentIs(path, components[0], "?") || ComponentIs(path, components[0], ".")));
        if (!device || components.size() < 2) return 2;
        if (ComponentIs(path, components[1], "UNC")) return 4;
        if (!ComponentIs(path, components[1], "GLOBALROOT")) return 2;
        const bool redirector =
            components.size() >= 4 && ComponentIs(path, components[2], "DEVICE") &&
            (ComponentIs(path, components[3], "MUP") || ComponentIs(path, components[3], "LANMANREDIRECTOR"));
        if (!redirector) return 4;
        std::size_t root = 4;
        while (root < components.size() && path[components[root].first] == Char(';')) ++root;
        return root + 2;
    }
    if (IsSeparator(path[0])) return 0;
    const Component& first = components.front();
    if (first.first == 0 && first.second == 2 && boundary.Next(path, 0) == 1 && path[1] == Char(':')) return 1;
    return std::nullopt;
}

// Whether `path` names the root of a drive or share, which no tree delete
// may empty: the empty path and separators only (the current drive's root),
// and every root RootComponents knows, each with any trailing separators,
// the slash counting as one.
template <class Char, class Boundary>
bool NamesRoot(std::basic_string_view<Char> path, const Boundary& boundary) {
    const std::vector<Component> components = Components(path, boundary);
    if (components.empty()) return true;
    const std::optional<std::size_t> root = RootComponents(path, components, boundary);
    return root && components.size() <= *root;
}

}  // namespace kestrune::rules

#endif  // KESTRUNE_PATH_RULES_H
