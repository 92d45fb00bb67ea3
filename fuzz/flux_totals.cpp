// The traffic totals of interface rows whose index the adapter list holds.
//
// Input: a byte with the number of adapter indexes, then that many 32-bit
// little-endian indexes (fewer when the input ends); the rest is interface
// rows of 16 bytes: a 32-bit index, a 32-bit type (6 Ethernet, 23 PPP,
// anything else counts nowhere), and 32-bit received and sent octets, all
// little-endian. Indexes and types take every 32-bit value, so that a
// comparison of fewer bits (index 1 taken for 65537, type 65542 for
// Ethernet) disagrees with the reference.
#include <algorithm>
#include <vector>

#include "flux/flux_totals.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

std::uint32_t ReadLittleEndian(const std::uint8_t*& data, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    data += bytes;
    return value;
}

struct Expected {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::uint64_t ethernet = 0;
};

// Sums in 64 bits, without the library's matching: each row counts once
// for every time it meets an adapter list that holds its index at all.
Expected ReferenceSums(const std::vector<InterfaceCounters>& rows, const std::vector<std::uint32_t>& adapters) {
    Expected sums;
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

// 10 plus the Ethernet octets modulo 2^32, as a signed 32-bit value.
std::int32_t ReferenceResult(std::uint64_t ethernet) {
    const std::int64_t bits = static_cast<std::int64_t>((10 + ethernet) % (std::uint64_t{1} << 32));
    return static_cast<std::int32_t>(bits >= (std::int64_t{1} << 31) ? bits - (std::int64_t{1} << 32) : bits);
}

bool SameTotals(const FluxTotals& a, const FluxTotals& b) {
    return a.inOctets == b.inOctets && a.outOctets == b.outOctets && a.ethernetOctets == b.ethernetOctets &&
           a.Result() == b.Result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + size;
    const std::size_t adapterCount = *at++;
    std::vector<std::uint32_t> adapters;
    while (adapters.size() < adapterCount && end - at >= 4) adapters.push_back(ReadLittleEndian(at, 4));
    std::vector<InterfaceCounters> rows;
    while (end - at >= 16) {
        InterfaceCounters row;
        row.index = ReadLittleEndian(at, 4);
        row.type = ReadLittleEndian(at, 4);
        row.inOctets = ReadLittleEndian(at, 4);
        row.outOctets = ReadLittleEndian(at, 4);
        rows.push_back(row);
    }

    const FluxTotals totals = SumFlux(rows, adapters);
    const Expected expected = ReferenceSums(rows, adapters);
    FUZZ_CHECK(totals.inOctets == static_cast<std::uint32_t>(expected.in));
    FUZZ_CHECK(totals.outOctets == static_cast<std::uint32_t>(expected.out));
    FUZZ_CHECK(totals.ethernetOctets == static_cast<std::uint32_t>(expected.ethernet));
    FUZZ_CHECK(totals.Result() == ReferenceResult(expected.ethernet));

    // PPP adds to the sent octets only: without its rows, the received
    // octets and the result stay, and the sent octets lose exactly theirs.
    std::vector<InterfaceCounters> withoutPpp;
    std::uint32_t pppOut = 0;
    for (const InterfaceCounters& row : rows) {
        if (row.type != kInterfaceTypePpp) withoutPpp.push_back(row);
        else if (std::find(adapters.begin(), adapters.end(), row.index) != adapters.end()) pppOut += row.outOctets;
    }
    const FluxTotals ethernetOnly = SumFlux(withoutPpp, adapters);
    FUZZ_CHECK(ethernetOnly.inOctets == totals.inOctets && ethernetOnly.Result() == totals.Result());
    FUZZ_CHECK(static_cast<std::uint32_t>(ethernetOnly.outOctets + pppOut) == totals.outOctets);
    // Without PPP, the result is 10 plus what came in and went out.
    FUZZ_CHECK(static_cast<std::uint32_t>(ethernetOnly.Result()) ==
               static_cast<std::uint32_t>(10u + ethernetOnly.inOctets + ethernetOnly.outOctets));

    // Neither the order of the adapters nor that of the rows matters, and
    // an adapter index listed twice counts a row once.
    std::vector<std::uint32_t> reordered(adapters.rbegin(), adapters.rend());
    if (!adapters.empty()) reordered.push_back(adapters.front());
    FUZZ_CHECK(SameTotals(SumFlux(rows, reordered), totals));
    std::vector<InterfaceCounters> rowsReversed(rows.rbegin(), rows.rend());
    FUZZ_CHECK(SameTotals(SumFlux(rowsReversed, adapters), totals));
    return 0;
}
