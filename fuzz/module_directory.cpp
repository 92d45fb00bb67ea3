// The program's directory from what the platform wrote into a buffer.
//
// Input: the first byte chooses the code page (its value modulo 3: a
// single-byte one, 932, or 936/949/950); the next two give the buffer's
// capacity in characters, little-endian; the fourth chooses the count the
// call returned (its value modulo 4: the rest's length, 0, the capacity, or
// the next two bytes, little-endian); the rest is what the buffer holds.
#include <algorithm>

#include "fuzz_support.h"
#include "path_input.h"

using namespace kestrune;
using namespace kestrune::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const CodePage page = CodePageOf(data[0]);
    const std::uint32_t capacity = static_cast<std::uint32_t>(data[1] | data[2] << 8);
    std::size_t header = 4;
    std::uint32_t copied = 0;
    switch (data[3] % 4) {
        case 0:
            copied = static_cast<std::uint32_t>(size - header);
            break;
        case 1:
            copied = 0;
            break;
        case 2:
            copied = capacity;
            break;
        default:
            if (size < 6) return 0;
            copied = static_cast<std::uint32_t>(data[4] | data[5] << 8);
            header = 6;
            break;
    }
    const std::size_t held = size - header;
    const bool whole = copied > 0 && copied < capacity;
    // The call cannot have written more characters than the buffer holds.
    if (whole && copied > held) return 0;

    // Exactly the characters the call wrote: the sanitizer reports a read of
    // the terminator or past it, and any read at all of a cut path's buffer
    // beyond its capacity.
    const std::size_t readable = whole ? copied : std::min<std::size_t>(held, capacity);
    const std::unique_ptr<char[]> buffer = ExactCopy(data + header, readable);
    const std::optional<std::string> directory = ModuleDirectory(buffer.get(), copied, capacity, LeadBytesOf(page));

    if (!whole) {
        FUZZ_CHECK(!directory);
        return 0;
    }
    const std::string written(buffer.get(), copied);
    const std::vector<std::size_t> backslashes = BackslashCharacters(written, page);
    FUZZ_CHECK(directory.has_value() == !backslashes.empty());
    if (!directory) return 0;
    // The text in front of the last backslash character, that backslash
    // included.
    FUZZ_CHECK(*directory == written.substr(0, backslashes.back() + 1));
    FUZZ_CHECK(directory->back() == '\\');
    FUZZ_CHECK(BackslashCharacters(*directory, page).back() == directory->size() - 1);
    return 0;
}
