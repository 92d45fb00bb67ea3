// The routing table, neighbour, endpoint and counter snapshots through the
// seam: what Wine cannot give (IPv6 rows, owner PIDs, router flags, route
// origins), the fallback to the older IPv4 calls where the newer ones are
// missing, the size protocol of the older calls, the platform's failures,
// and the C interface's handle and structure rules.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <map>
#include <memory>
#include <vector>

#include "KestruneApi.h"
#include "tables/network_tables.h"
#include "frame/handle_table.h"
#include "support/scoped_system_calls.h"

using kestrune::tables::NewerCalls;
using kestrune::test::ScopedSystemCalls;

namespace {

// The IPv6 documentation prefix 2001:db8::, used below both as a route's destination and as a
// plain local address. Its text form carries no scope because the tests pass it with scope 0.
const UCHAR kDocumentation6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The link-local address fe80::1. Link-local text carries the interface scope, so the rows built
// with it check the scope as well, as in "fe80::1%7".
const UCHAR kRouter6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

// Zeroing the whole union first keeps the port and the bytes beyond the IPv4 part at known values.
// The four bytes are copied in written order, which is the network byte order that sin_addr holds.
SOCKADDR_INET Socket4(BYTE a, BYTE b, BYTE c, BYTE d) {
    SOCKADDR_INET address;
    std::memset(&address, 0, sizeof address);
    address.Ipv4.sin_family = AF_INET;
    const BYTE bytes[4] = {a, b, c, d};
    std::memcpy(&address.Ipv4.sin_addr, bytes, 4);
    return address;
}

// The array reference makes the compiler refuse anything but 16 bytes, so the copy cannot run
// short. scopeId goes in as a plain number; 0 means that no scope is given.
SOCKADDR_INET Socket6(const UCHAR (&bytes)[16], ULONG scopeId) {
    SOCKADDR_INET address;
    std::memset(&address, 0, sizeof address);
    address.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&address.Ipv6.sin6_addr, bytes, 16);
    address.Ipv6.sin6_scope_id = scopeId;
    return address;
}

DWORD Ipv4(BYTE a, BYTE b, BYTE c, BYTE d) {
    const BYTE bytes[4] = {a, b, c, d};
    DWORD value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Ports as the tables hold them: network byte order in the low 16 bits.
DWORD Port(unsigned port) { return ((port & 0xFF) << 8) | (port >> 8); }

// The fake platform: rows per family for the newer tables (allocated here,
// freed through FreeMibTable and counted), rows for the older IPv4 tables
// (with their size protocol), and per-family answers.
struct FakeTables {
    // Rows by family. The fakes look them up with operator[], so a family a test did not fill
    // becomes an empty entry and is answered as a successful table with no rows.
    std::map<ADDRESS_FAMILY, std::vector<MIB_IPFORWARD_ROW2>> routes;
    std::map<ADDRESS_FAMILY, std::vector<MIB_IPNET_ROW2>> neighbours;
    // Shared by the route and the neighbour table, so one entry changes the answer of both for
    // that family.
    std::map<ADDRESS_FAMILY, DWORD> table2Results;  // per family; absent: NO_ERROR
    // Filled before the answer is chosen, so a family that is then refused appears here too. The
    // order is the order of the calls.
    std::vector<ADDRESS_FAMILY> familiesAsked;
    // Raised once for each table handed out and once for each free; the fixture's destructor
    // compares the two.
    int tablesGiven = 0, tablesFreed = 0;

    std::vector<MIB_IPFORWARDROW> ipv4Routes;
    // The older table "grows" by one row this many times after the size query.
    int growths = 0;
    // Used by the route table alone, and looked at before olderAnswer and the size protocol.
    DWORD ipv4Result = NO_ERROR;
    int ipv4Calls = 0;

    std::vector<MIB_TCPROW_OWNER_PID> tcp4;
    std::vector<MIB_TCP6ROW_OWNER_PID> tcp6;
    std::vector<MIB_UDPROW_OWNER_PID> udp4;
    std::vector<MIB_UDP6ROW_OWNER_PID> udp6;
    std::vector<MIB_TCPROW> basicTcp;
    std::vector<MIB_UDPROW> basicUdp;
    std::vector<MIB_IPNETROW> ipv4Neighbours;
    // What every older and extended table answers instead of its rows (NO_ERROR: the rows).
    DWORD olderAnswer = NO_ERROR;
    // Calls that answered ERROR_INSUFFICIENT_BUFFER, and calls in all.
    int tooSmallAnswers = 0, olderCalls = 0;

    // One entry covers the IP, TCP, UDP and ICMP counters of that family together, because all
    // four fakes look here.
    std::map<ULONG, DWORD> statisticsResults;  // per family; absent: NO_ERROR
    DWORD olderStatisticsResult = NO_ERROR;
};

// The platform's functions take no context argument, so the fakes reach the current test's data
// through this pointer. The fixture sets it before a test body runs and clears it afterwards; a
// fake called outside that span would dereference null.
FakeTables* g_tables = nullptr;

// Common part of the two newer tables. It records the family, then either returns the chosen error
// without touching the output, or allocates one block with the header and the rows behind it. The
// caller owns that block and must give it back through FakeFreeMibTable.
template <class Table, class Row>
DWORD GiveTable2(ADDRESS_FAMILY family, const std::vector<Row>& rows, void** table) {
    g_tables->familiesAsked.push_back(family);
    const auto answer = g_tables->table2Results.find(family);
    if (answer != g_tables->table2Results.end() && answer->second != NO_ERROR) return answer->second;
    // The platform's structure already declares one row, so an empty table still gets room for one
    // and the block covers the whole structure. Three rows give the header offset plus three row
    // sizes; offsetof includes the padding between NumEntries and the first row.
    const size_t size = offsetof(Table, Table) + sizeof(Row) * (rows.empty() ? 1 : rows.size());
    auto* block = static_cast<Table*>(::operator new(size));
    // Clears the padding and the spare row of an empty table, so the reader gets no leftover heap
    // bytes.
    std::memset(static_cast<void*>(block), 0, size);
    block->NumEntries = static_cast<ULONG>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) block->Table[i] = rows[i];
    *table = block;
    // Counted on success alone. An error answer hands out nothing, so nothing has to be freed for
    // it.
    ++g_tables->tablesGiven;
    return NO_ERROR;
}

// The row and table types are fixed here, while the signature keeps the untyped output pointer
// that the seam's function pointer has.
DWORD WINAPI FakeForwardTable2(ADDRESS_FAMILY family, void** table) {
    return GiveTable2<MIB_IPFORWARD_TABLE2>(family, g_tables->routes[family], table);
}

DWORD WINAPI FakeNetTable2(ADDRESS_FAMILY family, void** table) {
    return GiveTable2<MIB_IPNET_TABLE2>(family, g_tables->neighbours[family], table);
}

// Pairs with the ::operator new in GiveTable2; a block from another allocator must not come here.
VOID WINAPI FakeFreeMibTable(PVOID table) {
    ++g_tables->tablesFreed;
    ::operator delete(table);
}

// The older size protocol: ERROR_INSUFFICIENT_BUFFER with the size needed.
template <class Table, class Row>
DWORD FillOlder(const std::vector<Row>& rows, void* buffer, ULONG* size) {
    ++g_tables->olderCalls;
    // A forced answer comes before the size logic, so neither the buffer nor *size is changed and
    // the caller has no new size to go by.
    if (g_tables->olderAnswer != NO_ERROR) return g_tables->olderAnswer;
    // Header plus rows, with no minimum of one row as in GiveTable2. For 2000 IPv4 routes of 56
    // bytes each this is 4 + 112000 = 112004 bytes; an empty table needs just the 4 bytes of the
    // count.
    const ULONG needed = static_cast<ULONG>(offsetof(Table, table) + sizeof(Row) * rows.size());
    // A null buffer is a size query whatever *size says, even for an empty table. Otherwise the
    // buffer must hold the whole table; no part of it is written when it is too small.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        ++g_tables->tooSmallAnswers;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* table = static_cast<Table*>(buffer);
    // On success *size keeps the caller's value, so the number of valid rows must be taken from
    // dwNumEntries and not from the size.
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) table->table[i] = rows[i];
    return NO_ERROR;
}

// The route table gets its own fake because it can fail on its own and can grow between calls.
// Once those two cases are dealt with, FillOlder answers as for the other older tables.
DWORD WINAPI FakeForwardTable(PMIB_IPFORWARDTABLE table, PULONG size, BOOL) {
    ++g_tables->ipv4Calls;
    if (g_tables->ipv4Result != NO_ERROR) return g_tables->ipv4Result;
    // Growth needs a real buffer, so a size query still reports the old size. With two routes the
    // query says 4 + 2 * 56 = 116 bytes; the fill then finds three routes and needs 172, so a
    // buffer of exactly 116 bytes is answered as too small once more.
    if (g_tables->growths > 0 && table != nullptr) {
        // A route came between the size query and the fill.
        --g_tables->growths;
        // The new route repeats the last one, so a test that sets growths must put at least one
        // route in first.
        g_tables->ipv4Routes.push_back(g_tables->ipv4Routes.back());
    }
    return FillOlder<MIB_IPFORWARDTABLE>(g_tables->ipv4Routes, table, size);
}

// Refuses any table class but the one with owner PIDs for all connections, whose row layout the
// fake fills. A reader that asked for another class would get an error instead of rows of the
// wrong shape.
DWORD WINAPI FakeExtendedTcp(PVOID table, PDWORD size, BOOL, ULONG family, TCP_TABLE_CLASS tableClass, ULONG) {
    if (tableClass != TCP_TABLE_OWNER_PID_ALL) return ERROR_INVALID_PARAMETER;
    // FillOlder works on this copy, and the result is written back whatever the answer was. That
    // is how the needed size reaches the caller along with ERROR_INSUFFICIENT_BUFFER.
    ULONG platformSize = *size;
    // The family chooses the row type as well as the data: IPv6 rows are larger and carry scope
    // ids. Every family other than AF_INET is treated as IPv6.
    const DWORD result = family == AF_INET ? FillOlder<MIB_TCPTABLE_OWNER_PID>(g_tables->tcp4, table, &platformSize)
                                           : FillOlder<MIB_TCP6TABLE_OWNER_PID>(g_tables->tcp6, table, &platformSize);
    *size = platformSize;
    return result;
}

// Works as FakeExtendedTcp does, with the UDP class that carries owner PIDs.
DWORD WINAPI FakeExtendedUdp(PVOID table, PDWORD size, BOOL, ULONG family, UDP_TABLE_CLASS tableClass, ULONG) {
    if (tableClass != UDP_TABLE_OWNER_PID) return ERROR_INVALID_PARAMETER;
    ULONG platformSize = *size;
    const DWORD result = family == AF_INET ? FillOlder<MIB_UDPTABLE_OWNER_PID>(g_tables->udp4, table, &platformSize)
                                           : FillOlder<MIB_UDP6TABLE_OWNER_PID>(g_tables->udp6, table, &platformSize);
    *size = platformSize;
    return result;
}

// The order flag is ignored here and in the other older fakes: rows come back in the order the
// test added them, which lets a test name the last row it expects.
DWORD WINAPI FakeNetTable(PMIB_IPNETTABLE table, PULONG size, BOOL) {
    return FillOlder<MIB_IPNETTABLE>(g_tables->ipv4Neighbours, table, size);
}

// The basic table has no owner PIDs and covers IPv4 alone, which is why it takes no family.
ULONG WINAPI FakeTcpTable(PMIB_TCPTABLE table, PULONG size, BOOL) {
    return FillOlder<MIB_TCPTABLE>(g_tables->basicTcp, table, size);
}

ULONG WINAPI FakeUdpTable(PMIB_UDPTABLE table, PULONG size, BOOL) {
    return FillOlder<MIB_UDPTABLE>(g_tables->basicUdp, table, size);
}

// Counters: every member of a family's block is base + its index, so a
// member read from the wrong place shows.
template <class Counters>
void Number(Counters* counters, DWORD base) {
    // Works because the platform's counter blocks consist of DWORDs only, so index i is the i-th
    // member. In MIB_IPSTATS the received datagrams are at index 2 and get base + 2.
    auto* words = reinterpret_cast<DWORD*>(counters);
    for (size_t i = 0; i < sizeof(Counters) / sizeof(DWORD); ++i) words[i] = base + static_cast<DWORD>(i);
}

// The bases lie far apart so that a value also tells which block it came from. The largest block,
// MIB_ICMP_EX, has 516 DWORDs, so IPv4 gives 1000 to 1515 and IPv6 600000 to 600515, with the
// older calls' 7000 in between.
DWORD FamilyBase(ULONG family) { return family == AF_INET ? 1000 : 600000; }

// One template serves the four per-family calls. A family with an entry in statisticsResults gets
// that code and its block stays unwritten; without an entry the block is numbered from the
// family's base.
template <class Counters>
ULONG WINAPI FakeStatisticsEx(Counters* counters, ULONG family) {
    const auto answer = g_tables->statisticsResults.find(family);
    if (answer != g_tables->statisticsResults.end()) return answer->second;
    Number(counters, FamilyBase(family));
    return NO_ERROR;
}

// The older calls take no family and report IPv4. Their base of 7000 differs from both bases of
// FakeStatisticsEx, so a test can see from the numbers alone which generation of call was used.
template <class Counters>
ULONG WINAPI FakeStatistics(Counters* counters) {
    if (g_tables->olderStatisticsResult != NO_ERROR) return g_tables->olderStatisticsResult;
    Number(counters, 7000);
    return NO_ERROR;
}

// Installs the whole fake platform for each test and checks at the end that its tables were freed.
// Tests fill fake, then go either through the C interface, which uses the installed calls, or
// straight to the readers with a NewerCalls of their own.
class Tables : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so fake can already be pointed to and
    // calls already takes the replacements.
    Tables() {
        g_tables = &fake;
        calls->GetIpForwardTable2 = &FakeForwardTable2;
        calls->GetIpNetTable2 = &FakeNetTable2;
        calls->FreeMibTable = &FakeFreeMibTable;
        calls->GetIpForwardTable = &FakeForwardTable;
        calls->GetExtendedTcpTable = &FakeExtendedTcp;
        calls->GetExtendedUdpTable = &FakeExtendedUdp;
        calls->GetTcpTable = &FakeTcpTable;
        calls->GetIpNetTable = &FakeNetTable;
        calls->GetUdpTable = &FakeUdpTable;
        calls->GetIpStatisticsEx = &FakeStatisticsEx<MIB_IPSTATS>;
        calls->GetTcpStatisticsEx = &FakeStatisticsEx<MIB_TCPSTATS>;
        calls->GetUdpStatisticsEx = &FakeStatisticsEx<MIB_UDPSTATS>;
        calls->GetIcmpStatisticsEx = &FakeStatisticsEx<MIB_ICMP_EX>;
        calls->GetIpStatistics = &FakeStatistics<MIB_IPSTATS>;
        calls->GetTcpStatistics = &FakeStatistics<MIB_TCPSTATS>;
        calls->GetUdpStatistics = &FakeStatistics<MIB_UDPSTATS>;
        calls->GetIcmpStatistics = &FakeStatistics<MIB_ICMP>;
    }
    // This check runs after every test, including those about failures, so a table dropped on an
    // error path is noticed without an expectation in the test itself.
    ~Tables() override {
        EXPECT_EQ(fake.tablesGiven, fake.tablesFreed) << "a table of the platform was not freed";
        g_tables = nullptr;
    }

    // The newer calls as the seam has them, with some left out.
    static NewerCalls Installed() { return kestrune::tables::NewerCallsOfSystem(); }

    // Declared before calls and so destroyed after it: the data outlives the object that holds the
    // replaced functions.
    FakeTables fake;
    ScopedSystemCalls calls;
};

// A route in which every compared field has a value of its own, so that two swapped fields show.
// The next hop's scope equals the interface index, as it does for a link-local router. Fields not
// set here are zero, Loopback among them.
MIB_IPFORWARD_ROW2 Route6() {
    MIB_IPFORWARD_ROW2 row;
    std::memset(&row, 0, sizeof row);
    // Needs more than 32 bits: cut to a DWORD it would be 0x07000000, and the comparison in the
    // test would fail.
    row.InterfaceLuid.Value = 0x0006000007000000ull;
    row.InterfaceIndex = 7;
    row.DestinationPrefix.Prefix = Socket6(kDocumentation6, 0);
    row.DestinationPrefix.PrefixLength = 32;
    row.NextHop = Socket6(kRouter6, 7);
    row.Metric = 256;
    row.Protocol = RouteProtocolNetMgmt;
    row.Origin = NlroRouterAdvertisement;
    row.Age = 4711;
    return row;
}

// Addresses and mask are given in network byte order, as Ipv4 makes them. This row type has no
// LUID and no origin, so a reader has to report those two as unknown.
MIB_IPFORWARDROW OlderRoute(DWORD destination, DWORD mask, DWORD nextHop) {
    MIB_IPFORWARDROW row;
    std::memset(&row, 0, sizeof row);
    row.dwForwardDest = destination;
    row.dwForwardMask = mask;
    row.dwForwardNextHop = nextHop;
    row.dwForwardIfIndex = 4;
    row.dwForwardProto = MIB_IPPROTO_NETMGMT;
    row.dwForwardAge = 99;
    row.dwForwardMetric1 = 25;
    return row;
}

}  // namespace

// A plain test without the fixture, since the conversion is a pure function and calls no platform
// table.
TEST(TablesText, PrefixLengthOfMask) {
    const struct {
        DWORD mask;
        BYTE length;
    } cases[] = {
        {Ipv4(0, 0, 0, 0), 0},     {Ipv4(255, 255, 255, 255), 32}, {Ipv4(255, 255, 255, 0), 24},
        {Ipv4(255, 128, 0, 0), 9}, {Ipv4(255, 255, 255, 254), 31}, {Ipv4(128, 0, 0, 0), 1},
        {Ipv4(255, 0, 255, 0), 8},  // not one run: its leading ones
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, kestrune::tables::PrefixLengthOfMask(c.mask)) << std::hex << c.mask;
}

TEST_F(Tables, RoutesOfBothFamiliesCarryEveryFieldOfTheNewerTable) {
    // Starts from the IPv6 route and replaces the addresses, the origin and the loopback flag;
    // index, metric, protocol and age stay the same in both rows.
    MIB_IPFORWARD_ROW2 route4 = Route6();
    route4.DestinationPrefix.Prefix = Socket4(0, 0, 0, 0);
    route4.DestinationPrefix.PrefixLength = 0;
    route4.NextHop = Socket4(192, 0, 2, 1);
    route4.Origin = NlroDHCP;
    route4.Loopback = TRUE;
    fake.routes[AF_INET] = {route4};
    fake.routes[AF_INET6] = {Route6()};

    HKESTRUNE_ROUTES routes = nullptr;
    ASSERT_EQ(0u, KestruneGetRoutes(KESTRUNE_FAMILY_ANY, &routes));
    // IPv4 is asked first, and the rows keep that order: index 0 below is the IPv4 route and index
    // 1 the IPv6 one.
    EXPECT_EQ((std::vector<ADDRESS_FAMILY>{AF_INET, AF_INET6}), fake.familiesAsked);
    DWORD count = 0;
    ASSERT_EQ(0u, KestruneGetRouteCount(routes, &count));
    ASSERT_EQ(2u, count);
    KESTRUNE_ROUTE r{};
    // The caller states how large its structure is before the first call. It stays set, so the
    // same structure can be filled again for row 0.
    r.cbSize = sizeof r;
    ASSERT_EQ(0u, KestruneGetRoute(routes, 1, &r));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_TABLE2), r.dwSource);
    EXPECT_EQ(KESTRUNE_FAMILY_IPV6, r.destination.wFamily);
    EXPECT_STREQ(L"2001:db8::", r.destination.szAddress);
    EXPECT_EQ(32, r.destination.bPrefixLength);
    EXPECT_STREQ(L"fe80::1%7", r.nextHop.szAddress);
    EXPECT_EQ(7u, r.nextHop.dwScopeId);
    EXPECT_EQ(0x0006000007000000ull, r.ullLuid);
    EXPECT_EQ(7u, r.dwIfIndex);
    EXPECT_EQ(256u, r.dwMetric);
    // The protocol passes through as the platform's own number, while the origin in the next line
    // is translated to the interface's constants.
    EXPECT_EQ(static_cast<DWORD>(RouteProtocolNetMgmt), r.dwProtocol);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_ROUTE_ORIGIN_ROUTER_ADVERTISEMENT), r.dwOrigin);
    EXPECT_EQ(4711u, r.dwAgeSeconds);
    EXPECT_FALSE(r.bLoopback);
    // Row 0 goes into the structure that still holds row 1, so a field left unwritten would keep
    // the IPv6 value and fail a check below.
    ASSERT_EQ(0u, KestruneGetRoute(routes, 0, &r));
    EXPECT_STREQ(L"0.0.0.0", r.destination.szAddress);
    EXPECT_EQ(0, r.destination.bPrefixLength);
    EXPECT_STREQ(L"192.0.2.1", r.nextHop.szAddress);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_ROUTE_ORIGIN_DHCP), r.dwOrigin);
    EXPECT_TRUE(r.bLoopback);
    // Valid indexes run from 0 to count - 1; with two routes, index 2 is the first one past the
    // end.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetRoute(routes, 2, &r));
    KestruneReleaseRoutes(routes);

    // One family asks for that family only.
    fake.familiesAsked.clear();
    ASSERT_EQ(0u, KestruneGetRoutes(KESTRUNE_FAMILY_IPV6, &routes));
    EXPECT_EQ(std::vector<ADDRESS_FAMILY>{AF_INET6}, fake.familiesAsked);
    ASSERT_EQ(0u, KestruneGetRouteCount(routes, &count));
    EXPECT_EQ(1u, count);
    KestruneReleaseRoutes(routes);
}

TEST_F(Tables, RoutesFallBackToTheIpv4TableWhereTheNewerOneIsMissing) {
    // A null pointer in NewerCalls stands for a function the system does not have. The copy goes
    // straight to the reader because the C interface would use the installed calls, where the
    // function is present.
    NewerCalls older = Installed();
    older.getIpForwardTable2 = nullptr;
    fake.ipv4Routes = {OlderRoute(Ipv4(0, 0, 0, 0), Ipv4(0, 0, 0, 0), Ipv4(192, 0, 2, 1)),
                       OlderRoute(Ipv4(192, 0, 2, 0), Ipv4(255, 255, 255, 0), Ipv4(0, 0, 0, 0))};
    fake.growths = 1;  // a route comes between the size query and the fill

    std::vector<KESTRUNE_ROUTE> rows;
    // Asking for both families succeeds although the older table can give IPv4 only; the IPv6 part
    // is simply absent.
    ASSERT_EQ(0u, kestrune::tables::ReadRoutes(older, KESTRUNE_FAMILY_ANY, rows));
    EXPECT_TRUE(fake.familiesAsked.empty()) << "the newer table was asked although missing";
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_IPV4_TABLE), rows[1].dwSource);
    EXPECT_STREQ(L"192.0.2.0", rows[1].destination.szAddress);
    EXPECT_EQ(24, rows[1].destination.bPrefixLength);
    EXPECT_STREQ(L"0.0.0.0", rows[1].nextHop.szAddress);
    EXPECT_EQ(4u, rows[1].dwIfIndex);
    EXPECT_EQ(25u, rows[1].dwMetric);
    EXPECT_EQ(static_cast<DWORD>(MIB_IPPROTO_NETMGMT), rows[1].dwProtocol);
    // The older row has no origin, and this value says so instead of naming one. The LUID, which
    // it also lacks, is reported as 0.
    EXPECT_EQ(KESTRUNE_UNKNOWN, rows[1].dwOrigin);
    EXPECT_EQ(99u, rows[1].dwAgeSeconds);
    EXPECT_EQ(0u, rows[1].ullLuid);

    // IPv6 alone cannot be had from the IPv4 table; the platform's failure passes on.
    rows.clear();
    EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
              kestrune::tables::ReadRoutes(older, KESTRUNE_FAMILY_IPV6, rows));
    fake.ipv4Result = ERROR_ACCESS_DENIED;
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), kestrune::tables::ReadRoutes(older, KESTRUNE_FAMILY_IPV4, rows));
    EXPECT_TRUE(rows.empty());
    // An empty table is an empty list.
    fake.ipv4Result = ERROR_NO_DATA;
    EXPECT_EQ(0u, kestrune::tables::ReadRoutes(older, KESTRUNE_FAMILY_IPV4, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(Tables, NeighboursLeaveOutAFamilyTheSystemCannotListOnlyWhenBothAreAsked) {
    MIB_IPNET_ROW2 row;
    std::memset(&row, 0, sizeof row);
    row.Address = Socket6(kRouter6, 3);
    row.InterfaceIndex = 3;
    row.InterfaceLuid.Value = 0x77;
    const UCHAR mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    std::memcpy(row.PhysicalAddress, mac, 6);
    row.PhysicalAddressLength = 6;
    row.State = NlnsStale;
    row.IsRouter = TRUE;
    // The list holds a copy, so changing row afterwards for the IPv4 entry leaves this IPv6 entry
    // as it is.
    fake.neighbours[AF_INET6] = {row};
    row.Address = Socket4(192, 0, 2, 1);
    row.IsRouter = FALSE;
    row.State = NlnsReachable;
    row.PhysicalAddressLength = 64;  // longer than any hardware address: cut to the record's room
    fake.neighbours[AF_INET] = {row};

    std::vector<KESTRUNE_NEIGHBOUR> rows;
    ASSERT_EQ(0u, kestrune::tables::ReadNeighbours(Installed(), KESTRUNE_FAMILY_ANY, rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_STREQ(L"fe80::1%3", rows[1].address.szAddress);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_NEIGHBOUR_STALE), rows[1].dwState);
    EXPECT_TRUE(rows[1].bRouter);
    EXPECT_EQ(6u, rows[1].cbPhysicalAddress);
    EXPECT_EQ(0, std::memcmp(mac, rows[1].abPhysicalAddress, 6));
    EXPECT_EQ(0x77u, rows[1].ullLuid);
    // The row claims 64 bytes, but its address array holds 32. Copying by the claimed length would
    // read past the array, so the length is cut to 32.
    EXPECT_EQ(32u, rows[0].cbPhysicalAddress);
    EXPECT_FALSE(rows[0].bRouter);

    // Wine answers 1 for IPv6: both families give the IPv4 rows, IPv6 alone the code.
    fake.table2Results[AF_INET6] = ERROR_INVALID_FUNCTION;
    // Emptied first so that the single row counted below comes from this reading alone.
    rows.clear();
    ASSERT_EQ(0u, kestrune::tables::ReadNeighbours(Installed(), KESTRUNE_FAMILY_ANY, rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_STREQ(L"192.0.2.1", rows[0].address.szAddress);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION),
              kestrune::tables::ReadNeighbours(Installed(), KESTRUNE_FAMILY_IPV6, rows));
    // Any other failure of either family fails the snapshot.
    fake.table2Results[AF_INET6] = ERROR_ACCESS_DENIED;
    // A value that is neither null nor a real handle, so both a cleared and a filled output would
    // show after the failed call.
    HKESTRUNE_NEIGHBOURS neighbours = reinterpret_cast<HKESTRUNE_NEIGHBOURS>(1);
    // IPv4 still has rows here, yet they are not returned: apart from the codes for a family that
    // cannot be listed or is empty, an error in one family outweighs success in the other.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneGetNeighbours(KESTRUNE_FAMILY_ANY, &neighbours));
    EXPECT_EQ(reinterpret_cast<HKESTRUNE_NEIGHBOURS>(1), neighbours) << "output written on failure";
}

TEST_F(Tables, NeighboursOfTheIpv4TableTranslateItsTypes) {
    MIB_IPNETROW row;
    std::memset(&row, 0, sizeof row);
    row.dwIndex = 4;
    row.dwPhysAddrLen = 6;
    row.dwAddr = Ipv4(192, 0, 2, 1);
    // The older table has four entry types and no states, so each type is given the nearest state.
    // Invalid and other both become unreachable.
    const struct {
        DWORD type;
        DWORD state;
    } cases[] = {{MIB_IPNET_TYPE_STATIC, KESTRUNE_NEIGHBOUR_PERMANENT},
                 {MIB_IPNET_TYPE_DYNAMIC, KESTRUNE_NEIGHBOUR_REACHABLE},
                 {MIB_IPNET_TYPE_INVALID, KESTRUNE_NEIGHBOUR_UNREACHABLE},
                 {MIB_IPNET_TYPE_OTHER, KESTRUNE_NEIGHBOUR_UNREACHABLE}};
    for (const auto& c : cases) {
        row.dwType = c.type;
        const KESTRUNE_NEIGHBOUR neighbour = kestrune::tables::NeighbourOf(row);
        EXPECT_EQ(c.state, neighbour.dwState) << c.type;
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_IPV4_TABLE), neighbour.dwSource);
        EXPECT_STREQ(L"192.0.2.1", neighbour.address.szAddress);
    }
    // The largest DWORD also catches a limit applied after a signed conversion, where it would be
    // -1 and seem small enough.
    row.dwPhysAddrLen = 0xFFFFFFFF;  // never more than the row holds
    EXPECT_EQ(static_cast<DWORD>(MAXLEN_PHYSADDR), kestrune::tables::NeighbourOf(row).cbPhysicalAddress);
}

TEST_F(Tables, EndpointsOfBothFamiliesWithOwnersAndPortsInHostOrder) {
    // The fields run state, local address, local port, remote address, remote port, PID. Port(443)
    // turns 0x01BB into 0xBB01, and the reader has to swap it back to 443.
    fake.tcp4 = {{MIB_TCP_STATE_ESTAB, Ipv4(192, 0, 2, 10), Port(49152), Ipv4(192, 0, 2, 1), Port(443), 4242}};
    MIB_TCP6ROW_OWNER_PID tcp6;
    std::memset(&tcp6, 0, sizeof tcp6);
    std::memcpy(tcp6.ucLocalAddr, kDocumentation6, 16);
    std::memcpy(tcp6.ucRemoteAddr, kRouter6, 16);
    // Set on the remote side alone: the remote text must end in %5 while the local one stays
    // without a scope, which shows if the two scopes are swapped.
    tcp6.dwRemoteScopeId = 5;
    tcp6.dwLocalPort = Port(8080);
    // The highest port sets all 16 bits, so a signed or narrowed conversion would not give 65535
    // back.
    tcp6.dwRemotePort = Port(65535);
    tcp6.dwState = MIB_TCP_STATE_TIME_WAIT;
    tcp6.dwOwningPid = 77;
    fake.tcp6 = {tcp6};
    fake.udp4 = {{Ipv4(0, 0, 0, 0), Port(53), 11}};
    // The local address stays all zeros. The family must then come from the table the row was read
    // from, since nothing in the address tells it.
    MIB_UDP6ROW_OWNER_PID udp6;
    std::memset(&udp6, 0, sizeof udp6);
    udp6.dwLocalPort = Port(5353);
    udp6.dwOwningPid = 12;
    fake.udp6 = {udp6};

    HKESTRUNE_ENDPOINTS endpoints = nullptr;
    ASSERT_EQ(0u, KestruneGetEndpoints(KESTRUNE_FAMILY_ANY, &endpoints));
    DWORD count = 0;
    ASSERT_EQ(0u, KestruneGetEndpointCount(endpoints, &count));
    ASSERT_EQ(4u, count);
    std::vector<KESTRUNE_ENDPOINT> rows(4);
    // One structure per row, each with its own cbSize set before the call; a row with cbSize 0
    // would be below the first size and refused.
    for (DWORD i = 0; i < 4; ++i) {
        rows[i].cbSize = sizeof rows[i];
        ASSERT_EQ(0u, KestruneGetEndpoint(endpoints, i, &rows[i]));
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_EXTENDED), rows[i].dwSource);
    }
    // The rows are copies in the caller's structures, so the checks below still hold after the
    // snapshot is released.
    KestruneReleaseEndpoints(endpoints);
    // TCP first, then UDP; IPv4 before IPv6 in each.
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_PROTOCOL_TCP), rows[0].dwProtocol);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_TCP_ESTABLISHED), rows[0].dwState);
    EXPECT_STREQ(L"192.0.2.10", rows[0].localAddress.szAddress);
    EXPECT_EQ(49152, rows[0].wLocalPort);
    EXPECT_STREQ(L"192.0.2.1", rows[0].remoteAddress.szAddress);
    EXPECT_EQ(443, rows[0].wRemotePort);
    EXPECT_EQ(4242u, rows[0].dwOwningPid);
    EXPECT_STREQ(L"2001:db8::", rows[1].localAddress.szAddress);
    EXPECT_STREQ(L"fe80::1%5", rows[1].remoteAddress.szAddress);
    EXPECT_EQ(8080, rows[1].wLocalPort);
    EXPECT_EQ(65535, rows[1].wRemotePort);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_TCP_TIME_WAIT), rows[1].dwState);
    EXPECT_EQ(77u, rows[1].dwOwningPid);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_PROTOCOL_UDP), rows[2].dwProtocol);
    EXPECT_EQ(53, rows[2].wLocalPort);
    // UDP has no connection state and no peer, so state and remote port are 0. The remote address
    // still carries the row's family, as the check on rows[3] shows.
    EXPECT_EQ(0u, rows[2].dwState);
    EXPECT_EQ(0, rows[2].wRemotePort);
    EXPECT_EQ(11u, rows[2].dwOwningPid);
    EXPECT_EQ(KESTRUNE_FAMILY_IPV6, rows[3].localAddress.wFamily);
    EXPECT_EQ(KESTRUNE_FAMILY_IPV6, rows[3].remoteAddress.wFamily);
    EXPECT_EQ(5353, rows[3].wLocalPort);
    EXPECT_EQ(12u, rows[3].dwOwningPid);
}

TEST_F(Tables, EndpointsFallBackToTheBasicIpv4Tables) {
    NewerCalls older = Installed();
    // Removing the TCP call alone moves UDP to its basic table as well. The extended UDP call is
    // still there but has no rows in this test, so the UDP row found below can only come from
    // basicUdp.
    older.getExtendedTcpTable = nullptr;
    fake.basicTcp = {{MIB_TCP_STATE_LISTEN, Ipv4(0, 0, 0, 0), Port(22), Ipv4(0, 0, 0, 0), 0}};
    fake.basicUdp = {{Ipv4(127, 0, 0, 1), Port(123)}};
    std::vector<KESTRUNE_ENDPOINT> rows;
    ASSERT_EQ(0u, kestrune::tables::ReadEndpoints(older, KESTRUNE_FAMILY_ANY, rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_BASIC), rows[0].dwSource);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_TCP_LISTEN), rows[0].dwState);
    EXPECT_EQ(22, rows[0].wLocalPort);
    // Basic rows do not name an owner, and the record says 0 for that; dwSource lets a caller tell
    // this from a real PID.
    EXPECT_EQ(0u, rows[0].dwOwningPid);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_PROTOCOL_UDP), rows[1].dwProtocol);
    EXPECT_STREQ(L"127.0.0.1", rows[1].localAddress.szAddress);
    EXPECT_EQ(123, rows[1].wLocalPort);
    // The basic tables cover IPv4 only, so asking for IPv6 alone is an error and not an empty
    // list.
    EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
              kestrune::tables::ReadEndpoints(older, KESTRUNE_FAMILY_IPV6, rows));
}

// Every table read through the size protocol of the older calls: one larger
// than the first buffer is read again at the size it asks for, whole; an
// empty one (ERROR_NO_DATA, or ERROR_NOT_FOUND as some systems answer) is an
// empty list, not a failure; any other answer fails the reading.
TEST_F(Tables, OlderTablesAreReadAgainAtTheSizeTheyAskForAndEmptyOnesAreEmpty) {
    constexpr DWORD kRows = 2000;  // far beyond any first buffer
    for (DWORD i = 0; i < kRows; ++i) {
        // Spreads the index over two octets so that every address differs. The last index is 1999
        // = 7 * 256 + 207, which is where 10.7.207 in the expected texts comes from.
        const BYTE high = static_cast<BYTE>(i >> 8), low = static_cast<BYTE>(i);
        // The last octet marks the table: 0 for routes, 1 neighbours, 2 and 3 basic TCP and UDP, 4
        // and 5 extended TCP and UDP. A row from the wrong table thus shows in the text.
        fake.ipv4Routes.push_back(OlderRoute(Ipv4(10, high, low, 0), Ipv4(255, 255, 255, 0), Ipv4(10, 0, 0, 1)));
        MIB_IPNETROW neighbour;
        std::memset(&neighbour, 0, sizeof neighbour);
        neighbour.dwAddr = Ipv4(10, high, low, 1);
        neighbour.dwType = MIB_IPNET_TYPE_DYNAMIC;
        fake.ipv4Neighbours.push_back(neighbour);
        fake.basicTcp.push_back({MIB_TCP_STATE_ESTAB, Ipv4(10, high, low, 2), Port(1000), Ipv4(10, 0, 0, 1), Port(80)});
        fake.basicUdp.push_back({Ipv4(10, high, low, 3), Port(2000)});
        fake.tcp4.push_back({MIB_TCP_STATE_ESTAB, Ipv4(10, high, low, 4), Port(1000), Ipv4(10, 0, 0, 1), Port(80), 9});
        fake.udp4.push_back({Ipv4(10, high, low, 5), Port(2000), 9});
    }
    NewerCalls older = Installed();
    older.getIpForwardTable2 = nullptr;
    older.getIpNetTable2 = nullptr;
    older.getExtendedTcpTable = nullptr;
    // One table to read, with its row type hidden behind a function that yields texts, so that one
    // loop can run the same checks on routes, neighbours and endpoints.
    struct Case {
        const char* what;
        std::function<DWORD(std::vector<std::wstring>&)> read;  // the texts of each row's first address
        DWORD rows;
        const wchar_t* last;
    };
    // Turns a small reader object into such a function. The object gives three things: call reads
    // the rows, text names one, and the type of its rows pointer says what to collect. The texts
    // are appended, so a caller that wants a fresh list must clear it first.
    const auto texts = [](auto read) {
        return [read](std::vector<std::wstring>& out) {
            // The pointer is used for its type only; decltype does not evaluate *read.rows, so its
            // being null does no harm. decay_t removes the reference that the dereference adds,
            // giving vector<KESTRUNE_ROUTE> for routes.
            std::vector<std::decay_t<decltype(*read.rows)>> rows;
            const DWORD result = read.call(rows);
            for (const auto& row : rows) out.push_back(read.text(row));
            return result;
        };
    };
    // Holds a pointer to the calls and not a copy, so that NewerCalls must outlive the cases. Its
    // functions are const because the lambda keeps the reader by value and its call operator is
    // const.
    struct Routes {
        const NewerCalls* calls;
        KESTRUNE_ROUTE* rows = nullptr;
        DWORD call(std::vector<KESTRUNE_ROUTE>& r) const {
            return kestrune::tables::ReadRoutes(*calls, KESTRUNE_FAMILY_IPV4, r);
        }
        std::wstring text(const KESTRUNE_ROUTE& r) const { return r.destination.szAddress; }
    };
    struct Neighbours {
        const NewerCalls* calls;
        KESTRUNE_NEIGHBOUR* rows = nullptr;
        DWORD call(std::vector<KESTRUNE_NEIGHBOUR>& r) const {
            return kestrune::tables::ReadNeighbours(*calls, KESTRUNE_FAMILY_IPV4, r);
        }
        std::wstring text(const KESTRUNE_NEIGHBOUR& r) const { return r.address.szAddress; }
    };
    struct Endpoints {
        const NewerCalls* calls;
        KESTRUNE_ENDPOINT* rows = nullptr;
        DWORD call(std::vector<KESTRUNE_ENDPOINT>& r) const {
            return kestrune::tables::ReadEndpoints(*calls, KESTRUNE_FAMILY_IPV4, r);
        }
        std::wstring text(const KESTRUNE_ENDPOINT& r) const { return r.localAddress.szAddress; }
    };
    // Needs a name because a case below keeps its address; the result of Installed() used directly
    // would be gone before the loop runs.
    const NewerCalls installed = Installed();
    // Endpoint readings count both protocols, 2 * 2000 = 4000 rows. Their last row is a UDP one,
    // so its octet is 3 or 5 and not that of the TCP table.
    const Case cases[] = {
        {"routes", texts(Routes{&older}), kRows, L"10.7.207.0"},
        {"neighbours", texts(Neighbours{&older}), kRows, L"10.7.207.1"},
        {"basic endpoints, TCP then UDP", texts(Endpoints{&older}), 2 * kRows, L"10.7.207.3"},
        {"extended endpoints, TCP then UDP", texts(Endpoints{&installed}), 2 * kRows, L"10.7.207.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round ends with ERROR_ACCESS_DENIED still set; without this reset the next
        // case would fail at its first read.
        fake.olderAnswer = NO_ERROR;
        fake.tooSmallAnswers = 0;
        std::vector<std::wstring> rows;
        ASSERT_EQ(0u, c.read(rows));
        // An exact count also catches rows kept from a first attempt and added again by the
        // second.
        ASSERT_EQ(c.rows, rows.size());
        EXPECT_EQ(c.last, rows.back());
        // Guards the test itself: if a first buffer ever became large enough for 2000 rows, the
        // second reading would no longer be exercised and this says so.
        EXPECT_GT(fake.tooSmallAnswers, 0) << "the table never outgrew its first buffer";
        for (const DWORD empty : {static_cast<DWORD>(ERROR_NO_DATA), static_cast<DWORD>(ERROR_NOT_FOUND)}) {
            // Applies to every older table at once, so for endpoints both TCP and UDP answer empty
            // in the same reading.
            fake.olderAnswer = empty;
            rows.clear();
            EXPECT_EQ(0u, c.read(rows)) << empty;
            EXPECT_TRUE(rows.empty()) << empty;
        }
        fake.olderAnswer = ERROR_ACCESS_DENIED;
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), c.read(rows));
    }
}

// The newer tables answer ERROR_NOT_FOUND for an empty family: an empty
// snapshot through the interface, for one family or both.
TEST_F(Tables, NewerTablesAnsweringNotFoundGiveEmptySnapshots) {
    // A row is present but the error answer comes before it, so the empty snapshot must follow
    // from the code and not from a lack of rows.
    fake.routes[AF_INET] = {Route6()};
    fake.table2Results[AF_INET] = ERROR_NOT_FOUND;
    fake.table2Results[AF_INET6] = ERROR_NOT_FOUND;
    for (const DWORD family : {KESTRUNE_FAMILY_ANY, KESTRUNE_FAMILY_IPV4, KESTRUNE_FAMILY_IPV6}) {
        SCOPED_TRACE(family);
        HKESTRUNE_ROUTES routes = nullptr;
        ASSERT_EQ(0u, KestruneGetRoutes(family, &routes));
        // A starting value other than 0, so the check below proves that the count was written.
        DWORD count = 99;
        EXPECT_EQ(0u, KestruneGetRouteCount(routes, &count));
        EXPECT_EQ(0u, count);
        KestruneReleaseRoutes(routes);
        HKESTRUNE_NEIGHBOURS neighbours = nullptr;
        ASSERT_EQ(0u, KestruneGetNeighbours(family, &neighbours));
        count = 99;
        EXPECT_EQ(0u, KestruneGetNeighbourCount(neighbours, &count));
        EXPECT_EQ(0u, count);
        KestruneReleaseNeighbours(neighbours);
    }
}

TEST_F(Tables, StatisticsOfEachFamilyFromItsOwnCounters) {
    HKESTRUNE_STATISTICS statistics = nullptr;
    ASSERT_EQ(0u, KestruneGetStatistics(&statistics));
    KESTRUNE_PROTOCOL_STATISTICS v4{}, v6{};
    // Both structures must state their size, as each is filled by a call of its own.
    v4.cbSize = v6.cbSize = sizeof v4;
    ASSERT_EQ(0u, KestruneGetProtocolStatistics(statistics, KESTRUNE_FAMILY_IPV4, &v4));
    ASSERT_EQ(0u, KestruneGetProtocolStatistics(statistics, KESTRUNE_FAMILY_IPV6, &v6));
    // A record describes a single family, so the value that means both is refused here although
    // the other snapshots accept it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneGetProtocolStatistics(statistics, KESTRUNE_FAMILY_ANY, &v4));
    KestruneReleaseStatistics(statistics);
    // The pointer tells which family the record belongs to and so which base to expect; the same
    // offsets are then checked for both.
    for (const KESTRUNE_PROTOCOL_STATISTICS* s : {&v4, &v6}) {
        const DWORD base = FamilyBase(s == &v4 ? AF_INET : AF_INET6);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_STATISTICS_EX), s->dwIpSource);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_STATISTICS_EX), s->dwIcmpSource);
        // Each member from its own place of the platform's block.
        EXPECT_EQ(base + 0, s->dwIpForwarding);
        EXPECT_EQ(base + 2, s->ullIpInReceives);
        EXPECT_EQ(base + 19, s->ullIpFragmentsCreated);
        EXPECT_EQ(base + 4, s->ullTcpActiveOpens);
        EXPECT_EQ(base + 14, s->ullTcpConnections);
        EXPECT_EQ(base + 0, s->ullUdpInDatagrams);
        EXPECT_EQ(base + 4, s->ullUdpListeners);
        EXPECT_EQ(base + 0, s->ullIcmpInMessages);
        // The outgoing ICMP half starts after the incoming one, which is the message count, the
        // error count and 256 counters by type: 2 + 256 = 258.
        EXPECT_EQ(base + 258, s->ullIcmpOutMessages);
    }
    // ICMP and ICMPv6 number echo request, echo reply and unreachable differently.
    EXPECT_EQ(1000u + 2 + 8, v4.ullIcmpInEchoRequests);
    EXPECT_EQ(1000u + 2 + 0, v4.ullIcmpInEchoReplies);
    EXPECT_EQ(1000u + 2 + 3, v4.ullIcmpInDestinationUnreachables);
    EXPECT_EQ(1000u + 258 + 2 + 8, v4.ullIcmpOutEchoRequests);
    EXPECT_EQ(600000u + 2 + 128, v6.ullIcmpInEchoRequests);
    EXPECT_EQ(600000u + 2 + 129, v6.ullIcmpInEchoReplies);
    EXPECT_EQ(600000u + 258 + 2 + 1, v6.ullIcmpOutDestinationUnreachables);
}

TEST_F(Tables, StatisticsFallBackToTheIpv4CountersAndFailOnlyWithoutThem) {
    NewerCalls older = Installed();
    older.getIpStatisticsEx = nullptr;
    older.getTcpStatisticsEx = nullptr;
    older.getUdpStatisticsEx = nullptr;
    older.getIcmpStatisticsEx = nullptr;
    // Left uninitialised on purpose for the checks: the reader has to write both records in full,
    // including the zeros and the family of the one it has no counters for.
    KESTRUNE_PROTOCOL_STATISTICS families[2];
    ASSERT_EQ(0u, kestrune::tables::ReadStatistics(older, families));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_STATISTICS), families[0].dwIpSource);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_STATISTICS), families[0].dwIcmpSource);
    EXPECT_EQ(7002u, families[0].ullIpInReceives);
    // The older ICMP block: in echo requests at 7, replies at 8, unreachables at 2.
    EXPECT_EQ(7007u, families[0].ullIcmpInEchoRequests);
    EXPECT_EQ(7008u, families[0].ullIcmpInEchoReplies);
    EXPECT_EQ(7002u, families[0].ullIcmpInDestinationUnreachables);
    // Each half of the older block has 13 members, so the outgoing half starts at 7013; the echo
    // requests are 7 further on, at 7020.
    EXPECT_EQ(7013u + 7, families[0].ullIcmpOutEchoRequests);
    for (DWORD source :
         {families[1].dwIpSource, families[1].dwTcpSource, families[1].dwUdpSource, families[1].dwIcmpSource})
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_NONE), source);
    // The older calls report IPv4 alone. Their numbers must not appear under IPv6, where the
    // source says none and the counters are 0.
    EXPECT_EQ(0u, families[1].ullIpInReceives);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_FAMILY_IPV6), families[1].dwFamily);

    // IPv6 switched off: its counters are not available, the snapshot stands.
    fake.statisticsResults[AF_INET6] = ERROR_NOT_SUPPORTED;
    // Uses the full set of calls again. The array still holds the previous results, so the changed
    // source of families[0] shows that it was written anew.
    ASSERT_EQ(0u, kestrune::tables::ReadStatistics(Installed(), families));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_NONE), families[1].dwIpSource);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SOURCE_STATISTICS_EX), families[0].dwIpSource);
    // Without the IPv4 IP counters there is no snapshot: the platform's code.
    fake.statisticsResults[AF_INET] = ERROR_ACCESS_DENIED;
    // IPv6 is still refused, and the older IPv4 calls are still installed and would answer. The
    // expected failure therefore shows that they replace a newer call that is absent, not one that
    // returns an error.
    HKESTRUNE_STATISTICS statistics = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneGetStatistics(&statistics));
    EXPECT_EQ(nullptr, statistics);
}

TEST_F(Tables, HandlesAndStructuresFollowTheInterfaceRules) {
    fake.routes[AF_INET] = {Route6()};
    // Compared with the count at the end, so handles that were already live before this test do
    // not matter.
    const std::size_t liveBefore = kestrune::handles::LiveCount();
    HKESTRUNE_ROUTES routes = nullptr;
    // Unknown families and null outputs.
    for (DWORD family : {1u, 3u, 10u, 0xFFFFFFFFu})
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRoutes(family, &routes)) << family;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRoutes(KESTRUNE_FAMILY_ANY, nullptr));
    // Both arguments are wrong here: 7 is no known family and the output is null.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetEndpoints(7, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetStatistics(nullptr));
    ASSERT_EQ(0u, KestruneGetRoutes(KESTRUNE_FAMILY_IPV4, &routes));

    DWORD count = 0;
    KESTRUNE_ROUTE route{};
    route.cbSize = sizeof route;
    KESTRUNE_NEIGHBOUR neighbour{};
    neighbour.cbSize = sizeof neighbour;
    // Null handles and outputs, a handle of another kind.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRouteCount(nullptr, &count));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRouteCount(routes, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRoute(routes, 0, nullptr));
    // The same handle value presented as another kind. A null handle is a bad parameter, while a
    // value that is not a live handle of the expected kind gives ERROR_INVALID_HANDLE.
    const auto asNeighbours = reinterpret_cast<HKESTRUNE_NEIGHBOURS>(routes);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetNeighbourCount(asNeighbours, &count));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetNeighbour(asNeighbours, 0, &neighbour));
    KESTRUNE_PROTOCOL_STATISTICS statistics{};
    statistics.cbSize = sizeof statistics;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
              KestruneGetProtocolStatistics(reinterpret_cast<HKESTRUNE_STATISTICS>(routes), KESTRUNE_FAMILY_IPV4,
                                            &statistics));
    KestruneReleaseNeighbours(asNeighbours);  // another kind: ignored
    // Shows that the release under the wrong kind left the route snapshot alive and usable.
    EXPECT_EQ(0u, KestruneGetRouteCount(routes, &count));

    // A structure below its first size is refused; one of the first size gets
    // no byte past it.
    route.cbSize = KESTRUNE_ROUTE_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRoute(routes, 0, &route));
    // The guard lies right behind the route, so a write past the structure lands in bytes that are
    // checked and not in other data of the test.
    struct {
        KESTRUNE_ROUTE route;
        BYTE guard[16];
    } shorter;
    // A pattern other than zero, since a stray write of zeros would not show in cleared memory.
    // cbSize is set afterwards because this overwrites it.
    std::memset(&shorter, 0xA5, sizeof shorter);
    // Ends in the middle of the structure, before the metric. Like the size one byte short above,
    // it is below the first size and is refused, not filled in part.
    const std::size_t smallSize = offsetof(KESTRUNE_ROUTE, dwMetric);
    shorter.route.cbSize = static_cast<DWORD>(smallSize);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetRoute(routes, 0, &shorter.route));
    shorter.route.cbSize = static_cast<DWORD>(KESTRUNE_ROUTE_V1_SIZE);
    ASSERT_EQ(0u, KestruneGetRoute(routes, 0, &shorter.route));
    // The caller's size stays as it was given; raising it to the full size would let a later call
    // write past the end.
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_ROUTE_V1_SIZE), shorter.route.cbSize);
    // The checked range runs from the end of the first size to the end of the guard, so it also
    // covers any fields of the route that lie beyond the first size.
    const BYTE* tail = reinterpret_cast<const BYTE*>(&shorter) + KESTRUNE_ROUTE_V1_SIZE;
    for (std::size_t i = 0; i < sizeof shorter - KESTRUNE_ROUTE_V1_SIZE; ++i)
        ASSERT_EQ(0xA5, tail[i]) << "byte " << i << " past cbSize written";

    KestruneReleaseRoutes(routes);
    // A released handle is recognised as no longer live and gives the same code as one of another
    // kind.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetRouteCount(routes, &count));
    KestruneReleaseRoutes(routes);  // twice: ignored
    KestruneReleaseRoutes(nullptr);

    // Many cycles leave the table of live handles as it was.
    for (int i = 0; i < 100; ++i) {
        // Two kinds are open at once and released in the order they were opened; 100 rounds make
        // 200 handles, so even one lost per round would be plain in the final count.
        HKESTRUNE_STATISTICS s = nullptr;
        ASSERT_EQ(0u, KestruneGetStatistics(&s));
        HKESTRUNE_ROUTES r = nullptr;
        ASSERT_EQ(0u, KestruneGetRoutes(KESTRUNE_FAMILY_ANY, &r));
        KestruneReleaseStatistics(s);
        KestruneReleaseRoutes(r);
    }
    EXPECT_EQ(liveBefore, kestrune::handles::LiveCount());
}
