// The route, neighbour, endpoint and counter snapshots against a careful
// caller of the platform calls they are made of (the same calls for both
// families, the tables freed, the older tables into a buffer kept from call
// to call, each row's values read once), on Wine's own tables: the
// snapshot's copying into records must cost at most 5% more.
// tables_namespace_bench.sh runs it in namespaces of 100, 1,000 (and with
// --big 10,000) routes, neighbours and endpoints. Both sides are checked to
// see the same rows first (their number, and a digest of every row's
// values, the library's read back through its accessor), then timed
// alternately, many rounds (fewer where one call takes seconds); the
// per-round ratios are reported as min / median / max. Reads only: nothing
// is sent anywhere.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "tables/network_tables.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr double kRatioTarget = 1.05;
constexpr int kRounds = 21;
// Seconds a side spends in one turn: far above the 10 ms tick.
constexpr double kRoundSeconds = 0.1;
int g_callsPerRound = 0;  // 0: as many as fill a turn
// Where one call takes seconds (under Wine the endpoints with their owners
// at 1,000 rows and more, the neighbours and the counters at 10,000: Wine
// looks each socket's owner up among every process's open files), 21 rounds
// of three turns a side would take hours: the rounds are cut to what fits
// in about this many seconds a comparison, one turn a side each, never
// fewer than kFewestRounds; the output says how many were run.
constexpr double kComparisonSeconds = 150;
constexpr int kFewestRounds = 3;

// Filled at the start of main, before any comparison runs; the bare functions call through these
// pointers without checking them again.
kestrune::tables::NewerCalls g_calls;

// Handle has to be named by the caller because it cannot be deduced from the three functions. The
// release is part of the timed work, as freeing the tables is on the bare side.
template <class Handle, class Get, class Count, class Release>
DWORD LibraryRows(Get get, Count count, Release release) {
    Handle handle = nullptr;
    // A failed snapshot gives a count no real table reaches, so Compare reports a difference
    // instead of timing a failure.
    if (get(KESTRUNE_FAMILY_ANY, &handle) != ERROR_SUCCESS) return 0xFFFFFFFF;
    DWORD rows = 0;
    count(handle, &rows);
    release(handle);
    return rows;
}

volatile DWORD g_sink = 0;

// What one side saw: its rows and a sum of a mix of each row's values, so
// that the same rows in another order give the same digest.
struct Digest {
    DWORD rows = 0;
    unsigned long long sum = 0;
};

// The mix of one row's values.
struct Mix {
    unsigned long long h = 1469598103934665603ull;
    Mix& operator<<(unsigned long long value) {
        h = (h ^ value) * 1099511628211ull;
        return *this;
    }
    Mix& Bytes(const void* bytes, std::size_t length) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < length; ++i) *this << b[i];
        return *this;
    }
    // An address as the records hold it: family, then 16 bytes (IPv4 in the first 4).
    Mix& Address(unsigned family, const void* bytes) {
        unsigned char all[16] = {};
        std::memcpy(all, bytes, family == AF_INET ? 4 : 16);
        return (*this << family).Bytes(all, 16);
    }
    Mix& Address(const KESTRUNE_ADDRESS& a) { return Address(a.wFamily, a.abAddress); }
    Mix& Address(const SOCKADDR_INET& a) {
        return a.si_family == AF_INET ? Address(AF_INET, &a.Ipv4.sin_addr) : Address(AF_INET6, &a.Ipv6.sin6_addr);
    }
};

WORD HostPort(DWORD networkOrderPort) { return ntohs(static_cast<u_short>(networkOrderPort)); }

// The library's snapshot read row by row through its accessor.
template <class Handle, class Record, class Get, class Count, class At, class Release, class Of>
Digest LibraryDigest(Get get, Count count, At at, Release release, Of mix) {
    Digest digest;
    Handle handle = nullptr;
    if (get(KESTRUNE_FAMILY_ANY, &handle) != ERROR_SUCCESS) return {0xFFFFFFFF, 0};
    count(handle, &digest.rows);
    for (DWORD i = 0; i < digest.rows; ++i) {
        Record record{};
        record.cbSize = sizeof record;
        at(handle, i, &record);
        Mix m;
        mix(m, record);
        digest.sum += m.h;
    }
    release(handle);
    return digest;
}

void MixRoute(Mix& m, const KESTRUNE_ROUTE& r) {
    m.Address(r.destination) << r.destination.bPrefixLength;
    m.Address(r.nextHop) << r.dwIfIndex << r.dwMetric;
}
void MixRoute(Mix& m, const MIB_IPFORWARD_ROW2& r) {
    m.Address(r.DestinationPrefix.Prefix) << r.DestinationPrefix.PrefixLength;
    m.Address(r.NextHop) << r.InterfaceIndex << r.Metric;
}
void MixNeighbour(Mix& m, const KESTRUNE_NEIGHBOUR& n) {
    m.Address(n.address) << n.dwIfIndex << n.dwState;
    m.Bytes(n.abPhysicalAddress, n.cbPhysicalAddress);
}
void MixNeighbour(Mix& m, const MIB_IPNET_ROW2& n) {
    m.Address(n.Address) << n.InterfaceIndex << static_cast<DWORD>(n.State);
    m.Bytes(n.PhysicalAddress, n.PhysicalAddressLength);
}
void MixEndpoint(Mix& m, const KESTRUNE_ENDPOINT& e) {
    m << e.dwProtocol << e.dwState;
    m.Address(e.localAddress) << e.wLocalPort;
    m.Address(e.remoteAddress) << e.wRemotePort << e.dwOwningPid;
}

// The bare tables' digest: `mix(Mix&, row)` for each row of both families.
template <class Table, class Get, class Of>
Digest BareDigest2(Get get, Of mix) {
    Digest digest;
    for (ADDRESS_FAMILY family : {AF_INET, AF_INET6}) {
        void* table = nullptr;
        if (get(family, &table) == NO_ERROR && table != nullptr) {
            const auto* t = static_cast<const Table*>(table);
            for (ULONG i = 0; i < t->NumEntries; ++i) {
                Mix m;
                mix(m, t->Table[i]);
                digest.sum += m.h;
            }
            digest.rows += t->NumEntries;
        }
        if (table != nullptr) ::FreeMibTable(table);
    }
    return digest;
}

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

// `Row4` and `Row6`: the rows of the two families, each given to
// `visit(row)`. The buffers are kept from call to call, one per table and
// family.
template <class Row4, class Row6, class Get, class Visit>
DWORD BareExtended(Get get, int tableClass, std::vector<unsigned char> (&buffers)[2], Visit visit) {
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
                visit(reinterpret_cast<const Row4*>(first)[i]);
            else
                visit(reinterpret_cast<const Row6*>(first)[i]);
        }
        rows += count;
    }
    return rows;
}

std::vector<unsigned char> g_tcpBuffers[2], g_udpBuffers[2];

DWORD LibraryEndpoints() {
    return LibraryRows<HKESTRUNE_ENDPOINTS>(KestruneGetEndpoints, KestruneGetEndpointCount, KestruneReleaseEndpoints);
}

using GetExtended = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);

template <class Visit>
DWORD BareEndpointRows(Visit visit) {
    return BareExtended<MIB_TCPROW_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(
               reinterpret_cast<GetExtended>(g_calls.getExtendedTcpTable), TCP_TABLE_OWNER_PID_ALL, g_tcpBuffers,
               visit) +
           BareExtended<MIB_UDPROW_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(
               reinterpret_cast<GetExtended>(g_calls.getExtendedUdpTable), UDP_TABLE_OWNER_PID, g_udpBuffers, visit);
}

DWORD BareEndpoints() {
    return BareEndpointRows([](const auto& row) { ReadOnce(row); });
}

// The endpoint rows mixed as MixEndpoint mixes the records.
const unsigned char kZeroAddress[16] = {};
void MixRow(Mix& m, const MIB_TCPROW_OWNER_PID& r) {
    m << KESTRUNE_PROTOCOL_TCP << r.dwState;
    m.Address(AF_INET, &r.dwLocalAddr) << HostPort(r.dwLocalPort);
    m.Address(AF_INET, &r.dwRemoteAddr) << HostPort(r.dwRemotePort) << r.dwOwningPid;
}
void MixRow(Mix& m, const MIB_TCP6ROW_OWNER_PID& r) {
    m << KESTRUNE_PROTOCOL_TCP << r.dwState;
    m.Address(AF_INET6, r.ucLocalAddr) << HostPort(r.dwLocalPort);
    m.Address(AF_INET6, r.ucRemoteAddr) << HostPort(r.dwRemotePort) << r.dwOwningPid;
}
void MixRow(Mix& m, const MIB_UDPROW_OWNER_PID& r) {
    m << KESTRUNE_PROTOCOL_UDP << 0;
    m.Address(AF_INET, &r.dwLocalAddr) << HostPort(r.dwLocalPort);
    m.Address(AF_INET, kZeroAddress) << 0 << r.dwOwningPid;
}
void MixRow(Mix& m, const MIB_UDP6ROW_OWNER_PID& r) {
    m << KESTRUNE_PROTOCOL_UDP << 0;
    m.Address(AF_INET6, r.ucLocalAddr) << HostPort(r.dwLocalPort);
    m.Address(AF_INET6, kZeroAddress) << 0 << r.dwOwningPid;
}

Digest BareEndpointDigest() {
    Digest digest;
    digest.rows = BareEndpointRows([&digest](const auto& row) {
        Mix m;
        MixRow(m, row);
        digest.sum += m.h;
    });
    return digest;
}

DWORD LibraryStatistics() {
    HKESTRUNE_STATISTICS handle = nullptr;
    if (KestruneGetStatistics(&handle) != ERROR_SUCCESS) return 0xFFFFFFFF;
    KestruneReleaseStatistics(handle);
    // Two families times four protocols: this equals BareStatistics only when all eight of its
    // reads succeed.
    return 8;
}

DWORD BareStatistics() {
    DWORD read = 0;
    for (ULONG family : {AF_INET, AF_INET6}) {
        MIB_IPSTATS ip;
        MIB_TCPSTATS tcp;
        MIB_UDPSTATS udp;
        MIB_ICMP_EX icmp;
        // Each comparison adds 1 on success and 0 on failure.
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

// `digest(library)` and `digest(bare)`: what each side saw, compared before
// any timing (the rows' count and a sum over their values, in any order).
std::vector<std::string> g_only;  // the comparisons named on the command line; empty: all

bool Compare(const char* what, const std::function<DWORD()>& library, const std::function<DWORD()>& bare,
             const std::function<Digest()>& libraryDigest, const std::function<Digest()>& bareDigest) {
    if (!g_only.empty() && std::find(g_only.begin(), g_only.end(), what) == g_only.end()) return true;
    const Digest l0 = libraryDigest(), b0 = bareDigest();
    if (l0.rows != b0.rows || l0.sum != b0.sum) {
        std::printf("%-12s the sides differ: %lu rows (digest %016llx) against %lu (%016llx)\n", what, l0.rows,
                    l0.sum, b0.rows, b0.sum);
        return false;
    }
    const DWORD libraryRows = l0.rows;
    // As many calls per turn as fill kRoundSeconds (at least one).
    const double bareOnce = std::max(Round(bare, 1), 1e-6);
    const int calls = g_callsPerRound > 0 ? g_callsPerRound : std::max(1, static_cast<int>(kRoundSeconds / bareOnce));
    const double once = std::max(bareOnce, Round(library, 1));
    // Three turns a side a round where they fit, else one, and fewer rounds.
    int rounds = kRounds, turns = 3;
    if (2.0 * rounds * turns * calls * once > kComparisonSeconds) {
        turns = 1;
        rounds = std::max(kFewestRounds, std::min(kRounds, static_cast<int>(kComparisonSeconds / (2.0 * calls * once))));
    }
    std::vector<double> ratios, libraryTimes, bareTimes;
    for (int round = 0; round < rounds; ++round) {
        // Three turns a side, which side goes first alternating; each side's
        // fastest turn stands for the round (the machine is shared: a turn
        // that another process interrupted says nothing about either side).
        double l = 1e9, b = 1e9;
        for (int turn = 0; turn < turns; ++turn) {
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
    std::printf("%-12s %5lu rows  library %9.1f us  bare %9.1f us  ratio min %.3f median %.3f max %.3f  %s", what,
                libraryRows, SpreadOf(libraryTimes).median * 1e6, SpreadOf(bareTimes).median * 1e6, r.min, r.median,
                r.max, r.median <= kRatioTarget ? "PASS" : "MISS");
    if (rounds != kRounds || turns != 3) std::printf("  (%d rounds of %d turn a side: %.1f s a call)", rounds, turns, once);
    std::printf("\n");
    std::fflush(stdout);
    return r.median <= kRatioTarget;
}

}  // namespace

int main(int argc, char** argv) {
    // bench_tables [CALLS [NAME...]]: calls per turn (0, the default: as many
    // as fill a tenth of a second), and the comparisons to run (default all).
    if (argc > 1) g_callsPerRound = std::atoi(argv[1]);
    for (int i = 2; i < argc; ++i) g_only.push_back(argv[i]);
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
        [] { return BareTable2<MIB_IPFORWARD_TABLE2>(g_calls.getIpForwardTable2); },
        [] {
            return LibraryDigest<HKESTRUNE_ROUTES, KESTRUNE_ROUTE>(
                KestruneGetRoutes, KestruneGetRouteCount, KestruneGetRoute, KestruneReleaseRoutes,
                [](Mix& m, const KESTRUNE_ROUTE& r) { MixRoute(m, r); });
        },
        [] {
            return BareDigest2<MIB_IPFORWARD_TABLE2>(g_calls.getIpForwardTable2,
                                                     [](Mix& m, const MIB_IPFORWARD_ROW2& r) { MixRoute(m, r); });
        });
    all &= Compare(
        "neighbours",
        [] {
            return LibraryRows<HKESTRUNE_NEIGHBOURS>(KestruneGetNeighbours, KestruneGetNeighbourCount,
                                                     KestruneReleaseNeighbours);
        },
        [] { return BareTable2<MIB_IPNET_TABLE2>(g_calls.getIpNetTable2); },
        [] {
            return LibraryDigest<HKESTRUNE_NEIGHBOURS, KESTRUNE_NEIGHBOUR>(
                KestruneGetNeighbours, KestruneGetNeighbourCount, KestruneGetNeighbour, KestruneReleaseNeighbours,
                [](Mix& m, const KESTRUNE_NEIGHBOUR& n) { MixNeighbour(m, n); });
        },
        [] {
            return BareDigest2<MIB_IPNET_TABLE2>(g_calls.getIpNetTable2,
                                                 [](Mix& m, const MIB_IPNET_ROW2& n) { MixNeighbour(m, n); });
        });
    all &= Compare(
        "endpoints", LibraryEndpoints, BareEndpoints,
        [] {
            return LibraryDigest<HKESTRUNE_ENDPOINTS, KESTRUNE_ENDPOINT>(
                KestruneGetEndpoints, KestruneGetEndpointCount, KestruneGetEndpoint, KestruneReleaseEndpoints,
                [](Mix& m, const KESTRUNE_ENDPOINT& e) { MixEndpoint(m, e); });
        },
        BareEndpointDigest);
    // The counters move between two readings: their number is compared.
    all &= Compare(
        "statistics", LibraryStatistics, BareStatistics, [] { return Digest{LibraryStatistics(), 0}; },
        [] { return Digest{BareStatistics(), 0}; });
    std::printf("verdict: %s\n", all ? "every target met" : "a target missed");
    return all ? 0 : 1;
}
