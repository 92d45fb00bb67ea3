// The route, neighbour, endpoint and counter snapshots against the bare
// platform calls they are made of (the same calls for both families, the
// tables freed), on Wine's own tables: the snapshot's copying into records
// must cost at most 10% more. Both sides are checked to see the same rows
// first, then timed alternately, many rounds; the per-round ratios are
// reported as min / median / max. Reads only: nothing is sent anywhere.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "KestruneApi.h"
#include "tables/network_tables.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 1.1;
constexpr int kRounds = 41;
constexpr int kCallsPerRound = 20;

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

template <class Table, class Get>
DWORD BareTable2(Get get) {
    DWORD rows = 0;
    for (ADDRESS_FAMILY family : {AF_INET, AF_INET6}) {
        void* table = nullptr;
        if (get(family, &table) == NO_ERROR && table != nullptr) rows += static_cast<const Table*>(table)->NumEntries;
        if (table != nullptr) ::FreeMibTable(table);
    }
    return rows;
}

template <class Get>
DWORD BareExtended(Get get, int tableClass) {
    DWORD rows = 0;
    std::vector<unsigned char> buffer(16 * 1024);
    for (ULONG family : {AF_INET, AF_INET6}) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD result;
        while ((result = get(buffer.data(), &size, TRUE, family, tableClass, 0)) == ERROR_INSUFFICIENT_BUFFER)
            buffer.resize(size);
        if (result == NO_ERROR) rows += *reinterpret_cast<const DWORD*>(buffer.data());
    }
    return rows;
}

DWORD LibraryEndpoints() {
    return LibraryRows<HKESTRUNE_ENDPOINTS>(KestruneGetEndpoints, KestruneGetEndpointCount, KestruneReleaseEndpoints);
}

DWORD BareEndpoints() {
    return BareExtended(
               reinterpret_cast<DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG)>(g_calls.getExtendedTcpTable),
               TCP_TABLE_OWNER_PID_ALL) +
           BareExtended(
               reinterpret_cast<DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG)>(g_calls.getExtendedUdpTable),
               UDP_TABLE_OWNER_PID);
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

// Seconds per call of `work`, over one round.
double Round(const std::function<DWORD()>& work) {
    const double start = Now();
    for (int i = 0; i < kCallsPerRound; ++i) work();
    return (Now() - start) / kCallsPerRound;
}

bool Compare(const char* what, const std::function<DWORD()>& library, const std::function<DWORD()>& bare) {
    const DWORD libraryRows = library(), bareRows = bare();
    if (libraryRows != bareRows) {
        std::printf("%-12s the sides differ: %lu rows against %lu\n", what, libraryRows, bareRows);
        return false;
    }
    std::vector<double> ratios, libraryTimes, bareTimes;
    for (int round = 0; round < kRounds; ++round) {
        // Alternate which side goes first.
        double l, b;
        if (round % 2 == 0) {
            l = Round(library);
            b = Round(bare);
        } else {
            b = Round(bare);
            l = Round(library);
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

int main() {
    g_calls = kestrune::tables::NewerCallsOfSystem();
    if (!g_calls.getIpForwardTable2 || !g_calls.getIpNetTable2 || !g_calls.getExtendedTcpTable ||
        !g_calls.getIpStatisticsEx) {
        std::puts("this system lacks the newer table calls: nothing to compare");
        return 0;
    }
    std::printf("snapshot against the bare calls, target ratio <= %.2f (median of %d rounds of %d calls)\n",
                kRatioTarget, kRounds, kCallsPerRound);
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
    return all ? 0 : 1;
}
