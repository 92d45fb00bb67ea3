#include "wide_path_text.h"

#include <utility>

namespace kestrune::wide {

namespace {

using Component = std::pair<std::size_t, std::size_t>;  // [begin, end)

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The components of `text` between separators (both kinds), empty ones
// left out.
std::vector<Component> Components(std::wstring_view text) {
    std::vector<Component> components;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsSeparator(text[at])) {
            if (at > begin) components.emplace_back(begin, at);
            begin = at + 1;
        }
    }
    if (text.size() > begin) components.emplace_back(begin, text.size());
    return components;
}

// Whether the component is `name`, ASCII letters compared without case.
bool ComponentIs(std::wstring_view text, const Component& component, std::wstring_view name) {
    if (component.second - component.first != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        wchar_t c = text[component.first + i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != name[i]) return false;
    }
    return true;
}

// How many leading components make up the root of `path`; none when the
// path is relative. \ alone is the root of the current drive (0 components),
// X: is one, \\server\share and the device forms \\?\X:, \\.\X:, \??\X: two,
// and \\?\UNC\server\share and \\?\GLOBALROOT\Device\Volume four.
std::optional<std::size_t> RootComponents(std::wstring_view path, const std::vector<Component>& components) {
    if (path.empty()) return 0;
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    // \??\ is the platform's own name for the device forms, passed on as it stands.
    const bool deviceNamespace = IsSeparator(path[0]) && !twoSeparators && !components.empty() &&
                                 components.front().first == 1 && ComponentIs(path, components.front(), L"??");
    if (twoSeparators || deviceNamespace) {
        const bool device =
            deviceNamespace ||
            (!components.empty() && (ComponentIs(path, components[0], L"?") || ComponentIs(path, components[0], L".")));
        const bool longRoot =
            components.size() >= 2 && device &&
            (ComponentIs(path, components[1], L"UNC") || ComponentIs(path, components[1], L"GLOBALROOT"));
        return longRoot ? 4 : 2;
    }
    if (IsSeparator(path[0])) return 0;
    const Component& first = components.front();
    if (first.first == 0 && first.second == 2 && path[1] == L':') return 1;
    return std::nullopt;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool HoldsNul(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

bool IsLiteralForm(std::wstring_view path) { return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\??\\"); }

bool HoldsDotComponent(std::wstring_view path) {
    for (const Component& component : Components(path)) {
        if (ComponentIs(path, component, L".") || ComponentIs(path, component, L"..")) return true;
    }
    return false;
}

bool HoldsWildcard(std::wstring_view path) {
    const std::size_t start = IsLiteralForm(path) ? 4 : 0;
    return path.find_first_of(L"*?<>\"", start) != std::wstring_view::npos;
}

bool NamesRoot(std::wstring_view path) {
    const std::vector<Component> components = Components(path);
    if (components.empty()) return true;  // "", or separators only: the current drive's root
    const std::optional<std::size_t> root = RootComponents(path, components);
    return root && components.size() <= *root;
}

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
        rest = 2;
    } else {
        return std::wstring(path);
    }
    // In the literal form the slash is no separator any more.
    extended.reserve(extended.size() + path.size() - rest);
    for (std::size_t at = rest; at < path.size(); ++at) extended += path[at] == L'/' ? L'\\' : path[at];
    return extended;
}

std::vector<std::size_t> DirectoryLevelEnds(std::wstring_view path) {
    const std::vector<Component> components = Components(path);
    std::vector<std::size_t> ends;
    if (components.empty()) return ends;
    const std::size_t root = RootComponents(path, components).value_or(0);
    for (std::size_t i = root; i < components.size(); ++i) ends.push_back(components[i].second);
    return ends;
}

bool IsFileNamePattern(std::wstring_view pattern) {
    if (pattern.empty() || pattern.find_first_of(L"\\/:") != std::wstring_view::npos) return false;
    std::size_t dots = 0;
    for (const wchar_t c : pattern) {
        if (c == L'.') {
            ++dots;
        } else if (c != L' ') {
            return true;
        }
    }
    return dots < 2;
}

bool IsDotName(std::wstring_view name) { return name == L"." || name == L".."; }

std::optional<std::wstring_view> DirectoryPart(std::wstring_view path) {
    const std::size_t last = path.rfind(L'\\');
    if (last == std::wstring_view::npos) return std::nullopt;
    return path.substr(0, last + 1);
}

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
