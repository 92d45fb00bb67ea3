// The route, neighbour, endpoint and counter snapshots against a careful
// caller of the platform calls they are made of (the same calls for both
// families, the tables freed, the older tables into a buffer kept from call
// to call, each row's values read once), on Wine's own tables: the
// snapshot's copying into records must cost at most 5% more.
// tables_namespace_bench.sh runs it in namespaces of 100, 1,000 (and with
// --big 10,000) routes, neighbours and endpoints. Both sides are checked to see the same rows
// first, then timed alternately, many rounds; the per-round ratios are
// reported as min / median / max. Reads only: nothing is sent anywhere.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <vector>

#include "KestruneApi.h"
#include "tables/network_tables.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 1.05;
constexpr int kRounds = 21;
// Seconds a side spends in one round: far above the 10 ms tick.
constexpr double kRoundSeconds = 0.1;
int g_callsPerRound = 0;  // 0: as many as fill a round

kestrune::tables::NewerCalls g_calls;

template <class Handle, class Get, class Count, class Release>
DWORD LibraryRows(Get get, Count count, Release release) {
    Handle handle = nullptr;
    if (get(KESTRUNE_FAMILY_ANY, &handle) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD rows = 0;
    count(handle, &rows);
    release(handle);
    return rows;
}

volatile DWORD g_sink = 0;

// Reads every byte-sized value of a row once, as a caller that copies what
// it needs out of the table does.
template <class Row>
void ReadOnce(const Row& row) {
    DWORD sum = 0;
    const auto* words = reinterpret_cast<const DWORD*>(&row);
    for (std::size_t i = 0; i < sizeof(Row) / sizeof(DWORD); ++i) sum += words[i];
    g_sink = g_sink + sum;
}

template <class Table, class Get>
DWORD BareTable2(Get get) {
    DWORD rows = 0;
    for (ADDRESS_FAMILY family : {AF_INET, AF_INET6}) {
        void* table = nullptr;
        if (get(family, &table) == NO_ERROR && table != nullptr) {
            const auto* t = static_cast<const Table*>(table);
            for (ULONG i = 0; i < t->NumEntries; ++i) ReadOnce(t->Table[i]);
            rows += t->NumEntries;
        }
        if (table != nullptr) ::FreeMibTable(table);
    }
    return rows;
}

// `Row4` and `Row6`: the rows of the two families. The buffers are kept
// from call to call, one per table and family.
template <class Row4, class Row6, class Get>
DWORD BareExtended(Get get, int tableClass, std::vector<unsigned char> (&buffers)[2]) {
    DWORD rows = 0;
    for (ULONG family : {AF_INET, AF_INET6}) {
        std::vector<unsigned char>& buffer = buffers[family == AF_INET ? 0 : 1];
        if (buffer.empty()) buffer.resize(16 * 1024);
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD result;
        while ((result = get(buffer.data(), &size, TRUE, family, tableClass, 0)) == ERROR_INSUFFICIENT_BUFFER)
            buffer.resize(size);
        if (result != NO_ERROR) continue;
        const DWORD count = *reinterpret_cast<const DWORD*>(buffer.data());
        const unsigned char* first = buffer.data() + sizeof(DWORD);
        for (DWORD i = 0; i < count; ++i) {
            if (family == AF_INET)
                ReadOnce(reinterpret_cast<const Row4*>(first)[i]);
            else
                ReadOnce(reinterpret_cast<const Row6*>(first)[i]);
        }
        rows += count;
    }
    return rows;
}

std::vector<unsigned char> g_tcpBuffers[2], g_udpBuffers[2];

DWORD LibraryEndpoints() {
    return LibraryRows<HKESTRUNE_ENDPOINTS>(KestruneGetEndpoints, KestruneGetEndpointCount, KestruneReleaseEndpoints);
}

DWORD BareEndpoints() {
    using Get = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);
    return BareExtended<MIB_TCPROW_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
               reinterpret_cast<Get>(g_calls.getExtendedTcpTable), TCP_TABLE_OWNER_PID_ALL, g_tcpBuffers) +
           BareExtended<MIB_UDPROW_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(
               reinterpret_cast<Get>(g_calls.getExtendedUdpTable), UDP_TABLE_OWNER_PID, g_udpBuffers);
}

DWORD LibraryStatistics() {
    HKESTRUNE_STATISTICS handle = nullptr;
    if (KestruneGetStatistics(&handle) != ERROR_SUCCESS) return 0xFFFFFFFF;
    KestruneReleaseStatistics(handle);
    return 8;
}

DWORD BareStatistics() {
    DWORD read = 0;
    for (ULONG family : {AF_INET, AF_INET6}) {
        MIB_IPSTATS ip;
        MIB_TCPSTATS tcp;
        MIB_UDPSTATS udp;
        MIB_ICMP_EX icmp;
        read += g_calls.getIpStatisticsEx(&ip, family) == NO_ERROR;
        read += g_calls.getTcpStatisticsEx(&tcp, family) == NO_ERROR;
        read += g_calls.getUdpStatisticsEx(&udp, family) == NO_ERROR;
        read += g_calls.getIcmpStatisticsEx(&icmp, family) == NO_ERROR;
    }
    return read;
}

// Seconds per call of `work`, over `calls` calls.
double Round(const std::function<DWORD()>& work, int calls) {
    const double start = Now();
    for (int i = 0; i < calls; ++i) work();
    return (Now() - start) / calls;
}

bool Compare(const char* what, const std::function<DWORD()>& library, const std::function<DWORD()>& bare) {
    const DWORD libraryRows = library(), bareRows = bare();
    if (libraryRows != bareRows) {
        std::printf("%-12s the sides differ: %lu rows against %lu\n", what, libraryRows, bareRows);
        return false;
    }
    // As many calls per round as fill kRoundSeconds (at least one).
    const double once = std::max(Round(bare, 1), 1e-6);
    const int calls = g_callsPerRound > 0 ? g_callsPerRound : std::max(1, static_cast<int>(kRoundSeconds / once));
    Round(library, 1);
    std::vector<double> ratios, libraryTimes, bareTimes;
    for (int round = 0; round < kRounds; ++round) {
        // Three turns a side, which side goes first alternating; each side's
        // fastest turn stands for the round (the machine is shared: a turn
        // that another process interrupted says nothing about either side).
        double l = 1e9, b = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            if ((round + turn) % 2 == 0) {
                l = std::min(l, Round(library, calls));
                b = std::min(b, Round(bare, calls));
            } else {
                b = std::min(b, Round(bare, calls));
                l = std::min(l, Round(library, calls));
            }
        }
        libraryTimes.push_back(l);
        bareTimes.push_back(b);
        ratios.push_back(l / b);
    }
    const auto r = SpreadOf(ratios);
    std::printf("%-12s %5lu rows  library %9.1f us  bare %9.1f us  ratio min %.3f median %.3f max %.3f  %s\n", what,
                libraryRows, SpreadOf(libraryTimes).median * 1e6, SpreadOf(bareTimes).median * 1e6, r.min, r.median,
                r.max, r.median <= kRatioTarget ? "PASS" : "MISS");
    return r.median <= kRatioTarget;
}

}  // namespace

int main(int argc, char** argv) {
    // bench_tables [CALLS]: calls per round (default: as many as fill a quarter second).
    if (argc > 1) g_callsPerRound = std::atoi(argv[1]);
    g_calls = kestrune::tables::NewerCallsOfSystem();
    if (!g_calls.getIpForwardTable2 || !g_calls.getIpNetTable2 || !g_calls.getExtendedTcpTable ||
        !g_calls.getIpStatisticsEx) {
        std::puts("this system lacks the newer table calls: nothing to compare");
        return 0;
    }
    std::printf("snapshot against the bare calls, target ratio <= %.2f (per-round ratios of %d rounds)\n",
                kRatioTarget, kRounds);
    bool all = true;
    all &= Compare(
        "routes",
        [] { return LibraryRows<HKESTRUNE_ROUTES>(KestruneGetRoutes, KestruneGetRouteCount, KestruneReleaseRoutes); },
        [] { return BareTable2<MIB_IPFORWARD_TABLE2>(g_calls.getIpForwardTable2); });
    all &= Compare(
        "neighbours",
        [] {
            return LibraryRows<HKESTRUNE_NEIGHBOURS>(KestruneGetNeighbours, KestruneGetNeighbourCount,
                                                     KestruneReleaseNeighbours);
        },
        [] { return BareTable2<MIB_IPNET_TABLE2>(g_calls.getIpNetTable2); });
    all &= Compare("endpoints", LibraryEndpoints, BareEndpoints);
    all &= Compare("statistics", LibraryStatistics, BareStatistics);
    std::printf("verdict: %s\n", all ? "every target met" : "a target missed");
    return all ? 0 : 1;
}
