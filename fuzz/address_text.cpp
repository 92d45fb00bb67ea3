// Socket address decoding, address texts and scope levels.
//
// Input: the bytes of a socket address as the platform hands it over
// (family little-endian at 0; IPv4 at 4; IPv6 at 8, zone at 24), of the
// input's length. Short inputs and other families are refused.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "net/address_text.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// Reads an IPv6 text back: hexadecimal groups, one "::", a dotted tail of
// four decimal numbers. False where the text is not such a text.
bool ReadIpv6(const std::wstring& text, std::uint8_t (&bytes)[16]) {
    std::uint16_t head[8] = {}, tail[8] = {};
    int heads = 0, tails = 0;
    bool gap = false;
    std::size_t at = 0;
    if (text.compare(0, 2, L"::") == 0) {
        gap = true;
        at = 2;
    }
    while (at < text.size()) {
        if (text.find(L'.', at) != std::wstring::npos && text.find(L':', at) == std::wstring::npos) {
            // The dotted tail: two more groups.
            unsigned parts[4];
            int count = 0;
            while (count < 4) {
                unsigned value = 0;
                std::size_t digits = 0;
                while (at < text.size() && text[at] >= L'0' && text[at] <= L'9')
                    value = value * 10 + (text[at++] - L'0'), ++digits;
                if (digits == 0 || digits > 3 || value > 255) return false;
                parts[count++] = value;
                if (count < 4 && (at >= text.size() || text[at++] != L'.')) return false;
            }
            if (at != text.size()) return false;
            std::uint16_t* groups = gap ? tail : head;
            int& n = gap ? tails : heads;
            if (n + 2 > 8) return false;
            groups[n++] = static_cast<std::uint16_t>(parts[0] << 8 | parts[1]);
            groups[n++] = static_cast<std::uint16_t>(parts[2] << 8 | parts[3]);
            break;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (at < text.size() && HexValue(text[at]) >= 0) value = value * 16 + HexValue(text[at++]), ++digits;
        if (digits == 0 || digits > 4) return false;
        std::uint16_t* groups = gap ? tail : head;
        int& n = gap ? tails : heads;
        if (n >= 8) return false;
        groups[n++] = static_cast<std::uint16_t>(value);
        if (at == text.size()) break;
        if (text[at] != L':') return false;
        ++at;
        if (at < text.size() && text[at] == L':') {
            if (gap) return false;
            gap = true;
            ++at;
        } else if (at == text.size()) {
            return false;
        }
    }
    if (gap ? heads + tails >= 8 : heads != 8) return false;
    std::uint16_t groups[8] = {};
    for (int i = 0; i < heads; ++i) groups[i] = head[i];
    for (int i = 0; i < tails; ++i) groups[8 - tails + i] = tail[i];
    for (int i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    return true;
}

// The scope levels of the address architecture (RFC 4291, with the
// site-local prefix of RFC 3879), as a table of prefixes matched bit by bit:
// the first entry that matches gives the level. Multicast carries its own.
struct ScopePrefix {
    std::uint8_t bytes[16];
    int bits;
    std::uint32_t level;  // kMulticastScope: the low four bits of byte 1
};
constexpr std::uint32_t kMulticastScope = 0xFFFFFFFF;
const ScopePrefix kScopePrefixes[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, 1},  // ::1, loopback: the interface
    {{0xff}, 8, kMulticastScope},                                // ff00::/8
    {{0xfe, 0x80}, 10, 2},                                       // fe80::/10, link-local
    {{0xfe, 0xc0}, 10, 5},                                       // fec0::/10, site-local
    {{}, 0, 14},                                                 // everything else: global
};

bool MatchesPrefix(const std::uint8_t* address, const ScopePrefix& prefix) {
    for (int bit = 0; bit < prefix.bits; ++bit) {
        const int byte = bit / 8, shift = 7 - bit % 8;
        if (((address[byte] >> shift) & 1) != ((prefix.bytes[byte] >> shift) & 1)) return false;
    }
    return true;
}

std::uint32_t ReferenceScope(const std::uint8_t* address) {
    for (const ScopePrefix& prefix : kScopePrefixes) {
        if (!MatchesPrefix(address, prefix)) continue;
        return prefix.level == kMulticastScope ? address[1] & 15u : prefix.level;
    }
    return 0;  // not reached: the last prefix matches everything
}

// The text as the C library writes it (inet_ntop), "%zone" added.
std::wstring ReferenceText(const IpAddress& address) {
    char reference[INET6_ADDRSTRLEN] = {};
    const int family = address.family == kFamilyIpv4 ? AF_INET : AF_INET6;
    FUZZ_CHECK(inet_ntop(family, address.bytes, reference, sizeof reference) != nullptr);
    std::wstring text(reference, reference + std::strlen(reference));
    if (address.scopeId != 0) text += L"%" + std::to_wstring(address.scopeId);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<char[]> copy = ExactCopy(data, size);
    IpAddress address;
    address.family = 99;
    const bool decoded = DecodeSocketAddress(reinterpret_cast<const unsigned char*>(copy.get()), size, address);
    const unsigned family = size >= 2 ? data[0] | data[1] << 8 : 0;
    FUZZ_CHECK(decoded == ((family == 2 && size >= 16) || (family == 23 && size >= 28)));
    if (!decoded) {
        FUZZ_CHECK(address.family == 99);
        return 0;
    }
    const std::wstring text = AddressText(address);
    FUZZ_CHECK(!text.empty() && text.size() < 64);
    if (address.family == kFamilyIpv4) {
        FUZZ_CHECK(std::memcmp(address.bytes, data + 4, 4) == 0);
        FUZZ_CHECK(ScopeLevelOf(address) == 0);
        // Dotted decimal, as the C library writes it.
        FUZZ_CHECK(text == ReferenceText(address));
        return 0;
    }
    FUZZ_CHECK(std::memcmp(address.bytes, data + 8, 16) == 0);
    const std::uint32_t zone = data[24] | data[25] << 8 | data[26] << 16 | static_cast<std::uint32_t>(data[27]) << 24;
    FUZZ_CHECK(address.scopeId == zone);
    // The text is the address, then "%zone" exactly when the zone is not 0.
    const std::size_t percent = text.find(L'%');
    FUZZ_CHECK((percent != std::wstring::npos) == (zone != 0));
    if (zone != 0) FUZZ_CHECK(text.substr(percent + 1) == std::to_wstring(zone));
    std::uint8_t back[16];
    FUZZ_CHECK(ReadIpv6(text.substr(0, percent), back));
    FUZZ_CHECK(std::memcmp(back, address.bytes, 16) == 0);
    // No leading zeros, lower case, and "::" only for two or more zero groups.
    FUZZ_CHECK(text.find(L":0:0:") == std::wstring::npos || text.find(L"::") != std::wstring::npos);
    // The C library writes ::a.b.c.d for the deprecated IPv4-compatible
    // addresses; the library, as the current rules say, hex groups. Every
    // other text is the C library's.
    const bool compatible = std::all_of(address.bytes, address.bytes + 12, [](std::uint8_t b) { return b == 0; });
    if (!compatible) FUZZ_CHECK(text == ReferenceText(address));
    // The scope level is the prefix table's (a multicast address carries its
    // own, the reserved 0 included).
    FUZZ_CHECK(ScopeLevelOf(address) == ReferenceScope(address.bytes));
    return 0;
}
