// The changes between two adapter lists, and the text of an address.
//
// Input: two adapter lists, one after the other. A list is a count byte (its
// low three bits), then per adapter a LUID byte (its low two bits, so that
// adapters of both lists meet and repeat), an operational status byte and a
// media state byte (low two bits each), and an address count byte (low
// three bits), then per address a byte whose low bit chooses IPv6, two bytes
// for the last two bytes of the address (the rest fixed, so addresses
// repeat), and a prefix length byte (low two bits). The input ends a list
// early. Whatever bytes follow are one more address, for the text checks.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <map>
#include <set>
#include <tuple>

#include "adapter/change_diff.h"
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
            address.family = (kind & 1) ? kFamilyIpv6 : kFamilyIpv4;
            address.bytes[0] = (kind & 1) ? 0xfd : 192;
            const std::size_t last = (kind & 1) ? 14 : 2;
            address.bytes[last] = high & 1;
            address.bytes[last + 1] = low & 3;
            address.prefixLength = prefix & 3;
            address.scopeId = kind >> 1;  // no part of the identity
            adapter.addresses.push_back(address);
        }
        list.push_back(adapter);
    }
    return list;
}

using AddressKey = std::tuple<std::uint16_t, std::array<std::uint8_t, 16>, std::uint8_t>;
AddressKey KeyOf(const WatchedAddress& address) { return {address.family, address.bytes, address.prefixLength}; }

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

void CheckText(const WatchedAddress& address) {
    const std::string text = AddressText(address);
    FUZZ_CHECK(text.size() <= 63);
    char reference[INET6_ADDRSTRLEN] = {};
    if (address.family == kFamilyIpv4) {
        FUZZ_CHECK(inet_ntop(AF_INET, address.bytes.data(), reference, sizeof reference) != nullptr);
        FUZZ_CHECK(text == reference);
        return;
    }
    // The C library writes ::a.b.c.d for the deprecated IPv4-compatible
    // addresses; the library, as the current rules say, hex groups.
    const bool compatible = std::all_of(address.bytes.begin(), address.bytes.begin() + 12,
                                        [](std::uint8_t b) { return b == 0; });
    FUZZ_CHECK(inet_ntop(AF_INET6, address.bytes.data(), reference, sizeof reference) != nullptr);
    std::string expected = reference;
    if (address.scopeId != 0) expected += "%" + std::to_string(address.scopeId);
    if (!compatible) FUZZ_CHECK(text == expected);
    // Whatever its form, the text reads back as the address.
    const std::string bare = text.substr(0, text.find('%'));
    std::array<std::uint8_t, 16> back{};
    FUZZ_CHECK(inet_pton(AF_INET6, bare.c_str(), back.data()) == 1);
    FUZZ_CHECK(back == address.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, data + size};
    const std::vector<WatchedAdapter> before = ReadList(in);
    const std::vector<WatchedAdapter> after = ReadList(in);

    FUZZ_CHECK(DiffAdapters(before, before).empty());
    FUZZ_CHECK(DiffAdapters(after, after).empty());

    // Replaying the changes on the first list gives the second, and each
    // change is one the model allows at that point.
    const std::map<std::uint64_t, ModelAdapter> initial = Model(before);
    std::map<std::uint64_t, ModelAdapter> model = initial;
    const std::map<std::uint64_t, ModelAdapter> target = Model(after);
    for (const WatchedChange& change : DiffAdapters(before, after)) {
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

    // The rest of the input as one address: four bytes or sixteen, a zone.
    const std::size_t rest = static_cast<std::size_t>(in.end - in.at);
    WatchedAddress address;
    if (rest >= 16) {
        address.family = kFamilyIpv6;
        std::memcpy(address.bytes.data(), in.at, 16);
        if (rest >= 20) std::memcpy(&address.scopeId, in.at + 16, 4);
    } else {
        address.family = kFamilyIpv4;
        std::memcpy(address.bytes.data(), in.at, rest < 4 ? rest : 4);
    }
    CheckText(address);
    return 0;
}
