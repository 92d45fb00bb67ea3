// Strict reading of the address texts that callers hand to the
// configuration side of the C interface. Pure functions, free of platform
// headers, so that they are tested on tables and fuzzed natively.
#ifndef KESTRUNE_ADDRESS_PARSE_H
#define KESTRUNE_ADDRESS_PARSE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "address_text.h"

namespace kestrune {

// A dotted quad: exactly four decimal parts of 0 to 255, without sign,
// blank or leading zero ("010" is refused: the platform's own parser would
// read it as octal 8).
std::optional<IpAddress> ParseIpv4(std::u16string_view text);

// IPv6 text as RFC 4291 writes it: eight groups of one to four hexadecimal
// digits, one "::" for a run of zero groups, and an IPv4 dotted quad as the
// last 32 bits. With `zoneAllowed`, an optional "%N" (N decimal, at most
// 4294967295) gives the zone index.
std::optional<IpAddress> ParseIpv6(std::u16string_view text, bool zoneAllowed);

// Whether an address may stand for one host: not unspecified, loopback or
// multicast, and for IPv4 not the limited broadcast 255.255.255.255.
bool IsUnicast(const IpAddress& address);

// The IPv4 subnet mask of a prefix length of 0 to 32, as dotted text.
std::string MaskTextOfPrefix(unsigned prefixLength);
// The prefix length of a contiguous IPv4 mask; none for any other mask.
std::optional<unsigned> PrefixOfMask(const IpAddress& mask);

// Whether `address` is the directed broadcast address of its subnet of
// `prefixLength` bits (all host bits set, for prefixes below 31).
bool IsSubnetBroadcast(const IpAddress& address, unsigned prefixLength);

// A DNS suffix: empty, or labels of 1 to 63 letters, digits and hyphens
// (none at either end) joined by dots, 253 characters at most.
bool IsDnsSuffix(std::u16string_view text);

// An adapter name: the GUID text with braces, "{8-4-4-4-12}" hexadecimal
// digits of either case, nothing before or after. The bytes as the
// platform's GUID structure lays them out in memory (the first three
// fields little-endian).
struct AdapterGuid {
    std::uint8_t bytes[16] = {};
};
std::optional<AdapterGuid> ParseAdapterName(std::u16string_view text);
// The adapter name of a GUID, in upper case, as the adapter listings give it.
std::u16string AdapterNameText(const AdapterGuid& guid);

}  // namespace kestrune

#endif  // KESTRUNE_ADDRESS_PARSE_H
