// The 64-bit traffic totals matched through the sorted index.
//
// Input: see flux_input.h (the adapter indexes are the index's keys, with
// their positions as values; the input chooses 32-bit or 64-bit octets).
#include <algorithm>
#include <utility>
#include <vector>

#include "net/sorted_index.h"
#include "flux/flux_totals.h"
#include "flux/traffic_totals.h"
#include "flux_input.h"
#include "fuzz_support.h"

using namespace kestrune;
using namespace kestrune::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FluxInput input = ReadFluxInput(data, size);
    const std::vector<std::uint32_t>& adapters = input.adapters;
    const std::vector<InterfaceCounters>& rows32 = input.rows;
    std::vector<std::pair<std::uint32_t, int>> entries;
    for (const std::uint32_t adapter : adapters) entries.emplace_back(adapter, static_cast<int>(entries.size()));
    std::vector<TrafficRow> rows64;
    for (const InterfaceCounters& row : rows32) rows64.push_back({row.index, row.type, row.inOctets, row.outOctets});

    // The index finds the first entry of a key, as a walk from the head
    // does: for every key it holds and for the keys that differ from one in
    // a high bit only, which a comparison of fewer bits would confuse.
    const SortedIndex<std::uint32_t, int> index(entries);
    std::vector<std::uint32_t> keys = {0xFFFFFFFFu};
    for (std::uint32_t key = 0; key < 16; ++key) keys.push_back(key);
    for (const std::uint32_t adapter : adapters) {
        for (const std::uint32_t flip : {0u, 0x100u, 0x10000u, 0x1000000u, 0x80000000u}) keys.push_back(adapter ^ flip);
    }
    for (const std::uint32_t key : keys) {
        const auto walked =
            std::find_if(entries.begin(), entries.end(), [key](const auto& e) { return e.first == key; });
        const int* found = index.Find(key);
        FUZZ_CHECK((walked == entries.end()) == (found == nullptr));
        if (found != nullptr) FUZZ_CHECK(*found == walked->second);
    }
    for (const TrafficRow& row : rows64) {
        FUZZ_CHECK(index.Contains(row.index) ==
                   (std::find(adapters.begin(), adapters.end(), row.index) != adapters.end()));
    }

    // 64-bit sums of counters of either width: a reference walk's, and
    // GetNetworkFlux's in their low 32 bits.
    const TrafficTotals totals = SumTraffic(rows64, [&index](std::uint32_t i) { return index.Contains(i); });
    const ReferenceTotals reference = ReferenceSums(rows32, adapters);
    FUZZ_CHECK(totals.receivedOctets == reference.in && totals.sentOctets == reference.out);
    FUZZ_CHECK(totals.ethernetOctets == reference.ethernet);
    const TrafficTotals matched = SumAdapterTraffic(rows64, adapters);
    FUZZ_CHECK(matched.receivedOctets == totals.receivedOctets && matched.sentOctets == totals.sentOctets &&
               matched.ethernetOctets == totals.ethernetOctets);
    const FluxTotals flux = SumFlux(rows32, adapters);
    FUZZ_CHECK(flux.inOctets == static_cast<std::uint32_t>(reference.in) &&
               flux.outOctets == static_cast<std::uint32_t>(reference.out) &&
               flux.ethernetOctets == static_cast<std::uint32_t>(reference.ethernet));
    return 0;
}
