// The path rules of the UTF-16 directory functions: the split, roots in
// every spelling, the literal forms with their . and .. components and
// wildcards, the levels a tree creation makes, the long form of a full path,
// file-name patterns, dot names and the program's directory.
//
// Roots are checked against a small model of the platform's full-path
// resolution (path_model.h), the one the ANSI guards are checked against:
// a text whose resolution ends at a root is refused by its own form or by
// the full path it resolves to, and a full path is a root exactly when the
// model says so.
//
// Input: the first byte chooses a position (for a separator put into the
// pattern) and a capacity (for the module file name); the bytes after it,
// two at a time (low byte first), are the UTF-16 units of the text, NULs
// and lone surrogates included.
#include <algorithm>
#include <string>

#include "directory/wide_path_text.h"
#include "fuzz_support.h"
#include "path_model.h"

using namespace kestrune::wide;
using kestrune::fuzz::ModelComponents;
using kestrune::fuzz::ResolveModel;

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring UnitsOf(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t at = 0; at + 1 < size; at += 2) text += static_cast<wchar_t>(data[at] | (data[at + 1] << 8));
    return text;
}

// Every unit of a UTF-16 text starts a character, as far as the path rules go.
std::vector<std::size_t> EveryUnit(const std::wstring& text) {
    std::vector<std::size_t> starts(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) starts[at] = at;
    return starts;
}

bool IsWildcard(wchar_t c) { return c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'"'; }

void CheckRoots(const std::wstring& text) {
    const auto resolved = ResolveModel(text, EveryUnit(text));
    const std::wstring full = resolved.Text();
    if (resolved.EndsAtRoot()) FUZZ_CHECK(NamesRoot(text) || NamesRoot(full));
    FUZZ_CHECK(NamesRoot(full) == ResolveModel(full, EveryUnit(full)).EndsAtRoot());
    // A literal form is its own full path.
    if (resolved.verbatim) FUZZ_CHECK(NamesRoot(text) == resolved.EndsAtRoot());
}

// The literal forms: \\?\ and \??\ with backslashes, taken as they stand, so
// that a . or .. component in them is refused, and the ? of their prefix is
// no wildcard.
void CheckLiteralForms(const std::wstring& text, std::uint8_t choice) {
    const bool literal = text.size() >= 4 && text[0] == L'\\' && text[3] == L'\\' &&
                         ((text[1] == L'\\' && text[2] == L'?') || (text[1] == L'?' && text[2] == L'?'));
    FUZZ_CHECK(IsLiteralForm(text) == literal);

    bool wildcard = false;
    for (std::size_t at = literal ? 4 : 0; at < text.size(); ++at) wildcard = wildcard || IsWildcard(text[at]);
    FUZZ_CHECK(HoldsWildcard(text) == wildcard);

    bool dotted = false;
    for (const std::wstring& component : ModelComponents(text, EveryUnit(text))) {
        dotted = dotted || component == L"." || component == L"..";
    }
    FUZZ_CHECK(HoldsDotComponent(text) == dotted);
    // One put in anywhere between separators of either kind, also behind a
    // literal prefix, is found.
    const std::size_t at = choice % (text.size() + 1);
    const wchar_t* dots = choice & 0x20 ? L"." : L"..";
    const std::wstring before = choice & 0x40 ? L"/" : L"\\";
    const std::wstring after = choice & 0x80 ? L"/" : L"\\";
    FUZZ_CHECK(HoldsDotComponent(text.substr(0, at) + before + dots + after + text.substr(at)));
    FUZZ_CHECK(HoldsDotComponent(L"\\\\?\\" + text + before + dots));
    FUZZ_CHECK(HoldsDotComponent(L"\\??\\UNC\\" + text + before + dots));
}

// The platform's prefixes of rooted forms, for texts put behind one: the
// device and literal forms, shares through them and through the redirector
// devices of the object namespace.
const wchar_t* const kPrefixes[] = {
    L"\\\\?\\",
    L"\\\\.\\",
    L"\\?"
    L"?\\",
    L"\\\\?\\UNC\\",
    L"\\?"
    L"?\\UNC\\",
    L"\\\\?\\GLOBALROOT\\Device\\",
    L"\\\\?\\GLOBALROOT\\Device\\Mup\\",
    L"\\\\.\\GLOBALROOT\\Device\\LanmanRedirector\\",
    L"\\\\?\\GLOBALROOT\\Device\\Mup\\;LanmanRedirector\\",
    L"\\\\",
    L"C:\\",
};

// One of kPrefixes, its letters in upper or lower case as `choice` says
// (the platform compares them without case).
std::wstring PrefixOf(std::uint8_t choice) {
    std::wstring prefix = kPrefixes[(choice >> 1) % (sizeof(kPrefixes) / sizeof(kPrefixes[0]))];
    if (choice & 1) {
        for (wchar_t& c : prefix) {
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return prefix;
}

std::size_t NonEmptyComponents(const std::wstring& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!IsSeparator(text[at]) && (at == 0 || IsSeparator(text[at - 1]))) ++count;
    }
    return count;
}

void CheckLevels(const std::wstring& path) {
    const std::vector<std::size_t> ends = DirectoryLevelEnds(path);
    std::size_t previous = 0;
    for (const std::size_t end : ends) {
        // Each level ends a component, after the one before, and lies below the root.
        FUZZ_CHECK(end > previous && end <= path.size());
        FUZZ_CHECK(!IsSeparator(path[end - 1]));
        FUZZ_CHECK(end == path.size() || IsSeparator(path[end]));
        FUZZ_CHECK(!NamesRoot(path.substr(0, end)));
        previous = end;
    }
    if (!ends.empty()) {
        const std::size_t last = path.find_last_not_of(L"\\/");
        FUZZ_CHECK(ends.back() == last + 1);
    }
    FUZZ_CHECK(ends.size() <= NonEmptyComponents(path));
    if (NamesRoot(path)) FUZZ_CHECK(ends.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::wstring text = UnitsOf(data + 1, size - 1);

    FUZZ_CHECK(HoldsNul(text) == (std::find(text.begin(), text.end(), L'\0') != text.end()));

    // The split joins back to the path; only the directory part holds a backslash.
    const auto directory = DirectoryPart(text);
    const std::wstring_view name = FileNamePart(text);
    FUZZ_CHECK(name.find(L'\\') == std::wstring_view::npos);
    if (directory) {
        FUZZ_CHECK(!directory->empty() && directory->back() == L'\\');
        FUZZ_CHECK(std::wstring(*directory) + std::wstring(name) == text);
    } else {
        FUZZ_CHECK(name == text && text.find(L'\\') == std::wstring::npos);
    }

    CheckRoots(text);
    CheckLiteralForms(text, choice);
    const std::wstring prefixed = PrefixOf(choice) + text;
    CheckRoots(prefixed);
    CheckLiteralForms(prefixed, choice);
    FUZZ_CHECK(IsDotName(text) == (text == L"." || text == L".."));

    // More trailing separators keep a root a root.
    if (NamesRoot(text)) {
        for (const wchar_t* separators : {L"\\", L"/", L"\\/\\\\"}) FUZZ_CHECK(NamesRoot(text + separators));
    }
    CheckLevels(text);

    // The long form names the same root, or the same levels below it.
    const std::wstring extended = ExtendedLengthForm(text);
    CheckLevels(extended);
    if (extended != text) {
        FUZZ_CHECK(IsLiteralForm(extended));
        FUZZ_CHECK(extended.find(L'/') == std::wstring::npos);
        FUZZ_CHECK(NamesRoot(extended) == NamesRoot(text));
        FUZZ_CHECK(DirectoryLevelEnds(extended).size() == DirectoryLevelEnds(text).size());
        FUZZ_CHECK(ExtendedLengthForm(extended) == extended);
    }

    // A file-name pattern holds no separator and is not the parent; a
    // separator put in anywhere makes it none.
    if (IsFileNamePattern(text)) {
        FUZZ_CHECK(!text.empty() && text.find_first_of(L"\\/:") == std::wstring::npos);
        FUZZ_CHECK(text.find_first_not_of(L". ") != std::wstring::npos ||
                   std::count(text.begin(), text.end(), L'.') < 2);
        const std::size_t at = choice % (text.size() + 1);
        FUZZ_CHECK(!IsFileNamePattern(text.substr(0, at) + (choice & 0x80 ? L'/' : L'\\') + text.substr(at)));
    }

    // The program's directory: none for a failed, cut or backslash-free path.
    const std::uint32_t capacity = choice;
    const std::uint32_t copied = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), choice));
    const auto module = ModuleDirectory(text.data(), copied, capacity);
    const std::wstring written = text.substr(0, copied);
    if (copied == 0 || copied >= capacity || written.find(L'\\') == std::wstring::npos) {
        FUZZ_CHECK(!module);
    } else {
        FUZZ_CHECK(module && *module == *DirectoryPart(written));
    }
    return 0;
}
