// The computer ID of a hard-drive serial text: its parse value, its vendor
// class and the ID made of them.
//
// Input: the whole input is the serial text, NULs included.
#include "fuzz_support.h"
#include "hardware/computer_id.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

// The parse value as the serial's characters define it, in unsigned
// arithmetic so that it wraps modulo 2^64.
std::uint64_t ReferenceParseValue(const std::string& serial) {
    if (serial.empty()) return 0;
    const unsigned char first = static_cast<unsigned char>(serial[0]);
    if (first == 0 || first >= 0x80) return 0;
    std::size_t from = 0;
    if (serial.compare(0, 4, "WD-W") == 0) from = std::min<std::size_t>(5, serial.size());
    std::uint64_t value = 0;
    for (std::size_t i = from; i < serial.size(); ++i) {
        const char c = serial[i];
        if (c == '-') continue;
        std::uint64_t worth = 0;
        if (c >= '1' && c <= '9')
            worth = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'Z')
            worth = static_cast<std::uint64_t>(c - 'A') + 10;
        else if (c >= 'a' && c <= 'z')
            worth = static_cast<std::uint64_t>(c - 'a') + 10;
        value = value * 10 + worth;
    }
    return value;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the serial's bytes: a read past them is reported.
    const std::unique_ptr<char[]> bytes = ExactCopy(data, size);
    const std::string_view serial(bytes.get(), size);
    const std::string text = Text(data, size);

    const std::int64_t parse = SerialParseValue(serial);
    const std::int64_t vendor = VendorClassNumber(serial);
    const std::int64_t id = ComputerIdOf(serial);

    // The parse value wraps as its unsigned reference does.
    FUZZ_CHECK(static_cast<std::uint64_t>(parse) == ReferenceParseValue(text));
    // The first class whose text the serial holds, case-sensitive, anywhere in it.
    std::int64_t expectedVendor = 600000000;
    if (Contains(text, "IBM-"))
        expectedVendor = 300000000;
    else if (Contains(text, "MAXTOR") || Contains(text, "Maxtor"))
        expectedVendor = 400000000;
    else if (Contains(text, "WDC "))
        expectedVendor = 500000000;
    FUZZ_CHECK(vendor == expectedVendor);
    // The remainder keeps the parse value's sign; the ID lies in its range.
    const std::int64_t remainder = id - vendor;
    FUZZ_CHECK(remainder > -100000000 && remainder < 100000000);
    FUZZ_CHECK(remainder == 0 || (remainder < 0) == (parse < 0));
    FUZZ_CHECK((parse - remainder) % 100000000 == 0);
    FUZZ_CHECK(id >= 200000001 && id <= 699999999);
    // The same serial always gives the same ID.
    FUZZ_CHECK(ComputerIdOf(std::string_view(text)) == id && ComputerIdOf(serial) == id);
    return 0;
}
