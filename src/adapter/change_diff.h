// What change watching compares: a plain record per adapter (its identity,
// states and unicast addresses), the changes between two lists of them, the
// text of an address, and the comparison interval. Free of platform
// headers: the records are filled from the platform elsewhere, so the same
// comparison runs on tables in tests and under the fuzzer.
#ifndef KESTRUNE_CHANGE_DIFF_H
#define KESTRUNE_CHANGE_DIFF_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::watch {

// Address families, numbered as the platform numbers them.
constexpr std::uint16_t kFamilyIpv4 = 2;
constexpr std::uint16_t kFamilyIpv6 = 23;

struct WatchedAddress {
    std::uint16_t family = 0;              // kFamilyIpv4 or kFamilyIpv6
    std::uint8_t prefixLength = 0;
    std::array<std::uint8_t, 16> bytes{};  // network byte order; IPv4 in the first 4
    std::uint32_t scopeId = 0;             // IPv6 zone index; not part of the identity
};

// Two records name the same address when family, bytes and prefix length
// agree (the zone index follows the interface and says nothing new).
bool SameAddress(const WatchedAddress& a, const WatchedAddress& b);

struct WatchedAdapter {
    std::uint64_t luid = 0;        // the identity of an adapter across readings
    std::uint32_t ifIndex = 0;
    std::uint32_t operStatus = 0;  // 1 up, 2 down, ... as the platform numbers them
    std::uint32_t mediaState = 0;  // 0 unknown, 1 connected, 2 disconnected
    std::vector<WatchedAddress> addresses;
};

// Numbered as KESTRUNE_CHANGE_* in the C interface.
enum class ChangeKind : std::uint32_t {
    AdapterAdded = 1,
    AdapterRemoved = 2,
    AddressAdded = 3,
    AddressRemoved = 4,
    OperStatus = 5,
    MediaState = 6,
};

// One change, with the adapter's states as they are now (for a removed
// adapter, as they were last seen) and the address for address changes.
struct WatchedChange {
    ChangeKind kind = ChangeKind::AdapterAdded;
    std::uint64_t luid = 0;
    std::uint32_t ifIndex = 0;
    std::uint32_t operStatus = 0;
    std::uint32_t mediaState = 0;
    WatchedAddress address;
};

// The changes that turn `before` into `after`. Adapters are matched by LUID;
// a LUID listed twice counts at its first place, an address listed twice
// once. In order:
//  - every adapter gone: its addresses removed, then the adapter removed;
//  - every adapter of `after`, in its order: a new one is added, then each
//    of its addresses; one seen before reports its operational status and
//    its media state when they differ, then the addresses gone, then the
//    addresses new.
// Equal lists give no change.
std::vector<WatchedChange> DiffAdapters(const std::vector<WatchedAdapter>& before,
                                        const std::vector<WatchedAdapter>& after);

// The text of an address: dotted decimal for IPv4; for IPv6 lower-case
// groups without leading zeros, the longest run of two or more zero groups
// (the first of equal runs) as "::", an IPv4-mapped address with its last
// 32 bits dotted; "%" and the zone index when the zone index is not 0.
// Empty for an unknown family. At most 63 characters.
std::string AddressText(const WatchedAddress& address);

// The scope of an IPv6 address, numbered as the platform numbers scope
// levels: 1 interface (loopback), 2 link, 5 site, 14 global; a multicast
// address has the scope its own bits name. 0 for IPv4.
std::uint32_t AddressScopeLevel(const WatchedAddress& address);

// How often the adapters are compared, in milliseconds: the caller's
// interval, 0 meaning the default, held inside the range below.
constexpr std::uint32_t kDefaultIntervalMilliseconds = 1000;
constexpr std::uint32_t kMinimumIntervalMilliseconds = 50;
constexpr std::uint32_t kMaximumIntervalMilliseconds = 3600000;
std::uint32_t EffectiveInterval(std::uint32_t requestedMilliseconds);

}  // namespace kestrune::watch

#endif  // KESTRUNE_CHANGE_DIFF_H
