// The octet totals of the traffic counters, computed from the interface
// rows and the indexes of the adapter list. Free of platform headers: the
// rows and indexes come as any ranges, so the same sums run on the platform's
// table and list in the library and on plain vectors in tests.
#ifndef KESTRUNE_FLUX_TOTALS_H
#define KESTRUNE_FLUX_TOTALS_H

#include <cstdint>

namespace kestrune {

// Interface types that count (the platform's IF_TYPE_ETHERNET_CSMACD and IF_TYPE_PPP).
constexpr std::uint32_t kInterfaceTypeEthernet = 6;
constexpr std::uint32_t kInterfaceTypePpp = 23;

// What the sums read of one interface row.
struct InterfaceCounters {
    std::uint32_t index = 0;
    std::uint32_t type = 0;
    std::uint32_t inOctets = 0;
    std::uint32_t outOctets = 0;
};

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

// Adds one interface that has an adapter: Ethernet counts both ways, PPP
// only its sent octets (its received octets count nowhere), other types not.
inline void AddInterface(FluxTotals& totals, const InterfaceCounters& row) {
    if (row.type == kInterfaceTypeEthernet) {
        totals.inOctets += row.inOctets;
        totals.outOctets += row.outOctets;
        totals.ethernetOctets += row.inOctets + row.outOctets;
    } else if (row.type == kInterfaceTypePpp) {
        totals.outOctets += row.outOctets;
    }
}

// True when some entry of `adapterIndexes` equals `index`; the walk stops at
// the first one.
template <class AdapterIndexes>
bool HasAdapter(const AdapterIndexes& adapterIndexes, std::uint32_t index) {
    for (const std::uint32_t adapterIndex : adapterIndexes) {
        if (adapterIndex == index) return true;
    }
    return false;
}

// The totals over `rows` (a range of InterfaceCounters, in table order),
// counting a row only when the adapter list holds its index. Every matching
// row counts, so two rows with the same index count twice. The matching
// walks the indexes once per row: rows x adapters comparisons at most.
template <class Rows, class AdapterIndexes>
FluxTotals SumFlux(const Rows& rows, const AdapterIndexes& adapterIndexes) {
    FluxTotals totals;
    for (const InterfaceCounters& row : rows) {
        if (HasAdapter(adapterIndexes, row.index)) AddInterface(totals, row);
    }
    return totals;
}

}  // namespace kestrune

#endif  // KESTRUNE_FLUX_TOTALS_H
