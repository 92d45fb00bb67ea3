// The directory prefixes of a path, and the trailing backslash of a
// directory.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950); the rest is the path, NULs included.
#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto [page, lead, path] = ReadPathInput(data, size, 1);
    const std::vector<std::size_t> backslashes = BackslashCharacters(path, page);

    // One length per backslash character, shortest first, each the text in
    // front of a real backslash; so no more numbers than bytes.
    const std::vector<std::size_t> lengths = DirectoryPrefixLengths(path, lead);
    FUZZ_CHECK(lengths == backslashes);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        FUZZ_CHECK(lengths[i] < path.size() && path[lengths[i]] == '\\');
        FUZZ_CHECK(i == 0 || lengths[i - 1] < lengths[i]);
    }
    if (!lengths.empty()) FUZZ_CHECK(DirectoryPart(path, lead) == path.substr(0, lengths.back() + 1));

    // One backslash is added, or none when the path already ends in a
    // backslash character; the empty text stays empty.
    std::string ended = path;
    EnsureTrailingBackslash(ended, lead);
    const bool endsInBackslash = !backslashes.empty() && backslashes.back() == path.size() - 1;
    FUZZ_CHECK(ended == (path.empty() || endsInBackslash ? path : path + '\\'));
    // A lone lead byte at the end takes the added backslash as its trail
    // byte, so only there does the result not end in a backslash character;
    // the walks refuse such a text before they add one.
    if (ReferenceEndsInLoneLeadByte(path, page)) return 0;
    if (!path.empty()) FUZZ_CHECK(LastBackslash(ended, lead) == ended.size() - 1);
    std::string again = ended;
    EnsureTrailingBackslash(again, lead);
    FUZZ_CHECK(again == ended);
    return 0;
}
