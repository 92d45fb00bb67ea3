// Decoding of the socket addresses that IP Helper's adapter list holds, and
// their text form, free of platform headers so that they are tested on
// tables and fuzzed natively.
#ifndef KESTRUNE_ADDRESS_TEXT_H
#define KESTRUNE_ADDRESS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune {

// Address families as the platform numbers them (AF_INET, AF_INET6).
constexpr std::uint16_t kFamilyIpv4 = 2;
constexpr std::uint16_t kFamilyIpv6 = 23;

// IPv6 scope levels (the platform's ScopeLevelInterface, ... Global).
constexpr std::uint32_t kScopeInterface = 1;
constexpr std::uint32_t kScopeLink = 2;
constexpr std::uint32_t kScopeSite = 5;
constexpr std::uint32_t kScopeGlobal = 14;

struct IpAddress {
    std::uint16_t family = 0;     // kFamilyIpv4 or kFamilyIpv6
    std::uint8_t bytes[16] = {};  // network byte order; IPv4 uses the first 4
    std::uint32_t scopeId = 0;    // IPv6 zone index; 0 for IPv4
};

// Reads a sockaddr_in (16 bytes and more) or sockaddr_in6 (28 bytes and
// more) laid out as the platform lays them out: family (little-endian) at 0;
// IPv4 address at 4; IPv6 address at 8 and zone index (little-endian) at 24.
// False for a null pointer, a length too short for the family, or another
// family; `address` is then untouched.
bool DecodeSocketAddress(const unsigned char* bytes, std::size_t length, IpAddress& address);

// The scope level of an IPv6 address: multicast addresses carry theirs;
// ::1 is interface-local, fe80::/10 link-local, fec0::/10 site-local, every
// other address global. 0 for IPv4.
std::uint32_t ScopeLevelOf(const IpAddress& address);

// Text form: dotted decimal for IPv4; for IPv6 the recommended form
// (lower-case hexadecimal, no leading zeros, the longest run of two or more
// zero groups, the first of equal runs, as "::", an IPv4-mapped address as
// ::ffff:a.b.c.d), followed by "%zone" when the zone index is not 0. Empty
// for another family. At most 45 + 11 characters.
std::wstring AddressText(const IpAddress& address);

// Room for any address text and its terminator.
constexpr std::size_t kAddressTextRoom = 64;

// The same text written in place into `out` of `capacity` characters,
// terminated, cut to capacity - 1; gives the characters written.
std::size_t WriteAddressText(const IpAddress& address, wchar_t* out, std::size_t capacity);

}  // namespace kestrune

#endif  // KESTRUNE_ADDRESS_TEXT_H
