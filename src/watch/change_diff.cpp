#include "change_diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
    return FindAdapter(list, adapter.luid) == &adapter;
}

bool HoldsAddress(const std::vector<WatchedAddress>& list, std::size_t end, const WatchedAddress& address) {
    for (std::size_t i = 0; i < end && i < list.size(); ++i) {
        if (SameAddress(list[i], address)) return true;
    }
    return false;
}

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

}  // namespace

bool SameAddress(const WatchedAddress& a, const WatchedAddress& b) {
    return a.ip.family == b.ip.family && a.prefixLength == b.prefixLength &&
           std::memcmp(a.ip.bytes, b.ip.bytes, sizeof a.ip.bytes) == 0;
}

std::vector<WatchedChange> DiffAdapters(const std::vector<WatchedAdapter>& before,
                                        const std::vector<WatchedAdapter>& after) {
    std::vector<WatchedChange> changes;
    const std::vector<WatchedAddress> none;
    for (const WatchedAdapter& old : before) {
        if (!IsFirstWithLuid(before, old) || FindAdapter(after, old.luid) != nullptr) continue;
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
        AddAddressChanges(changes, ChangeKind::AddressRemoved, now, old->addresses, now.addresses);
        AddAddressChanges(changes, ChangeKind::AddressAdded, now, now.addresses, old->addresses);
    }
    return changes;
}

std::uint32_t EffectiveInterval(std::uint32_t requestedMilliseconds) {
    if (requestedMilliseconds == 0) return kDefaultIntervalMilliseconds;
    return std::clamp(requestedMilliseconds, kMinimumIntervalMilliseconds, kMaximumIntervalMilliseconds);
}

}  // namespace kestrune::watch
