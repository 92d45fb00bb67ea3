// The path rules of the UTF-16 directory functions: the split, roots in
// every spelling, the levels a tree creation makes, the long form of a full
// path, file-name patterns and the program's directory.
//
// Input: the first byte chooses a position (for a separator put into the
// pattern) and a capacity (for the module file name); the bytes after it,
// two at a time (low byte first), are the UTF-16 units of the text, NULs
// and lone surrogates included.
#include <algorithm>
#include <string>

#include "directory/wide_path_text.h"
#include "fuzz_support.h"

using namespace kestrune::wide;

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring UnitsOf(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t at = 0; at + 1 < size; at += 2) text += static_cast<wchar_t>(data[at] | (data[at + 1] << 8));
    return text;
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
