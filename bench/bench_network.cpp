// Times the C interface's adapter and traffic snapshots against the bare
// platform work behind them, and the 64-bit traffic read against today's
// GetNetworkFlux:
//   - KestruneGetAdapters (+ release) against a bare GetAdaptersAddresses
//     with the same flags into a buffer the caller keeps; and against that call
//     plus GetIfTable2 (whose media connect state the snapshot adds);
//   - KestruneGetTraffic (+ totals, release) against a bare GetIfTable2 and
//     GetAdaptersInfo into a kept buffer, with the same sorted-index matching;
//   - KestruneGetTraffic against CNetworkFlux::GetNetworkFlux.
// The bare side is a careful caller: it keeps its buffer from call to call
// (one call while the list fits). Targets: at most 1.05 of the bare work
// by the median of the per-round ratios; the 64-bit read at most 0.8 of
// GetNetworkFlux at 64 interfaces and more.
//
//   bench_network            substituted tables of 4, 64 and 256 interfaces
//                            (the tests' in-memory IP Helper on every side)
//   bench_network --real     Wine's own tables of the machine (or namespace)
//                            it runs in; network_namespace_bench.sh makes
//                            namespaces of 4, 64 and 256 interfaces for it
// Results are checked before timing; the sides alternate, in either order
// by turns; each figure is min / median / max over the runs.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "adapter/adapter_snapshot.h"
#include "net/sorted_index.h"
#include "capi/network_fake_platform.h"
#include "flux/traffic_totals.h"
#include "frame/system_calls.h"
#include "support/fake_interface_table.h"
#include "support/fake_ip_helper.h"
#include "bench_timing.h"

using kestrune::bench::CompareInRounds;
using kestrune::bench::Comparison;
using kestrune::bench::Now;
using kestrune::bench::Spread;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 1.05;
constexpr double kFluxTarget = 0.8;

// ---- the bare work, written out with the platform's calls -----------------

// A careful caller's adapter list: one buffer kept from call to call,
// grown to the size the platform reports, so that a list that fits is one
// call. Every adapter is walked once.
int BareAdapters() {
    static std::vector<unsigned char> buffer(15 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG result;
    while ((result = kestrune::sys::GetAdaptersAddresses(AF_UNSPEC, kestrune::kAdapterListFlags, nullptr,
                                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                                         &size)) == ERROR_BUFFER_OVERFLOW)
        buffer.resize(size);
    if (result != NO_ERROR) return -1;
    int count = 0;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) ++count;
    return count;
}

MIB_IF_TABLE2* BareTable() {
    MIB_IF_TABLE2* table = nullptr;
    kestrune::sys::GetIfTable2Entry()(reinterpret_cast<void**>(&table));
    return table;
}

void FreeTable(MIB_IF_TABLE2* table) { kestrune::sys::FreeMibTableEntry()(table); }

int BareAdaptersAndTable() {
    const int count = BareAdapters();
    FreeTable(BareTable());
    return count;
}

kestrune::TrafficTotals BareTraffic() {
    MIB_IF_TABLE2* table = BareTable();
    std::vector<kestrune::TrafficRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        rows.push_back({row.InterfaceIndex, row.Type, row.InOctets, row.OutOctets});
    }
    FreeTable(table);
    // The adapter indexes, from a buffer kept as above.
    static std::vector<unsigned char> buffer(15 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD result;
    while ((result = kestrune::sys::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size)) ==
           ERROR_BUFFER_OVERFLOW)
        buffer.resize(size);
    std::vector<std::pair<std::uint32_t, bool>> indexes;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); result == NO_ERROR && a != nullptr;
         a = a->Next)
        indexes.emplace_back(a->Index, true);
    const kestrune::SortedIndex<std::uint32_t, bool> known(std::move(indexes));
    return kestrune::SumTraffic(rows, [&known](std::uint32_t index) { return known.Contains(index); });
}

// ---- the library ----------------------------------------------------------

int LibraryAdaptersEx(DWORD flags) {
    HKESTRUNE_ADAPTERS snapshot = nullptr;
    if (KestruneGetAdaptersEx(flags, &snapshot) != 0) return -1;
    DWORD count = 0;
    KestruneGetAdapterCount(snapshot, &count);
    KestruneReleaseAdapters(snapshot);
    return static_cast<int>(count);
}

int LibraryAdapters() { return LibraryAdaptersEx(0); }
int LibraryAdaptersWithoutMedia() { return LibraryAdaptersEx(KESTRUNE_ADAPTERS_NO_MEDIA_STATE); }

kestrune::TrafficTotals LibraryTraffic() {
    HKESTRUNE_TRAFFIC snapshot = nullptr;
    kestrune::TrafficTotals totals{~0ull, ~0ull};
    if (KestruneGetTraffic(&snapshot) != 0) return totals;
    KESTRUNE_TRAFFIC_TOTALS read{};
    read.cbSize = sizeof read;
    KestruneGetTrafficTotals(snapshot, &read);
    KestruneReleaseTraffic(snapshot);
    return {read.ullReceivedOctets, read.ullSentOctets};
}

kestrune::TrafficTotals OldFlux() {
    unsigned long in = 0, out = 0;
    CNetworkFlux::GetNetworkFlux(in, out);
    return {in, out};
}

// ---- timing -----------------------------------------------------------------

template <class Work>
double TimeRun(Work work, int calls) {
    volatile std::uint64_t sink = 0;
    const double start = Now();
    for (int i = 0; i < calls; ++i) {
        const auto result = work();
        sink = sink + static_cast<std::uint64_t>(sizeof result);
    }
    return (Now() - start) / calls;
}

// Alternating rounds of `library` and `other`, each turn about `seconds`
// long; the ratio of each round.
template <class A, class B>
Comparison Compare(A library, B other, int runs, double seconds) {
    const double once = std::max(TimeRun(other, 1), 1e-7);
    const int calls = std::max(1, static_cast<int>(seconds / once));
    TimeRun(library, 1);
    return CompareInRounds(
        runs, [&] { return TimeRun(library, calls); }, [&] { return TimeRun(other, calls); });
}

bool g_allMet = true;

void Print(const char* what, int interfaces, const Comparison& c, double target, bool applies) {
    const bool met = c.ratio.median <= target;
    if (applies && !met) g_allMet = false;
    std::printf("%-44s %4d  %9.1f %9.1f  ratio %.3f / %.3f / %.3f  %s\n", what, interfaces, c.library.median * 1e6,
                c.other.median * 1e6, c.ratio.min, c.ratio.median, c.ratio.max,
                !applies ? "(no target)"
                : met    ? "PASS"
                         : "MISS");
}

bool Same(const kestrune::TrafficTotals& a, const kestrune::TrafficTotals& b) {
    return a.receivedOctets == b.receivedOctets && a.sentOctets == b.sentOctets;
}

// Checks, then times, the three comparisons on whatever tables are served.
// On substituted tables the bare list call does no platform work at all, so
// the adapter ratios there show the snapshot's own copying and have no target.
bool MeasureAll(int interfaces, int runs, double seconds, bool real) {
    const int library = LibraryAdapters(), bare = BareAdapters();
    const kestrune::TrafficTotals libraryTraffic = LibraryTraffic(), bareTraffic = BareTraffic(), old = OldFlux();
    if (library < 0 || library != bare || !Same(libraryTraffic, bareTraffic) ||
        static_cast<std::uint32_t>(libraryTraffic.sentOctets) != static_cast<std::uint32_t>(old.sentOctets) ||
        static_cast<std::uint32_t>(libraryTraffic.receivedOctets) != static_cast<std::uint32_t>(old.receivedOctets)) {
        std::printf(
            "sanity check at %d interfaces failed: adapters %d / %d, totals %llu/%llu, bare %llu/%llu, "
            "GetNetworkFlux %llu/%llu\n",
            interfaces, library, bare, libraryTraffic.receivedOctets, libraryTraffic.sentOctets,
            bareTraffic.receivedOctets, bareTraffic.sentOctets, old.receivedOctets, old.sentOctets);
        return false;
    }
    Print("GetAdaptersEx(NO_MEDIA) / bare GAA", interfaces,
          Compare(LibraryAdaptersWithoutMedia, BareAdapters, runs, seconds), kRatioTarget, real);
    Print("KestruneGetAdapters / bare GAA + GetIfTable2", interfaces,
          Compare(LibraryAdapters, BareAdaptersAndTable, runs, seconds), kRatioTarget, real);
    Print("KestruneGetTraffic / bare GetIfTable2 + matching", interfaces,
          Compare(LibraryTraffic, BareTraffic, runs, seconds), kRatioTarget, true);
    Print("KestruneGetTraffic / GetNetworkFlux", interfaces, Compare(LibraryTraffic, OldFlux, runs, seconds),
          kFluxTarget, interfaces >= 64);
    return true;
}

void Header(const char* title) {
    std::printf("%s (median us per call, library and other side; ratio of each round min / median / max)\n\n",
                title);
    std::printf("%-44s %4s  %9s %9s\n", "", "ifs", "library", "other");
}

// N interfaces served in memory, the same on every side: loopback first,
// then Ethernet with every eighth one PPP; adapters for all but loopback in
// reverse order; each adapter with an IPv4 and two IPv6 addresses, a
// gateway and two DNS servers.
struct Substituted {
    kestrune::test::FakeIpHelper ipHelper;
    kestrune::test::FakeInterfaceTable table;
    kestrune::test::FakeNetworkPlatform platform;

    explicit Substituted(int count) {
        for (int i = 0; i < count; ++i) {
            const DWORD index = static_cast<DWORD>(i + 1);
            const DWORD type = i == 0 ? IF_TYPE_SOFTWARE_LOOPBACK : i % 8 == 0 ? IF_TYPE_PPP : IF_TYPE_ETHERNET_CSMACD;
            const ULONG64 luid = (ULONG64{type} << 48) | (ULONG64{index} << 24);
            const DWORD in = 1000u + 7919u * i, out = 500u + 104729u * i;
            table.rows.push_back({index, type, in, out});
            platform.rows.push_back(kestrune::test::InterfaceRow(index, luid, type, in, out));
            kestrune::test::FakeAdapterAddresses adapter;
            adapter.name = "{00000000-0000-0000-0000-" + std::to_string(100000000000 + i) + "}";
            adapter.friendlyName = L"Ethernet " + std::to_wstring(i);
            adapter.description = L"Network adapter number " + std::to_wstring(i);
            adapter.ifIndex = index;
            adapter.luid = luid;
            adapter.type = type;
            adapter.physicalAddress = {0x02, 0, 0, 0, static_cast<BYTE>(i >> 8), static_cast<BYTE>(i)};
            adapter.unicast = {kestrune::test::Ipv4(10, static_cast<BYTE>(i >> 8), static_cast<BYTE>(i), 1, 24),
                               kestrune::test::Ipv6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     static_cast<BYTE>(i >> 8), static_cast<BYTE>(i)},
                                                    0, 64),
                               kestrune::test::Ipv6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0xff, 0xfe, 0,
                                                     static_cast<BYTE>(i >> 8), static_cast<BYTE>(i)},
                                                    index, 64)};
            adapter.gateways = {kestrune::test::Ipv4(10, static_cast<BYTE>(i >> 8), static_cast<BYTE>(i), 254)};
            adapter.dnsServers = {kestrune::test::Ipv4(192, 0, 2, 53),
                                  kestrune::test::Ipv6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53})};
            platform.adapters.push_back(adapter);
        }
        for (int i = count - 1; i >= 1; --i)
            ipHelper.adapters.push_back(kestrune::test::AdapterOfType(MIB_IF_TYPE_ETHERNET, static_cast<DWORD>(i + 1)));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (kestrune::sys::GetIfTable2Entry() == nullptr) {
        std::puts("this system has no GetIfTable2");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--real") == 0) {
        MIB_IF_TABLE2* table = BareTable();
        const int interfaces = table != nullptr ? static_cast<int>(table->NumEntries) : 0;
        FreeTable(table);
        Header("Wine's own tables");
        const bool ok = MeasureAll(interfaces, interfaces >= 200 ? 21 : 41, 0.1, true);
        std::printf("verdict: %s\n", g_allMet ? "every target met" : "a target missed");
        std::fflush(stdout);
        return ok ? (g_allMet ? 0 : 1) : 2;
    }
    Header("Substituted tables");
    for (const int size : {4, 64, 256}) {
        Substituted substituted(size);
        if (!MeasureAll(size, 21, 0.02, false)) return 2;
    }
    std::fflush(stdout);
    return 0;
}
