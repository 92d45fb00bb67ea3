// The text of a hardware address.
//
// Input: the first byte chooses the byte count (0 to 127 as they are, 128
// to 255 for the counts just below 2^32); then come the address bytes the
// function may read (the first six at most); the rest is the text that the
// address is appended to.
#include <algorithm>

#include "adapter/identity_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case included: the text uses upper case only
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t count = data[0] < 0x80 ? data[0] : 0xFFFFFFFFu - (0xFFu - data[0]);
    const std::size_t used = std::min<std::uint32_t>(count, 6);
    if (size - 1 < used) return 0;
    // Exactly the bytes it may read: reading a seventh is reported.
    const std::unique_ptr<char[]> bytes = ExactCopy(data + 1, used);
    const std::string before = Text(data + 1 + used, size - 1 - used);

    std::string text = before;
    AppendHardwareAddress(text, reinterpret_cast<const std::uint8_t*>(bytes.get()), count);

    // It appends, and keeps what the text held.
    FUZZ_CHECK(text.size() >= before.size() && text.compare(0, before.size(), before) == 0);
    const std::string appended = text.substr(before.size());
    if (count == 0) {
        FUZZ_CHECK(appended == "00-00-00-00-00-00");
        return 0;
    }
    // Two upper-case hex digits a byte, joined by "-", that read back as the bytes.
    FUZZ_CHECK(appended.size() == 3 * used - 1);
    for (std::size_t i = 0; i < used; ++i) {
        const int high = HexValue(appended[3 * i]);
        const int low = HexValue(appended[3 * i + 1]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        FUZZ_CHECK(static_cast<std::uint8_t>(high * 16 + low) == static_cast<std::uint8_t>(bytes[i]));
        if (i + 1 < used) FUZZ_CHECK(appended[3 * i + 2] == '-');
    }
    return 0;
}
