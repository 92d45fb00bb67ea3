// The input of the traffic targets: a byte with the number of adapter
// indexes, then that many 32-bit little-endian indexes (fewer when the input
// ends); the rest is interface rows of 16 bytes: a 32-bit index, a 32-bit
// type (6 Ethernet, 23 PPP, anything else counts nowhere), and 32-bit
// received and sent octets, all little-endian. Indexes and types take every
// 32-bit value, so that a comparison of fewer bits (index 1 taken for 65537,
// type 65542 for Ethernet) disagrees with the reference.
#ifndef KESTRUNE_FUZZ_FLUX_INPUT_H
#define KESTRUNE_FUZZ_FLUX_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flux/flux_totals.h"

namespace kestrune::fuzz {

struct FluxInput {
    std::vector<std::uint32_t> adapters;
    std::vector<InterfaceCounters> rows;
};

inline std::uint32_t ReadLittleEndian32(const std::uint8_t*& data) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    data += 4;
    return value;
}

inline FluxInput ReadFluxInput(const std::uint8_t* data, std::size_t size) {
    FluxInput input;
    if (size == 0) return input;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    const std::size_t adapterCount = *at++;
    while (input.adapters.size() < adapterCount && end - at >= 4) input.adapters.push_back(ReadLittleEndian32(at));
    while (end - at >= 16) {
        InterfaceCounters row;
        row.index = ReadLittleEndian32(at);
        row.type = ReadLittleEndian32(at);
        row.inOctets = ReadLittleEndian32(at);
        row.outOctets = ReadLittleEndian32(at);
        input.rows.push_back(row);
    }
    return input;
}

struct ReferenceTotals {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::uint64_t ethernet = 0;
};

// Sums in 64 bits, without the library's matching: each row counts once
// for every time it meets an adapter list that holds its index at all.
inline ReferenceTotals ReferenceSums(const std::vector<InterfaceCounters>& rows, const std::vector<std::uint32_t>& adapters) {
    ReferenceTotals sums;
    for (const InterfaceCounters& row : rows) {
        if (std::find(adapters.begin(), adapters.end(), row.index) == adapters.end()) continue;
        if (row.type == 6) {
            sums.in += row.inOctets;
            sums.out += row.outOctets;
            sums.ethernet += std::uint64_t{row.inOctets} + row.outOctets;
        } else if (row.type == 23) {
            sums.out += row.outOctets;
        }
    }
    return sums;
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_FLUX_INPUT_H
