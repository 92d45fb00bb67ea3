// Times CNetworkFlux::GetNetworkFlux on 4, 64 and 256 interfaces against the
// work such a call cannot avoid: the two interface-table calls and the two
// adapter-list calls with their blocks, and the matching of every table row
// against the adapter list, walked from its head, written out directly.
//
// The table and the list come from the in-memory IP Helper of the tests on
// both sides, so both pay the same cost for them. Every interface but the
// first (loopback) has an adapter; the list holds them in reverse order, so
// that a row's adapter is found halfway down the list on average: the
// matching makes about rows x adapters / 2 comparisons, and its share of the
// cost grows with the interface count.
//
// Target: the library within 1.1x of the bare work at every size.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Kestrune.h"
#include "frame/system_calls.h"
#include "support/fake_interface_table.h"
#include "support/fake_ip_helper.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;
using kestrune::test::AdapterOfType;
using kestrune::test::FakeInterface;
using kestrune::test::FakeInterfaceTable;
using kestrune::test::FakeIpHelper;

namespace {

constexpr double kRatioTarget = 1.1;
constexpr int kRuns = 21;
// Each run of one side takes about this long.
constexpr double kSecondsPerRun = 0.05;

struct Totals {
    long result = 0;
    unsigned long in = 0;
    unsigned long out = 0;
    bool operator==(const Totals& other) const { return result == other.result && in == other.in && out == other.out; }
};

// N interfaces served in memory: loopback first, then Ethernet, every
// eighth one PPP; adapters for all but loopback, in reverse order.
class Interfaces {
public:
    explicit Interfaces(int count) {
        for (int i = 0; i < count; ++i) {
            const DWORD type = i == 0 ? IF_TYPE_SOFTWARE_LOOPBACK : i % 8 == 0 ? IF_TYPE_PPP : IF_TYPE_ETHERNET_CSMACD;
            table_.rows.push_back({static_cast<DWORD>(i + 1), type, 1000u + 7919u * i, 500u + 104729u * i});
        }
        for (int i = count - 1; i >= 1; --i)
            ipHelper_.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, static_cast<DWORD>(i + 1)));
    }

    int size() const { return static_cast<int>(table_.rows.size()); }
    int adapters() const { return static_cast<int>(ipHelper_.adapters.size()); }

    // The totals the rows stand for, from their definition.
    Totals Expected() const {
        std::uint32_t in = 0, out = 0, ethernet = 0;
        for (const FakeInterface& row : table_.rows) {
            if (row.type == IF_TYPE_ETHERNET_CSMACD) {
                in += row.inOctets;
                out += row.outOctets;
                ethernet += row.inOctets + row.outOctets;
            } else if (row.type == IF_TYPE_PPP) {
                out += row.outOctets;
            }
        }
        return {static_cast<long>(static_cast<std::int32_t>(10u + ethernet)), in, out};
    }

private:
    FakeIpHelper ipHelper_;
    FakeInterfaceTable table_;
};

// The matching of every table row against the adapter list, walked from
// its head for each row, with the sums of the rows that have an adapter.
Totals Match(const MIB_IFTABLE& table, const IP_ADAPTER_INFO* list) {
    Totals totals{10, 0, 0};
    std::uint32_t ethernet = 0;
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const MIB_IFROW& row = table.table[i];
        for (const IP_ADAPTER_INFO* adapter = list; adapter != nullptr; adapter = adapter->Next) {
            if (adapter->Index != row.dwIndex) continue;
            if (row.dwType == IF_TYPE_ETHERNET_CSMACD) {
                totals.in += row.dwInOctets;
                totals.out += row.dwOutOctets;
                ethernet += row.dwInOctets + row.dwOutOctets;
            } else if (row.dwType == IF_TYPE_PPP) {
                totals.out += row.dwOutOctets;
            }
            break;
        }
    }
    totals.result = static_cast<std::int32_t>(10u + ethernet);
    return totals;
}

// The platform calls of one GetNetworkFlux call and its matching, made
// directly.
Totals BareWork() {
    const auto getIfTable = kestrune::sys::g_replacements.GetIfTable;
    const auto getAdaptersInfo = kestrune::sys::g_replacements.GetAdaptersInfo;
    ULONG tableSize = 0;
    getIfTable(nullptr, &tableSize, FALSE);
    HGLOBAL table = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, tableSize);
    if (table == nullptr || getIfTable(static_cast<MIB_IFTABLE*>(table), &tableSize, FALSE) != NO_ERROR) {
        ::GlobalFree(table);
        return {-1, 0, 0};
    }
    Totals totals{10, 0, 0};
    ULONG listSize = 0;
    HGLOBAL list = nullptr;
    if (getAdaptersInfo(nullptr, &listSize) == ERROR_BUFFER_OVERFLOW) {
        list = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, listSize);
        if (list != nullptr && getAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(list), &listSize) == NO_ERROR)
            totals = Match(*static_cast<const MIB_IFTABLE*>(table), static_cast<const IP_ADAPTER_INFO*>(list));
    }
    ::GlobalFree(list);
    ::GlobalFree(table);
    return totals;
}

// A table and a list fetched once, for timing the matching alone.
struct FetchedBlocks {
    std::vector<BYTE> table;
    std::vector<BYTE> list;
    FetchedBlocks() {
        ULONG size = 0;
        kestrune::sys::g_replacements.GetIfTable(nullptr, &size, FALSE);
        table.resize(size);
        kestrune::sys::g_replacements.GetIfTable(reinterpret_cast<MIB_IFTABLE*>(table.data()), &size, FALSE);
        size = 0;
        kestrune::sys::g_replacements.GetAdaptersInfo(nullptr, &size);
        list.resize(size);
        kestrune::sys::g_replacements.GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(list.data()), &size);
    }
    Totals MatchOnce() const {
        return Match(*reinterpret_cast<const MIB_IFTABLE*>(table.data()),
                     reinterpret_cast<const IP_ADAPTER_INFO*>(list.data()));
    }
};

Totals LibraryWork() {
    Totals totals;
    totals.result = CNetworkFlux::GetNetworkFlux(totals.in, totals.out);
    return totals;
}

// Seconds per call of `work`, over a run of `calls` calls.
template <class Work>
double TimeRun(Work work, int calls) {
    volatile long sink = 0;
    const double start = Now();
    for (int i = 0; i < calls; ++i) sink = sink + work().result;
    return (Now() - start) / calls;
}

struct Point {
    int interfaces;
    int adapters;
    Spread library;  // seconds per call
    Spread bare;
    Spread matching;
};

// Runs of the two sides alternate, in either order by turns, so that
// whatever else the machine does falls on both alike; a run of the bare
// matching alone, on blocks fetched once, follows each pair.
Point Measure(const Interfaces& interfaces) {
    const double once = std::max(TimeRun(BareWork, 20), 1e-7);
    const int calls = std::max(20, static_cast<int>(kSecondsPerRun / once));
    TimeRun(LibraryWork, calls / 4 + 1);
    std::vector<double> library;
    std::vector<double> bare;
    std::vector<double> matching;
    const FetchedBlocks blocks;
    const auto matchOnce = [&blocks] { return blocks.MatchOnce(); };
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            library.push_back(TimeRun(LibraryWork, calls));
            bare.push_back(TimeRun(BareWork, calls));
        } else {
            bare.push_back(TimeRun(BareWork, calls));
            library.push_back(TimeRun(LibraryWork, calls));
        }
        matching.push_back(TimeRun(matchOnce, calls));
    }
    return {interfaces.size(), interfaces.adapters(), SpreadOf(library), SpreadOf(bare), SpreadOf(matching)};
}

bool Check(const Interfaces& interfaces) {
    const Totals expected = interfaces.Expected();
    const Totals library = LibraryWork();
    const Totals bare = BareWork();
    if (library == expected && bare == expected) return true;
    std::printf("sanity check at %d interfaces: expected %ld/%lu/%lu, library %ld/%lu/%lu, bare %ld/%lu/%lu\n",
                interfaces.size(), expected.result, expected.in, expected.out, library.result, library.in, library.out,
                bare.result, bare.in, bare.out);
    return false;
}

}  // namespace

int main() {
    const int sizes[] = {4, 64, 256};
    std::vector<Point> points;
    for (int size : sizes) {
        Interfaces interfaces(size);
        if (!Check(interfaces)) return 2;
        points.push_back(Measure(interfaces));
    }

    std::printf("GetNetworkFlux against the bare platform calls and matching (us per call, %d runs each)\n\n", kRuns);
    std::printf("%6s %8s %26s %26s %7s\n", "rows", "adapters", "library min / median / max", "bare min / median / max",
                "ratio");
    for (const Point& p : points) {
        std::printf("%6d %8d %8.2f / %7.2f / %7.2f %8.2f / %7.2f / %7.2f %7.3f\n", p.interfaces, p.adapters,
                    p.library.min * 1e6, p.library.median * 1e6, p.library.max * 1e6, p.bare.min * 1e6,
                    p.bare.median * 1e6, p.bare.max * 1e6, p.library.median / p.bare.median);
    }
    std::printf("\nGrowth of the library's median cost with the interface count:\n");
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        std::printf("  %3d rows: %8.1f ns per row, %6.2f ns per row x adapter", p.interfaces,
                    p.library.median * 1e9 / p.interfaces, p.library.median * 1e9 / (p.interfaces * p.adapters));
        if (i > 0) {
            const Point& q = points[i - 1];
            std::printf(", %5.1fx the cost of %d rows (%.0fx the rows)", p.library.median / q.library.median,
                        q.interfaces, static_cast<double>(p.interfaces) / q.interfaces);
        }
        const double matching = p.matching.median;
        std::printf("\n            the matching alone: %.2f us, %.0f%% of the bare work, %.2f ns per row x adapter",
                    matching * 1e6, 100.0 * matching / p.bare.median, matching * 1e9 / (p.interfaces * p.adapters));
        std::printf("\n");
    }
    std::printf("\n");
    for (const Point& p : points) {
        const double ratio = p.library.median / p.bare.median;
        std::printf("%s ratio at %d interfaces: %.3f (target <= %.1f)\n", ratio <= kRatioTarget ? "PASS" : "MISS",
                    p.interfaces, ratio, kRatioTarget);
    }
    std::fflush(stdout);
    return 0;
}
