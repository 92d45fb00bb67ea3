// The changes between two adapter lists.
//
// Input: two adapter lists, one after the other. A list is a count byte (its
// low three bits), then per adapter a LUID byte (its low two bits, so that
// adapters of both lists meet and repeat), an operational status byte and a
// media state byte (low two bits each), and an address count byte (low
// three bits), then per address a byte whose low bit chooses IPv6, two bytes
// for the last two bytes of the address (the rest fixed, so addresses
// repeat), and a prefix length byte (low two bits). The input ends a list
// early; whatever bytes follow are not read.
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "watch/change_diff.h"
#include "fuzz_support.h"

using namespace kestrune::watch;

namespace {

struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool Next(std::uint8_t& byte) {
        if (at == end) return false;
        byte = *at++;
        return true;
    }
};

std::vector<WatchedAdapter> ReadList(Reader& in) {
    std::vector<WatchedAdapter> list;
    std::uint8_t count = 0;
    if (!in.Next(count)) return list;
    for (int i = 0; i < (count & 7); ++i) {
        std::uint8_t luid = 0, oper = 0, media = 0, addresses = 0;
        if (!in.Next(luid) || !in.Next(oper) || !in.Next(media) || !in.Next(addresses)) return list;
        WatchedAdapter adapter;
        adapter.luid = 0x6000000000000u + (luid & 3);
        adapter.ifIndex = luid;
        adapter.operStatus = oper & 3;
        adapter.mediaState = media & 3;
        for (int a = 0; a < (addresses & 7); ++a) {
            std::uint8_t kind = 0, high = 0, low = 0, prefix = 0;
            if (!in.Next(kind) || !in.Next(high) || !in.Next(low) || !in.Next(prefix)) break;
            WatchedAddress address;
            address.ip.family = (kind & 1) ? kestrune::kFamilyIpv6 : kestrune::kFamilyIpv4;
            address.ip.bytes[0] = (kind & 1) ? 0xfd : 192;
            const std::size_t last = (kind & 1) ? 14 : 2;
            address.ip.bytes[last] = high & 1;
            address.ip.bytes[last + 1] = low & 3;
            address.prefixLength = prefix & 3;
            address.ip.scopeId = kind >> 1;  // no part of the identity
            adapter.addresses.push_back(address);
        }
        list.push_back(adapter);
    }
    return list;
}

using AddressKey = std::tuple<std::uint16_t, std::array<std::uint8_t, 16>, std::uint8_t>;
AddressKey KeyOf(const WatchedAddress& address) {
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), address.ip.bytes, bytes.size());
    return {address.ip.family, bytes, address.prefixLength};
}

struct ModelAdapter {
    std::uint32_t ifIndex = 0, operStatus = 0, mediaState = 0;
    std::set<AddressKey> addresses;
    bool operator==(const ModelAdapter& other) const {
        return operStatus == other.operStatus && mediaState == other.mediaState && addresses == other.addresses;
    }
};

// A list as the comparison reads it: an adapter at the first place of its
// LUID, its addresses as a set.
std::map<std::uint64_t, ModelAdapter> Model(const std::vector<WatchedAdapter>& list) {
    std::map<std::uint64_t, ModelAdapter> model;
    for (const WatchedAdapter& adapter : list) {
        if (model.count(adapter.luid)) continue;
        ModelAdapter& entry = model[adapter.luid];
        entry.ifIndex = adapter.ifIndex;
        entry.operStatus = adapter.operStatus;
        entry.mediaState = adapter.mediaState;
        for (const WatchedAddress& address : adapter.addresses) entry.addresses.insert(KeyOf(address));
    }
    return model;
}

// The order the comparison promises, checked change by change: first the
// adapters gone, each as one run of its address removals and then its
// removal; then the adapters of the second list, in its order, each as one
// run of its changes ranked as below (a rank never goes back, and the two
// states come at most once each).
class OrderCheck {
public:
    explicit OrderCheck(const std::vector<WatchedAdapter>& after) {
        for (const WatchedAdapter& adapter : after) {
            if (place_.count(adapter.luid) == 0) place_.emplace(adapter.luid, static_cast<int>(place_.size()));
        }
    }

    void Next(const WatchedChange& change) {
        const auto found = place_.find(change.luid);
        const bool gone = found == place_.end();
        // The adapters gone come before every adapter of the second list.
        FUZZ_CHECK(!(gone && inSecondList_));
        if (!gone) inSecondList_ = true;
        // One run per adapter; the second list's in its order.
        if (change.luid != luid_ || !started_) {
            FUZZ_CHECK(begun_.insert(change.luid).second);
            if (!gone) {
                FUZZ_CHECK(found->second > lastPlace_);
                lastPlace_ = found->second;
            }
            luid_ = change.luid;
            rank_ = -1;
            started_ = true;
        }
        const int rank = RankOf(change.kind, gone);
        FUZZ_CHECK(rank >= rank_);
        // Only address changes repeat within a run.
        const bool repeats = change.kind == ChangeKind::AddressAdded || change.kind == ChangeKind::AddressRemoved;
        FUZZ_CHECK(rank > rank_ || repeats);
        rank_ = rank;
    }

private:
    // Gone: its addresses, then the adapter. Added: the adapter, then its
    // addresses. Seen before: states, then addresses gone, then new ones.
    static int RankOf(ChangeKind kind, bool gone) {
        switch (kind) {
            case ChangeKind::AdapterAdded:
                return 0;
            case ChangeKind::OperStatus:
                return 1;
            case ChangeKind::MediaState:
                return 2;
            case ChangeKind::AddressRemoved:
                return gone ? 0 : 3;
            case ChangeKind::AddressAdded:
                return 4;
            case ChangeKind::AdapterRemoved:
                return 5;
        }
        return -1;
    }

    std::map<std::uint64_t, int> place_;  // the second list's adapters, by first place
    std::set<std::uint64_t> begun_;       // adapters whose run has begun
    bool inSecondList_ = false;
    bool started_ = false;
    std::uint64_t luid_ = 0;
    int rank_ = -1;
    int lastPlace_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, data + size};
    const std::vector<WatchedAdapter> before = ReadList(in);
    const std::vector<WatchedAdapter> after = ReadList(in);

    FUZZ_CHECK(DiffAdapters(before, before).empty());
    FUZZ_CHECK(DiffAdapters(after, after).empty());

    // Replaying the changes on the first list gives the second, each change
    // is one the model allows at that point, and they come in order.
    const std::map<std::uint64_t, ModelAdapter> initial = Model(before);
    std::map<std::uint64_t, ModelAdapter> model = initial;
    const std::map<std::uint64_t, ModelAdapter> target = Model(after);
    OrderCheck order(after);
    for (const WatchedChange& change : DiffAdapters(before, after)) {
        order.Next(change);
        const bool present = model.count(change.luid) != 0;
        switch (change.kind) {
            case ChangeKind::AdapterAdded:
                FUZZ_CHECK(!present && target.count(change.luid));
                model[change.luid] = ModelAdapter{change.ifIndex, change.operStatus, change.mediaState, {}};
                break;
            case ChangeKind::AdapterRemoved:
                FUZZ_CHECK(present && !target.count(change.luid));
                FUZZ_CHECK(model[change.luid].addresses.empty());  // its addresses went first
                model.erase(change.luid);
                break;
            case ChangeKind::AddressAdded:
                FUZZ_CHECK(present);
                FUZZ_CHECK(model[change.luid].addresses.insert(KeyOf(change.address)).second);
                break;
            case ChangeKind::AddressRemoved:
                FUZZ_CHECK(present);
                FUZZ_CHECK(model[change.luid].addresses.erase(KeyOf(change.address)) == 1);
                break;
            case ChangeKind::OperStatus:
                FUZZ_CHECK(present && model[change.luid].operStatus != change.operStatus);
                model[change.luid].operStatus = change.operStatus;
                break;
            case ChangeKind::MediaState:
                FUZZ_CHECK(present && model[change.luid].mediaState != change.mediaState);
                model[change.luid].mediaState = change.mediaState;
                break;
            default:
                FUZZ_CHECK(false);
        }
        // Every change carries the adapter's state where it ends up (or,
        // for an adapter that goes, as it was).
        const auto& states = target.count(change.luid) ? target : initial;
        FUZZ_CHECK(states.at(change.luid).operStatus == change.operStatus);
        FUZZ_CHECK(states.at(change.luid).mediaState == change.mediaState);
        FUZZ_CHECK(states.at(change.luid).ifIndex == change.ifIndex);
    }
    FUZZ_CHECK(model == target);
    return 0;
}
