// What change watching compares: a plain record per adapter (its identity,
// states and unicast addresses), the changes between two lists of them, and
// the comparison interval. Free of platform headers: the records are filled
// from the platform elsewhere, so the same comparison runs on tables in
// tests and under the fuzzer.
#ifndef KESTRUNE_CHANGE_DIFF_H
#define KESTRUNE_CHANGE_DIFF_H

#include <cstdint>
#include <vector>

#include "../net/address_text.h"

namespace kestrune::watch {

// A unicast address of an adapter: the address (its text and scope level
// come from address_text.h) and its on-link prefix length.
struct WatchedAddress {
    IpAddress ip;  // its zone index is not part of the identity
    std::uint8_t prefixLength = 0;
};

// Two records name the same address when family, bytes and prefix length
// agree (the zone index follows the interface and says nothing new).
bool SameAddress(const WatchedAddress& a, const WatchedAddress& b);

struct WatchedAdapter {
    std::uint64_t luid = 0;  // the identity of an adapter across readings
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

// How often the adapters are compared, in milliseconds: the caller's
// interval, 0 meaning the default, held inside the range below.
constexpr std::uint32_t kDefaultIntervalMilliseconds = 1000;
constexpr std::uint32_t kMinimumIntervalMilliseconds = 50;
constexpr std::uint32_t kMaximumIntervalMilliseconds = 3600000;
// Where the platform's notifications are seen to arrive, the comparisons
// that no notification asks for come this far apart (or at the caller's
// interval when that is longer).
constexpr std::uint32_t kSafetyPollMilliseconds = 60000;
std::uint32_t EffectiveInterval(std::uint32_t requestedMilliseconds);

}  // namespace kestrune::watch

#endif  // KESTRUNE_CHANGE_DIFF_H
