// The strict address texts of the configuration side, against the C
// library's own inet_pton as the independent reference: IPv4 as four
// decimal parts without leading zeros, IPv6 as RFC 4291 text; the zone, the
// GUID text of an adapter name, prefixes and masks by their own rules.
//
// Input: the text (as UTF-16 code units from pairs of bytes when the first
// byte is odd, else byte by byte).
#include <arpa/inet.h>

#include <cstring>

#include "net/address_parse.h"
#include "fuzz_support.h"

using namespace kestrune;

namespace {

std::u16string UnitsOf(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size > 0 && (data[0] & 1) != 0) {
        for (std::size_t at = 1; at + 1 < size; at += 2)
            text.push_back(static_cast<char16_t>(data[at] | data[at + 1] << 8));
    } else {
        for (std::size_t at = size > 0 ? 1 : 0; at < size; ++at) text.push_back(data[at]);
    }
    return text;
}

// The text when every unit is printable ASCII (what inet_pton can be asked).
bool AsAscii(const std::u16string& text, std::string& ascii) {
    ascii.clear();
    for (const char16_t c : text) {
        if (c < 0x21 || c > 0x7E) return false;
        ascii.push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = UnitsOf(data, size);
    std::string ascii;
    const bool printable = AsAscii(text, ascii);

    const auto ipv4 = ParseIpv4(text);
    unsigned char reference[16];
    const bool referenceIpv4 = printable && inet_pton(AF_INET, ascii.c_str(), reference) == 1;
    FUZZ_CHECK(ipv4.has_value() == referenceIpv4);
    if (ipv4) {
        FUZZ_CHECK(std::memcmp(ipv4->bytes, reference, 4) == 0);
        const auto mask = PrefixOfMask(*ipv4);
        if (mask) FUZZ_CHECK(MaskTextOfPrefix(*mask) == ascii);
    }

    const auto ipv6 = ParseIpv6(text, false);
    const bool referenceIpv6 = printable && inet_pton(AF_INET6, ascii.c_str(), reference) == 1;
    FUZZ_CHECK(ipv6.has_value() == referenceIpv6);
    if (ipv6) {
        FUZZ_CHECK(std::memcmp(ipv6->bytes, reference, 16) == 0);
        // The recommended form reads back as the same address.
        const std::wstring shown = AddressText(*ipv6);
        const auto again = ParseIpv6(std::u16string(shown.begin(), shown.end()), false);
        FUZZ_CHECK(again && std::memcmp(again->bytes, ipv6->bytes, 16) == 0);
    }
    // A zone is taken only where it is allowed, and only as decimal digits.
    const auto zoned = ParseIpv6(text, true);
    const std::size_t percent = text.find(u'%');
    if (percent == std::u16string::npos) {
        FUZZ_CHECK(zoned.has_value() == ipv6.has_value());
    } else {
        FUZZ_CHECK(!ipv6);
        if (zoned) FUZZ_CHECK(ParseIpv6(text.substr(0, percent), false).has_value());
    }

    const auto guid = ParseAdapterName(text);
    if (guid) {
        // Read back in upper case: the same text but for the digits' case.
        const std::u16string shown = AdapterNameText(*guid);
        FUZZ_CHECK(shown.size() == text.size());
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char16_t c = text[at] >= u'a' && text[at] <= u'f' ? static_cast<char16_t>(text[at] - 32) : text[at];
            FUZZ_CHECK(shown[at] == c);
        }
    }
    return 0;
}
