// The text of the installed memory.
//
// Input: up to eight bytes, a little-endian byte count (missing bytes zero).
#include "fuzz_support.h"
#include "hardware/memory_text.h"

using namespace kestrune;
using namespace kestrune::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i) bytes |= static_cast<std::uint64_t>(data[i]) << (8 * i);

    const std::string text = MemoryText(bytes);
    // Decimal digits without leading zeros, three blanks, "M"; the digits
    // read back as the whole megabytes, rounded down.
    const std::string suffix = "   M";
    FUZZ_CHECK(text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0);
    const std::string digits = text.substr(0, text.size() - suffix.size());
    FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(digits == "0" || digits[0] != '0');
    FUZZ_CHECK(digits.size() <= 14);  // at most 2^44 - 1 megabytes
    std::uint64_t megabytes = 0;
    for (const char c : digits) megabytes = megabytes * 10 + static_cast<std::uint64_t>(c - '0');
    FUZZ_CHECK(megabytes << 20 <= bytes && bytes - (megabytes << 20) < (std::uint64_t{1} << 20));
    return 0;
}
