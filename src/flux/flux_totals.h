// GetNetworkFlux's totals: the low 32 bits of the traffic totals
// (traffic_totals.h), matched against the adapter list's indexes. Free of
// platform headers: the rows and indexes come as any ranges, so the same
// sums run on the platform's table and list in the library and on plain
// vectors in tests.
#ifndef KESTRUNE_FLUX_TOTALS_H
#define KESTRUNE_FLUX_TOTALS_H

#include <cstdint>

#include "traffic_totals.h"

namespace kestrune {

// A row of the 32-bit interface table, as the one counting rule reads it.
using InterfaceCounters = TrafficRow;

// Every sum is taken modulo 2 to the power 32, as the counters themselves wrap.
struct FluxTotals {
    std::uint32_t inOctets = 0;        // received over Ethernet
    std::uint32_t outOctets = 0;       // sent over Ethernet and PPP
    std::uint32_t ethernetOctets = 0;  // received and sent over Ethernet

    // 10 plus the Ethernet octets, as the signed 32-bit value of the same bits.
    std::int32_t Result() const {
        const std::uint32_t bits = 10u + ethernetOctets;
        // Spelled out so that the conversion does not depend on the compiler.
        return bits <= 0x7FFFFFFFu ? static_cast<std::int32_t>(bits) : -static_cast<std::int32_t>(~bits) - 1;
    }
};

// The low 32 bits of each 64-bit total.
inline FluxTotals LowBitsOf(const TrafficTotals& totals) {
    FluxTotals low;
    low.inOctets = static_cast<std::uint32_t>(totals.receivedOctets);
    low.outOctets = static_cast<std::uint32_t>(totals.sentOctets);
    low.ethernetOctets = static_cast<std::uint32_t>(totals.ethernetOctets);
    return low;
}

// The totals over `rows` (a range of InterfaceCounters, in table order),
// counting a row only when the adapter list `adapterIndexes` holds its
// index. Every matching row counts, so two rows with the same index count
// twice.
template <class Rows, class AdapterIndexes>
FluxTotals SumFlux(const Rows& rows, const AdapterIndexes& adapterIndexes) {
    return LowBitsOf(SumAdapterTraffic(rows, adapterIndexes));
}

}  // namespace kestrune

#endif  // KESTRUNE_FLUX_TOTALS_H
