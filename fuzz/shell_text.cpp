// The link path of a shortcut completed with ".lnk", and the desktop
// directory's trailing backslash.
//
// Input: the first byte is a repeat count; the rest is read as UTF-16 units,
// low byte first (an odd last byte is dropped), NULs and surrogate halves
// included. The text is the first of those units repeated that many times,
// then all of them, so that texts around the 259-unit limit come from short
// inputs.
#include <cstdint>
#include <optional>
#include <string>

#include "directory/shell_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

// The limits KestruneApi.h publishes, read from the header by the build (the
// header needs the platform's, so it is not included here).
constexpr std::size_t kPublishedPathChars = KESTRUNE_PUBLISHED_LINK_PATH_CHARS;
constexpr std::size_t kPublishedTextChars = KESTRUNE_PUBLISHED_LINK_TEXT_CHARS;

static_assert(kLinkPathChars == kPublishedPathChars, "the link path limit is the published one");
static_assert(kLinkTextChars == kPublishedTextChars, "the link text limit is the published one");

std::wstring TextOf(const std::uint8_t* data, std::size_t size) {
    std::wstring units;
    for (std::size_t i = 1; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (units.empty()) return units;
    return std::wstring(data[0], units[0]) + units;
}

// The extension, each of its four units in either ASCII case and no other
// unit: a look-alike such as the Kelvin sign U+212A or a full-width letter
// is not "k".
bool ReferenceEndsInLnk(const std::wstring& text) {
    const std::wstring lower = L".lnk";
    const std::wstring upper = L".LNK";
    if (text.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const wchar_t unit = text[text.size() - 4 + i];
        if (unit != lower[i] && unit != upper[i]) return false;
    }
    return true;
}

bool ReferenceNamesAFile(const std::wstring& text) {
    return !text.empty() && text.back() != L'\\' && text.back() != L'/';
}

// The text with ASCII letters in the other case, nothing else changed.
std::wstring SwapAsciiCase(const std::wstring& text) {
    std::wstring swapped = text;
    for (wchar_t& unit : swapped) {
        if (unit >= L'a' && unit <= L'z')
            unit = static_cast<wchar_t>(unit - 0x20);
        else if (unit >= L'A' && unit <= L'Z')
            unit = static_cast<wchar_t>(unit + 0x20);
    }
    return swapped;
}

void CheckLinkPath(const std::wstring& path) {
    const bool namesAFile = ReferenceNamesAFile(path);
    FUZZ_CHECK(NamesAFile(path) == namesAFile);

    const bool hasExtension = ReferenceEndsInLnk(path);
    const std::size_t completedLength = path.size() + (hasExtension ? 0 : 4);
    const std::optional<std::wstring> completed = CompleteWideLinkPath(path);

    // Refused exactly when it names no file or is too long once completed;
    // the callers tell the two apart by NamesAFile.
    FUZZ_CHECK(completed.has_value() == (namesAFile && completedLength <= kPublishedPathChars));
    if (!completed) return;

    // Never cut, never changed: the caller's text, every unit kept (NULs and
    // surrogate halves too), then the extension when it had none.
    FUZZ_CHECK(completed->size() == completedLength);
    FUZZ_CHECK(completed->size() <= kPublishedPathChars);
    FUZZ_CHECK(completed->compare(0, path.size(), path) == 0);
    FUZZ_CHECK(completed->substr(path.size()) == (hasExtension ? L"" : L".lnk"));
    FUZZ_CHECK(ReferenceEndsInLnk(*completed));
    FUZZ_CHECK(ReferenceNamesAFile(*completed));
    FUZZ_CHECK(CompleteWideLinkPath(*completed) == completed);

    // The case of ASCII letters changes no decision.
    const std::optional<std::wstring> swapped = CompleteWideLinkPath(SwapAsciiCase(path));
    FUZZ_CHECK(swapped.has_value());
    FUZZ_CHECK(swapped->size() == completed->size());
}

void CheckTrailingBackslash(const std::wstring& directory) {
    const std::wstring withBackslash = WithTrailingBackslash(directory);
    if (directory.empty()) {
        FUZZ_CHECK(withBackslash.empty());
        return;
    }
    const bool hasOne = directory.back() == L'\\';
    FUZZ_CHECK(withBackslash == (hasOne ? directory : directory + L'\\'));
    FUZZ_CHECK(WithTrailingBackslash(withBackslash) == withBackslash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::wstring text = TextOf(data, size);

    CheckLinkPath(text);
    CheckTrailingBackslash(text);

    // What the C interface passes: the caller's text up to its terminator.
    // Completed, it holds no NUL, so the name saved is the name checked.
    const std::wstring callerText = text.substr(0, text.find(L'\0'));
    CheckLinkPath(callerText);
    const std::optional<std::wstring> completed = CompleteWideLinkPath(callerText);
    if (completed) FUZZ_CHECK(completed->find(L'\0') == std::wstring::npos);
    return 0;
}
