// The input of the traffic targets: a byte whose low 7 bits are the number
// of adapter indexes and whose top bit chooses the counter width (clear:
// 32-bit octets, as the older interface table has; set: 64-bit ones, as the
// 64-bit table has), then that many 32-bit little-endian indexes (fewer when
// the input ends); the rest is interface rows: a 32-bit index, a 32-bit type
// (6 Ethernet, 23 PPP, anything else counts nowhere), and received and sent
// octets of the chosen width, all little-endian. Indexes and types take
// every 32-bit value, so that a comparison of fewer bits (index 1 taken for
// 65537, type 65542 for Ethernet) disagrees with the reference; octets take
// every value of their width, so that 64-bit counters cut to 32 bits before
// summing disagree too.
#ifndef KESTRUNE_FUZZ_FLUX_INPUT_H
#define KESTRUNE_FUZZ_FLUX_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flux/flux_totals.h"

namespace kestrune::fuzz {

struct FluxInput {
    bool wideOctets = false;  // 64-bit counters
    std::vector<std::uint32_t> adapters;
    std::vector<InterfaceCounters> rows;
};

inline std::uint64_t ReadLittleEndian(const std::uint8_t*& data, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    data += bytes;
    return value;
}

inline std::uint32_t ReadLittleEndian32(const std::uint8_t*& data) {
    return static_cast<std::uint32_t>(ReadLittleEndian(data, 4));
}

inline FluxInput ReadFluxInput(const std::uint8_t* data, std::size_t size) {
    FluxInput input;
    if (size == 0) return input;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    input.wideOctets = (*at & 0x80) != 0;
    const std::size_t adapterCount = *at++ & 0x7F;
    const std::size_t octetBytes = input.wideOctets ? 8 : 4;
    while (input.adapters.size() < adapterCount && end - at >= 4) input.adapters.push_back(ReadLittleEndian32(at));
    while (static_cast<std::size_t>(end - at) >= 8 + 2 * octetBytes) {
        InterfaceCounters row;
        row.index = ReadLittleEndian32(at);
        row.type = ReadLittleEndian32(at);
        row.inOctets = ReadLittleEndian(at, octetBytes);
        row.outOctets = ReadLittleEndian(at, octetBytes);
        input.rows.push_back(row);
    }
    return input;
}

struct ReferenceTotals {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::uint64_t ethernet = 0;
    bool saturated = false;  // some sum reached 2 to the power 64 and stopped below it
};

// Sums in 128 bits, without the library's matching: each row counts once
// for every time it meets an adapter list that holds its index at all. A
// sum of 2 to the power 64 or more is reported as the largest 64-bit value.
inline ReferenceTotals ReferenceSums(const std::vector<InterfaceCounters>& rows,
                                     const std::vector<std::uint32_t>& adapters) {
    unsigned __int128 in = 0, out = 0, ethernet = 0;
    for (const InterfaceCounters& row : rows) {
        if (std::find(adapters.begin(), adapters.end(), row.index) == adapters.end()) continue;
        if (row.type == 6) {
            in += row.inOctets;
            out += row.outOctets;
            ethernet += static_cast<unsigned __int128>(row.inOctets) + row.outOctets;
        } else if (row.type == 23) {
            out += row.outOctets;
        }
    }
    const unsigned __int128 largest = ~std::uint64_t{0};
    ReferenceTotals sums;
    sums.saturated = in > largest || out > largest || ethernet > largest;
    sums.in = static_cast<std::uint64_t>(in > largest ? largest : in);
    sums.out = static_cast<std::uint64_t>(out > largest ? largest : out);
    sums.ethernet = static_cast<std::uint64_t>(ethernet > largest ? largest : ethernet);
    return sums;
}

}  // namespace kestrune::fuzz

#endif  // KESTRUNE_FUZZ_FLUX_INPUT_H
