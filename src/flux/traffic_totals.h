// The one counting rule of the traffic totals: Ethernet counts both ways,
// PPP only its sent octets, every other type not at all, and only interfaces
// whose index the adapter list holds. The sums are taken in 64 bits;
// GetNetworkFlux's 32-bit totals are their low 32 bits (flux_totals.h).
// Free of platform headers: rows and the adapter index test come as plain
// values, so the same sums run on the platform's tables in the library and
// on vectors in tests and fuzzing.
#ifndef KESTRUNE_TRAFFIC_TOTALS_H
#define KESTRUNE_TRAFFIC_TOTALS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "../net/sorted_index.h"

namespace kestrune {

// Interface types that count (the platform's IF_TYPE_ETHERNET_CSMACD and IF_TYPE_PPP).
constexpr std::uint32_t kInterfaceTypeEthernet = 6;
constexpr std::uint32_t kInterfaceTypePpp = 23;

// What the sums read of one interface row: 64-bit octets from the 64-bit
// table, 32-bit ones widened from the older table.
struct TrafficRow {
    std::uint32_t index = 0;
    std::uint32_t type = 0;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
};

struct TrafficTotals {
    std::uint64_t receivedOctets = 0;  // Ethernet
    std::uint64_t sentOctets = 0;      // Ethernet and PPP
    std::uint64_t ethernetOctets = 0;  // received and sent over Ethernet
};

// Adds one row whose index the adapter list holds. A sum that would pass
// 2 to the power 64 stays at its largest value (no counter gets there; sums
// of 32-bit counters never do, so their low 32 bits are the sums modulo 2
// to the power 32).
inline void AddTraffic(TrafficTotals& totals, const TrafficRow& row) {
    const auto add = [](std::uint64_t& sum, std::uint64_t value) {
        sum = sum + value < sum ? ~std::uint64_t{0} : sum + value;
    };
    if (row.type == kInterfaceTypeEthernet) {
        add(totals.receivedOctets, row.inOctets);
        add(totals.sentOctets, row.outOctets);
        add(totals.ethernetOctets, row.inOctets);
        add(totals.ethernetOctets, row.outOctets);
    } else if (row.type == kInterfaceTypePpp) {
        add(totals.sentOctets, row.outOctets);
    }
}

// The totals over `rows` (TrafficRow values in table order); `known(index)`
// tells whether the adapter list holds the index. Every row that has an
// adapter counts, so two rows with the same index count twice.
template <class Rows, class Known>
TrafficTotals SumTraffic(const Rows& rows, const Known& known) {
    TrafficTotals totals;
    for (const TrafficRow& row : rows) {
        if (known(row.index)) AddTraffic(totals, row);
    }
    return totals;
}

// The totals over `rows`, counting the rows whose index the adapter list
// `adapterIndexes` (any range of indexes) holds. The indexes are looked up
// through a sorted index (short lists are scanned), so the cost grows with
// rows plus adapters, not with their product.
template <class Rows, class AdapterIndexes>
TrafficTotals SumAdapterTraffic(const Rows& rows, const AdapterIndexes& adapterIndexes) {
    std::vector<std::pair<std::uint32_t, bool>> entries;
    for (const std::uint32_t index : adapterIndexes) entries.emplace_back(index, true);
    const SortedIndex<std::uint32_t, bool> known(std::move(entries));
    return SumTraffic(rows, [&known](std::uint32_t index) { return known.Contains(index); });
}

}  // namespace kestrune

#endif  // KESTRUNE_TRAFFIC_TOTALS_H
