// The 64-bit traffic totals matched through the sorted index.
//
// Input: as for flux_totals: a byte with the number of adapter indexes,
// then that many 16-bit little-endian indexes (fewer when the input ends);
// the rest is interface rows of 12 bytes: a 16-bit index, a 16-bit type,
// and 32-bit received and sent octets, all little-endian.
#include <algorithm>
#include <utility>
#include <vector>

#include "adapter/sorted_index.h"
#include "flux/flux_totals.h"
#include "flux/traffic_totals.h"
#include "fuzz_support.h"

using namespace kestrune;

namespace {

std::uint32_t ReadLittleEndian(const std::uint8_t*& data, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    data += bytes;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* end = data + size;
    std::vector<std::uint32_t> adapters;
    std::vector<std::pair<std::uint32_t, int>> entries;
    if (data < end) {
        const std::size_t count = *data++;
        while (adapters.size() < count && end - data >= 2) {
            adapters.push_back(ReadLittleEndian(data, 2));
            entries.emplace_back(adapters.back(), static_cast<int>(entries.size()));
        }
    }
    std::vector<InterfaceCounters> rows32;
    std::vector<TrafficRow> rows64;
    while (end - data >= 12) {
        InterfaceCounters row;
        row.index = ReadLittleEndian(data, 2);
        row.type = ReadLittleEndian(data, 2);
        row.inOctets = ReadLittleEndian(data, 4);
        row.outOctets = ReadLittleEndian(data, 4);
        rows32.push_back(row);
        rows64.push_back({row.index, row.type, row.inOctets, row.outOctets});
    }

    // The index finds the first entry of a key, as a walk from the head does.
    const SortedIndex<std::uint32_t, int> index(entries);
    for (std::uint32_t key = 0; key < 70000; key += key < 600 ? 1 : 997) {
        const auto walked = std::find_if(entries.begin(), entries.end(), [key](const auto& e) { return e.first == key; });
        const int* found = index.Find(key);
        FUZZ_CHECK((walked == entries.end()) == (found == nullptr));
        if (found != nullptr) FUZZ_CHECK(*found == walked->second);
    }
    for (const TrafficRow& row : rows64) {
        FUZZ_CHECK(index.Contains(row.index) ==
                   (std::find(adapters.begin(), adapters.end(), row.index) != adapters.end()));
    }

    // 64-bit sums: a reference walk's, and GetNetworkFlux's in their low 32 bits.
    const TrafficTotals totals = SumTraffic(rows64, [&index](std::uint32_t i) { return index.Contains(i); });
    std::uint64_t in = 0, out = 0;
    for (const TrafficRow& row : rows64) {
        if (std::find(adapters.begin(), adapters.end(), row.index) == adapters.end()) continue;
        if (row.type == 6) in += row.inOctets;
        if (row.type == 6 || row.type == 23) out += row.outOctets;
    }
    FUZZ_CHECK(totals.receivedOctets == in && totals.sentOctets == out);
    const FluxTotals flux = SumFlux(rows32, adapters);
    FUZZ_CHECK(flux.inOctets == static_cast<std::uint32_t>(in) && flux.outOctets == static_cast<std::uint32_t>(out));
    return 0;
}
