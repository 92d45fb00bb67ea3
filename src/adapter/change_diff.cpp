/*
 * Compares two readings of the adapter list and turns single addresses into text and scope levels.
 * DiffAdapters pairs the adapters of both lists by LUID through linear searches, and has the
 * address lists compared in both directions to find what went and what came. The functions keep no
 * state between calls, so the caller has to hold the earlier reading. SameAddress decides what
 * counts as one address, and changing it changes which events are reported.
 */
#include "change_diff.h"

#include <algorithm>
#include <cstddef>

namespace kestrune::watch {

namespace {

// The first adapter of `list` with this LUID, or null.
const WatchedAdapter* FindAdapter(const std::vector<WatchedAdapter>& list, std::uint64_t luid) {
    for (const WatchedAdapter& adapter : list) {
        if (adapter.luid == luid) return &adapter;
    }
    return nullptr;
}

// Whether `adapter` is the first entry of `list` with its LUID (the one
// that counts).
bool IsFirstWithLuid(const std::vector<WatchedAdapter>& list, const WatchedAdapter& adapter) {
    // Compares places, not contents, so `adapter` must be a reference into `list` itself; a copy
    // would never match.
    return FindAdapter(list, adapter.luid) == &adapter;
}

// Looks only at the entries before `end`: AddAddressChanges passes the current index to find
// earlier duplicates, and the full size to search the other list.
bool HoldsAddress(const std::vector<WatchedAddress>& list, std::size_t end, const WatchedAddress& address) {
    for (std::size_t i = 0; i < end && i < list.size(); ++i) {
        if (SameAddress(list[i], address)) return true;
    }
    return false;
}

// The address stays at its default; AddAddressChanges fills it in for address changes.
WatchedChange ChangeOf(ChangeKind kind, const WatchedAdapter& adapter) {
    WatchedChange change;
    change.kind = kind;
    change.luid = adapter.luid;
    change.ifIndex = adapter.ifIndex;
    change.operStatus = adapter.operStatus;
    change.mediaState = adapter.mediaState;
    return change;
}

// One change of `kind` (stamped with `adapter`) for every address of `from`
// that `other` lacks, each address once.
void AddAddressChanges(std::vector<WatchedChange>& changes, ChangeKind kind, const WatchedAdapter& adapter,
                       const std::vector<WatchedAddress>& from, const std::vector<WatchedAddress>& other) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (HoldsAddress(from, i, from[i])) continue;  // listed earlier: already counted
        if (HoldsAddress(other, other.size(), from[i])) continue;
        WatchedChange change = ChangeOf(kind, adapter);
        change.address = from[i];
        changes.push_back(change);
    }
}

// The higher digits are written first by recursion: 203 calls itself with 20, that with 2, and the
// digits come out as 2, 0, 3.
void AppendDecimal(std::string& text, unsigned value) {
    if (value >= 10) AppendDecimal(text, value / 10);
    text.push_back(static_cast<char>('0' + value % 10));
}

void AppendHexGroup(std::string& text, unsigned value) {
    static const char kDigits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        // Leading zeros are skipped until a digit has been written, but the last digit is always
        // written: 0x0db8 gives "db8" and 0 gives "0".
        if (digit != 0 || started || shift == 0) {
            text.push_back(kDigits[digit]);
            started = true;
        }
    }
}

void AppendDotted(std::string& text, const std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (i != 0) text.push_back('.');
        AppendDecimal(text, bytes[i]);
    }
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];

    // ::ffff:a.b.c.d
    const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                        groups[5] == 0xFFFF;
    // The last two groups of a mapped address are written as dotted decimal, so they take no part
    // in the search for zeros.
    const int hexGroups = mapped ? 6 : 8;

    // The longest run of zero groups, two at least; the first of equal runs.
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < hexGroups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < hexGroups && groups[end] == 0) ++end;
        // Strictly greater, so the first of equal runs stays: 2001:db8:0:0:1:0:0:1 has runs of two
        // at groups 2 and 5 and becomes "2001:db8::1:0:0:1".
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    if (bestLength < 2) bestStart = -1;

    std::string text;
    for (int i = 0; i < hexGroups; ++i) {
        if (i == bestStart) {
            text += "::";
            // Stops on the run's last group, as the loop's own step then moves past it: start 2
            // and length 2 go on at group 4.
            i += bestLength - 1;
            continue;
        }
        // After "::" the separator is already there, and the first group needs none.
        if (!text.empty() && text.back() != ':') text.push_back(':');
        AppendHexGroup(text, groups[i]);
    }
    if (mapped) {
        if (text.back() != ':') text.push_back(':');
        AppendDotted(text, &bytes[12]);
    }
    return text;
}

}  // namespace

bool SameAddress(const WatchedAddress& a, const WatchedAddress& b) {
    // The prefix length counts, so an address whose prefix changes from 64 to 128 is reported as
    // removed and added.
    return a.family == b.family && a.prefixLength == b.prefixLength && a.bytes == b.bytes;
}

std::vector<WatchedChange> DiffAdapters(const std::vector<WatchedAdapter>& before,
                                        const std::vector<WatchedAdapter>& after) {
    std::vector<WatchedChange> changes;
    const std::vector<WatchedAddress> none;
    for (const WatchedAdapter& old : before) {
        if (!IsFirstWithLuid(before, old) || FindAdapter(after, old.luid) != nullptr) continue;
        // Compared with an empty list, so every distinct address of the adapter is reported, ahead
        // of the adapter's own removal.
        AddAddressChanges(changes, ChangeKind::AddressRemoved, old, old.addresses, none);
        changes.push_back(ChangeOf(ChangeKind::AdapterRemoved, old));
    }
    for (const WatchedAdapter& now : after) {
        if (!IsFirstWithLuid(after, now)) continue;
        const WatchedAdapter* old = FindAdapter(before, now.luid);
        if (old == nullptr) {
            changes.push_back(ChangeOf(ChangeKind::AdapterAdded, now));
            AddAddressChanges(changes, ChangeKind::AddressAdded, now, now.addresses, none);
            continue;
        }
        if (old->operStatus != now.operStatus) changes.push_back(ChangeOf(ChangeKind::OperStatus, now));
        if (old->mediaState != now.mediaState) changes.push_back(ChangeOf(ChangeKind::MediaState, now));
        // Both calls are stamped with `now`, so even a removed address carries the adapter's
        // current index and states.
        AddAddressChanges(changes, ChangeKind::AddressRemoved, now, old->addresses, now.addresses);
        AddAddressChanges(changes, ChangeKind::AddressAdded, now, now.addresses, old->addresses);
    }
    return changes;
}

std::string AddressText(const WatchedAddress& address) {
    std::string text;
    if (address.family == kFamilyIpv4) {
        AppendDotted(text, address.bytes.data());
    } else if (address.family == kFamilyIpv6) {
        text = Ipv6Text(address.bytes);
        if (address.scopeId != 0) {
            text.push_back('%');
            AppendDecimal(text, address.scopeId);
        }
    }
    return text;
}

std::uint32_t AddressScopeLevel(const WatchedAddress& address) {
    if (address.family != kFamilyIpv6) return 0;
    const std::array<std::uint8_t, 16>& b = address.bytes;
    if (b[0] == 0xFF) return b[1] & 0x0F;  // multicast: the scope is in the address
    // The mask keeps the top two bits of the second byte, so fe80 to febf all count as link scope;
    // the next line takes fec0 to feff as site scope.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return 2;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return 5;
    // Fifteen zero bytes and a final 1. The all-zero address fails the last test and gets 14.
    const bool loopback = std::all_of(b.begin(), b.end() - 1, [](std::uint8_t byte) { return byte == 0; }) &&
                          b[15] == 1;
    return loopback ? 1 : 14;
}

std::uint32_t EffectiveInterval(std::uint32_t requestedMilliseconds) {
    // Zero is handled before the clamp, which would turn it into the minimum: 0 gives 1000, while
    // 10 gives 50 and 5000000 gives 3600000.
    if (requestedMilliseconds == 0) return kDefaultIntervalMilliseconds;
    return std::clamp(requestedMilliseconds, kMinimumIntervalMilliseconds, kMaximumIntervalMilliseconds);
}

}  // namespace kestrune::watch
