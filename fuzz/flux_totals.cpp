// GetNetworkFlux's totals of interface rows whose index the adapter list
// holds: the low 32 bits of the 64-bit sums, for counters of either width.
//
// Input: see flux_input.h.
#include <algorithm>
#include <vector>

#include "flux/flux_totals.h"
#include "flux_input.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

namespace {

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
    const FluxInput input = ReadFluxInput(data, size);
    const std::vector<std::uint32_t>& adapters = input.adapters;
    const std::vector<InterfaceCounters>& rows = input.rows;

    const FluxTotals totals = SumFlux(rows, adapters);
    const ReferenceTotals expected = ReferenceSums(rows, adapters);
    FUZZ_CHECK(totals.inOctets == static_cast<std::uint32_t>(expected.in));
    FUZZ_CHECK(totals.outOctets == static_cast<std::uint32_t>(expected.out));
    FUZZ_CHECK(totals.ethernetOctets == static_cast<std::uint32_t>(expected.ethernet));
    FUZZ_CHECK(totals.Result() == ReferenceResult(expected.ethernet));

    // PPP adds to the sent octets only: without its rows, the received
    // octets and the result stay, and the sent octets lose exactly theirs
    // (modulo 2^32, which holds while no 64-bit sum stops at its largest value).
    std::vector<InterfaceCounters> withoutPpp;
    std::uint32_t pppOut = 0;
    for (const InterfaceCounters& row : rows) {
        if (row.type != kInterfaceTypePpp)
            withoutPpp.push_back(row);
        else if (std::find(adapters.begin(), adapters.end(), row.index) != adapters.end())
            pppOut += static_cast<std::uint32_t>(row.outOctets);
    }
    const FluxTotals ethernetOnly = SumFlux(withoutPpp, adapters);
    if (!expected.saturated) {
        FUZZ_CHECK(ethernetOnly.inOctets == totals.inOctets && ethernetOnly.Result() == totals.Result());
        FUZZ_CHECK(static_cast<std::uint32_t>(ethernetOnly.outOctets + pppOut) == totals.outOctets);
        // Without PPP, the result is 10 plus what came in and went out.
        FUZZ_CHECK(static_cast<std::uint32_t>(ethernetOnly.Result()) ==
                   static_cast<std::uint32_t>(10u + ethernetOnly.inOctets + ethernetOnly.outOctets));
    }

    // Neither the order of the adapters nor that of the rows matters, and
    // an adapter index listed twice counts a row once.
    std::vector<std::uint32_t> reordered(adapters.rbegin(), adapters.rend());
    if (!adapters.empty()) reordered.push_back(adapters.front());
    FUZZ_CHECK(SameTotals(SumFlux(rows, reordered), totals));
    std::vector<InterfaceCounters> rowsReversed(rows.rbegin(), rows.rend());
    FUZZ_CHECK(SameTotals(SumFlux(rowsReversed, adapters), totals));
    return 0;
}
