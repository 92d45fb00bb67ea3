// The split of a path into its directory part and its file name.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950); the rest is the path, NULs included.
#include <algorithm>

#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

bool IsForbiddenInName(char c) { return std::string("\\/:*?\"<>|").find(c) != std::string::npos; }

// The split that a byte-by-byte scan gives, for a text without lead bytes.
void CheckSameAsSingleByte(const std::string& path, const LeadBytes& lead) {
    const LeadBytes single;
    FUZZ_CHECK(LastBackslash(path, lead) == LastBackslash(path, single));
    FUZZ_CHECK(DirectoryPart(path, lead) == DirectoryPart(path, single));
    FUZZ_CHECK(FileNamePart(path, lead) == FileNamePart(path, single));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto [page, lead, path] = ReadPathInput(data, size, 1);

    const std::vector<std::size_t> backslashes = BackslashCharacters(path, page);
    const std::size_t last = LastBackslash(path, lead);
    const std::optional<std::string> directory = DirectoryPart(path, lead);
    const std::optional<std::string> name = FileNamePart(path, lead);

    // The split is at the last backslash character, never at a trail byte.
    FUZZ_CHECK(last == (backslashes.empty() ? std::string::npos : backslashes.back()));
    FUZZ_CHECK(directory.has_value() == !backslashes.empty());
    FUZZ_CHECK(name.has_value() == !backslashes.empty());
    if (page == CodePage::kSingleByte) FUZZ_CHECK(last == path.rfind('\\'));
    if (std::none_of(path.begin(), path.end(), [page = page](char c) { return ReferenceIsLead(page, c); }))
        CheckSameAsSingleByte(path, lead);
    if (!directory) return 0;

    FUZZ_CHECK(path[last] == '\\');
    FUZZ_CHECK(*directory == path.substr(0, last + 1));

    // The name is the rest, or, when the rest holds a character that no file
    // name may hold, its first nine characters: whole ones.
    const std::string rest = path.substr(last + 1);
    const std::vector<std::size_t> starts = CharacterStarts(rest, page);
    const bool forbidden =
        std::any_of(starts.begin(), starts.end(), [&](std::size_t at) { return IsForbiddenInName(rest[at]); });
    FUZZ_CHECK(BackslashCharacters(rest, page).empty());
    if (!forbidden) {
        FUZZ_CHECK(*name == rest);
        FUZZ_CHECK(*directory + *name == path);
        return 0;
    }
    const std::size_t kept = starts.size() > 9 ? starts[9] : rest.size();
    FUZZ_CHECK(*name == rest.substr(0, kept));
    FUZZ_CHECK(CharacterStarts(*name, page).size() == std::min<std::size_t>(starts.size(), 9));
    FUZZ_CHECK(!ReferenceEndsInLoneLeadByte(*name, page) || kept == rest.size());
    return 0;
}
