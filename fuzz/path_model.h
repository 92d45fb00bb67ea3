// A small model of how the platform resolves a path to a full one
// (GetFullPathName), for the path targets of both faces: the root the text
// starts from, and the components below it after resolution. It is written
// from the platform's forms, not from the library's rules, so that the
// targets can check the rules against it.
//
// The current directory is C:\w\x; other drives have their root as current
// directory. Both separators count. Components of dots and spaces with two
// dots or more go up one (never above the root), those with one dot stay;
// the resolved path loses its trailing dots and spaces. The device forms
// \\?\ and \??\ are taken as they stand. Roots: X:, \\server\share, the
// device forms \\?\X:, \\.\X: and \??\X: (or a volume name), \\?\UNC\server\share,
// \\?\GLOBALROOT\Device\Volume, and a share through a redirector device,
// \\?\GLOBALROOT\Device\Mup\server\share (or LanmanRedirector), with any
// components starting with ';' (the redirectors' own prefixes) in front of
// the server.
#ifndef KESTRUNE_FUZZ_PATH_MODEL_H
#define KESTRUNE_FUZZ_PATH_MODEL_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrune::fuzz {

template <class Char>
bool IsPathSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// Whether `text` spells `upper` (ASCII capitals) in any case of its letters.
template <class Char>
bool SameLetters(const std::basic_string<Char>& text, const char* upper) {
    std::size_t i = 0;
    for (; upper[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        Char c = text[i];
        if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
        if (c != Char(upper[i])) return false;
    }
    return i == text.size();
}

template <class Char>
std::basic_string<Char> Ascii(const char* text) {
    std::basic_string<Char> converted;
    for (; *text != '\0'; ++text) converted += static_cast<Char>(*text);
    return converted;
}

// The pieces of `text` between separator characters of either kind, empty
// ones left out; `starts` are where its characters start.
template <class Char>
std::vector<std::basic_string<Char>> ModelComponents(const std::basic_string<Char>& text,
                                                     const std::vector<std::size_t>& starts) {
    std::vector<std::basic_string<Char>> components(1);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (IsPathSeparator(text[starts[i]]))
            components.emplace_back();
        else
            components.back() += text.substr(starts[i], end - starts[i]);
    }
    components.erase(std::remove(components.begin(), components.end(), std::basic_string<Char>()), components.end());
    return components;
}

template <class Char>
struct ResolvedPath {
    std::basic_string<Char> root;                     // as text, without a trailing separator
    std::vector<std::basic_string<Char>> components;  // below the root
    bool verbatim = false;                            // a \\?\ or \??\ form, taken as it stands
    bool EndsAtRoot() const { return components.empty(); }
    std::basic_string<Char> Text() const {
        std::basic_string<Char> text = root + Char('\\');
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (i) text += Char('\\');
            text += components[i];
        }
        return text;
    }
};

template <class Char>
bool OfDotsAndSpaces(const std::basic_string<Char>& component) {
    return std::all_of(component.begin(), component.end(), [](Char c) { return c == Char('.') || c == Char(' '); });
}

// How many components after GLOBALROOT belong to the root: Device and the
// volume, or Device, a redirector, its ;-prefixes, the server and the share.
template <class Char>
std::size_t GlobalRootParts(const std::vector<std::basic_string<Char>>& parts, std::size_t globalRoot) {
    const std::size_t device = globalRoot + 1;
    const bool redirector =
        parts.size() > device + 1 && SameLetters(parts[device], "DEVICE") &&
        (SameLetters(parts[device + 1], "MUP") || SameLetters(parts[device + 1], "LANMANREDIRECTOR"));
    if (!redirector) return 2;
    std::size_t more = 2;
    while (device + more < parts.size() && parts[device + more][0] == Char(';')) ++more;
    return more + 2;
}

// `text` resolved; `starts` are where its characters start (every unit for
// UTF-16, whole characters of the code page for ANSI text).
template <class Char>
ResolvedPath<Char> ResolveModel(const std::basic_string<Char>& path, const std::vector<std::size_t>& starts) {
    using Text = std::basic_string<Char>;
    ResolvedPath<Char> resolved;
    std::vector<Text> parts = ModelComponents(path, starts);
    std::size_t rootParts = 0;  // how many of `parts` belong to the root
    const bool twoSeparators = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
    const bool ntPrefix = !twoSeparators && path.size() >= 3 && IsPathSeparator(path[0]) && path[1] == Char('?') &&
                          path[2] == Char('?') && (path.size() == 3 || IsPathSeparator(path[3]));
    const bool device =
        ntPrefix ||
        (twoSeparators && !parts.empty() && (parts[0] == Ascii<Char>("?") || parts[0] == Ascii<Char>(".")) &&
         path.size() >= 3 && path[2] == parts[0][0] && (path.size() == 3 || IsPathSeparator(path[3])));
    // X: at the start, X one character other than a separator.
    const bool drive =
        path.size() >= 2 && !IsPathSeparator(path[0]) && starts.size() >= 2 && starts[1] == 1 && path[1] == Char(':');
    if (device) {
        // The prefix, then a drive or volume, or UNC with a server and a
        // share, or GLOBALROOT with the device that it names.
        resolved.verbatim = ntPrefix || parts[0] == Ascii<Char>("?");
        const std::size_t first = 1;
        std::size_t more = 1;
        if (parts.size() > first && SameLetters(parts[first], "UNC")) more = 3;
        if (parts.size() > first && SameLetters(parts[first], "GLOBALROOT")) more = 1 + GlobalRootParts(parts, first);
        rootParts = std::min(parts.size(), first + more);
        resolved.root = Ascii<Char>(ntPrefix ? "\\?"
                                               "?"
                                             : "\\\\") +
                        (ntPrefix ? Text() : parts[0]);
        for (std::size_t i = first; i < rootParts; ++i) resolved.root += Char('\\') + parts[i];
    } else if (twoSeparators) {
        rootParts = std::min<std::size_t>(parts.size(), 2);
        resolved.root = Ascii<Char>("\\");
        for (std::size_t i = 0; i < rootParts; ++i) resolved.root += Char('\\') + parts[i];
    } else if (drive) {
        resolved.root = path.substr(0, 2);
        const bool absolute = path.size() > 2 && IsPathSeparator(path[2]);
        // The drive's current directory, then the rest of the first part.
        if (!absolute && (path[0] == Char('C') || path[0] == Char('c'))) {
            resolved.components = {Ascii<Char>("w"), Ascii<Char>("x")};
        }
        parts[0].erase(0, 2);
    } else {
        resolved.root = Ascii<Char>("C:");
        if (path.empty() || !IsPathSeparator(path[0])) resolved.components = {Ascii<Char>("w"), Ascii<Char>("x")};
    }
    for (std::size_t i = rootParts; i < parts.size(); ++i) {
        const Text& part = parts[i];
        if (part.empty()) continue;
        if (!resolved.verbatim && OfDotsAndSpaces(part) && part.find(Char('.')) != Text::npos) {
            const bool parent = std::count(part.begin(), part.end(), Char('.')) >= 2;
            if (parent && !resolved.components.empty()) resolved.components.pop_back();
            continue;
        }
        resolved.components.push_back(part);
    }
    // The resolved path loses trailing dots and spaces; a component left
    // empty goes.
    while (!resolved.verbatim && !resolved.components.empty()) {
        Text& last = resolved.components.back();
        const auto kept =
            std::find_if(last.rbegin(), last.rend(), [](Char c) { return c != Char('.') && c != Char(' '); });
        last.erase(last.size() - static_cast<std::size_t>(kept - last.rbegin()));
        if (!last.empty()) break;
        resolved.components.pop_back();
    }
    return resolved;
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_PATH_MODEL_H
