// Readers of the routing table, the neighbour cache, the endpoints and the
// protocol counters (see network_tables.h).
#include "network_tables.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "../frame/system_calls.h"
#include "../net/address_entry.h"
#include "../net/mib_table.h"
#include "../net/address_text.h"
#include "../net/list_fetch.h"

namespace kestrune::tables {

namespace {

// What a request for `family` asks each per-family call for, in order.
struct Families {
    // Room for both families. For a single one the second slot repeats the first, and `count`
    // keeps it out of the loop.
    ADDRESS_FAMILY list[2];
    std::size_t count;
    // begin and end let the readers walk the families with a range-based for.
    const ADDRESS_FAMILY* begin() const { return list; }
    const ADDRESS_FAMILY* end() const { return list + count; }
};

// Any value other than the two single families yields both, IPv4 first, so an unknown number is
// not turned away here.
Families FamiliesOf(DWORD family) {
    if (family == KESTRUNE_FAMILY_IPV4) return {{AF_INET, AF_INET}, 1};
    if (family == KESTRUNE_FAMILY_IPV6) return {{AF_INET6, AF_INET6}, 1};
    return {{AF_INET, AF_INET6}, 2};
}

// Swaps the two low bytes and ignores the upper half of the DWORD: port 80 arrives as 0x5000 and
// leaves as 0x0050.
std::uint16_t PortOf(DWORD networkOrderPort) {
    return static_cast<std::uint16_t>(((networkOrderPort & 0xFFu) << 8) | ((networkOrderPort >> 8) & 0xFFu));
}

// The older tables answer the size query with ERROR_INSUFFICIENT_BUFFER;
// the list fetch knows ERROR_BUFFER_OVERFLOW. `call(void*, ULONG*)`.
// `hint` is the call site's size hint.
template <class Call>
FetchedList FetchTable(Call call, SizeHint& hint) {
    return FetchGrowingList(
        [&call](unsigned char* buffer, unsigned long* size) -> std::uint32_t {
            ULONG platformSize = static_cast<ULONG>(*size);
            const DWORD result = call(buffer, &platformSize);
            *size = platformSize;
            return result == ERROR_INSUFFICIENT_BUFFER ? kListBufferOverflow : result;
        },
        16 * 1024, &hint);
}

// An empty table is no failure: the platform answers it with one of these.
bool IsEmptyTable(DWORD result) { return result == ERROR_NO_DATA || result == ERROR_NOT_FOUND; }

// A family the system cannot list at all (Wine answers 1 for the IPv6
// neighbours). Asked for both families, such a family is left out.
bool IsUnlistedFamily(DWORD result) {
    return result == ERROR_INVALID_FUNCTION || result == ERROR_NOT_SUPPORTED || result == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether a per-family answer `result` ends the reading of a request for
// `family`; empty tables and, for both families, unlisted ones do not.
bool EndsReading(DWORD result, DWORD family) {
    // An unsupported IPv6 table does not stop a request for both families, which still gets its
    // IPv4 rows. The same code in answer to a request for IPv6 alone is handed back to the caller
    // as the failure.
    if (result == NO_ERROR || IsEmptyTable(result)) return false;
    return !(family == KESTRUNE_FAMILY_ANY && IsUnlistedFamily(result));
}

// Appends the record that `fill(row, record)` writes into a zeroed record
// in place for each of `count` platform rows (no record is built aside and
// copied), the room for them reserved first.
template <class Row, class Record, class Fill>
void AppendRecords(const Row* platformRows, std::size_t count, std::vector<Record>& rows, Fill fill) {
    // Counts the rows already there, since several tables may be appended to one vector. The fill
    // functions lean on emplace_back() giving a zeroed record: a member they do not write reads as
    // 0.
    rows.reserve(rows.size() + count);
    for (std::size_t i = 0; i < count; ++i) fill(platformRows[i], rows.emplace_back());
}

// Appends the records of every row of a table that holds a DWORD count and
// then its rows (the layout of every table here).
template <class Table, class RowList>
void AppendRows(const Table* table, RowList& rows) {
    // A fetch that left no block adds no rows.
    if (table == nullptr) return;
    AppendRecords(table->table, table->dwNumEntries, rows,
                  [](const auto& row, KESTRUNE_ENDPOINT& endpoint) { FillEndpoint(row, endpoint); });
}

// One of the tables of Windows Vista and later, read per family through
// `get(family, void**)` and freed with FreeMibTable; `fill` writes the
// record of a row for `rows`. Every family's table is read before any
// record is made, so that the records are reserved once, at their number.
template <class Table, class Get, class Record, class Fill>
DWORD ReadTable2(Get get, DWORD family, std::vector<Record>& rows, Fill fill) {
    // The owners live until the function returns, because the rows are read from the tables only
    // after the loop over the families has ended.
    UniqueMibTable owners[2];
    const Table* tables[2] = {};
    std::size_t count = 0, read = 0;
    for (const ADDRESS_FAMILY platformFamily : FamiliesOf(family)) {
        void* table = nullptr;
        const DWORD result = get(platformFamily, &table);
        // Takes the table over straight after the call, so that each way out of this pass, return
        // or continue, releases it unless it was moved into `owners`.
        UniqueMibTable owner(table);
        // Nothing has been appended at this point, so a failure in the second family leaves `rows`
        // as the caller passed it.
        if (EndsReading(result, family)) return result;
        // What gets here with an error code is an empty or left-out family; it adds neither a
        // table nor a count.
        if (result != NO_ERROR || table == nullptr) continue;
        tables[read] = static_cast<const Table*>(table);
        owners[read++] = std::move(owner);
        // `read` has already moved on by one in the line above, hence the index one lower.
        count += tables[read - 1]->NumEntries;
    }
    rows.reserve(rows.size() + count);
    for (std::size_t i = 0; i < read; ++i) AppendRecords(tables[i]->Table, tables[i]->NumEntries, rows, fill);
    // Also the answer when no family had a table: an empty list is a success.
    return ERROR_SUCCESS;
}

// One older IPv4 table through `call(void*, ULONG*)`, read as ReadTable2.
template <class Table, class Call, class Record, class Fill>
DWORD ReadIpv4Table(HintSite site, Call call, std::vector<Record>& rows, Fill fill) {
    const FetchedList fetched = FetchTable(call, HintOf(site));
    // Has to come before the general test below, which would report an empty table's code as a
    // failure.
    if (IsEmptyTable(fetched.result)) return ERROR_SUCCESS;
    if (fetched.result != NO_ERROR) return fetched.result;
    // The rows are read in place from the block that `fetched` owns, so `fetched` must outlive the
    // copying.
    const auto* table = reinterpret_cast<const Table*>(fetched.block.get());
    AppendRecords(table->table, table->dwNumEntries, rows, fill);
    return ERROR_SUCCESS;
}

}  // namespace

// The entries are given by position, so their order has to follow the members of NewerCalls. A
// null entry makes the readers below use the older IPv4 call instead.
NewerCalls NewerCallsOfSystem() {
    return {sys::GetIpForwardTable2Entry(),  sys::GetIpNetTable2Entry(),     sys::GetExtendedTcpTableEntry(),
            sys::GetExtendedUdpTableEntry(), sys::GetIpStatisticsExEntry(),  sys::GetTcpStatisticsExEntry(),
            sys::GetUdpStatisticsExEntry(),  sys::GetIcmpStatisticsExEntry()};
}

// Looks up the one entry that ReadRoutes uses and leaves the others null. Handed to another
// reader, this set would send it to the older tables even where the newer calls exist.
NewerCalls RouteCallsOfSystem() {
    NewerCalls calls{};
    calls.getIpForwardTable2 = sys::GetIpForwardTable2Entry();
    return calls;
}

NewerCalls NeighbourCallsOfSystem() {
    NewerCalls calls{};
    calls.getIpNetTable2 = sys::GetIpNetTable2Entry();
    return calls;
}

// Both entries are needed together: ReadEndpoints uses neither unless it has the two of them.
NewerCalls EndpointCallsOfSystem() {
    NewerCalls calls{};
    calls.getExtendedTcpTable = sys::GetExtendedTcpTableEntry();
    calls.getExtendedUdpTable = sys::GetExtendedUdpTableEntry();
    return calls;
}

// The readers do not ask this themselves, and FamiliesOf takes an unknown value for both families,
// so a caller that wants such values refused has to check first.
bool KnownFamily(DWORD family) {
    return family == KESTRUNE_FAMILY_ANY || family == KESTRUNE_FAMILY_IPV4 || family == KESTRUNE_FAMILY_IPV6;
}

BYTE PrefixLengthOfMask(DWORD networkOrderMask) {
    unsigned char bytes[4];
    // Copying the bytes keeps them in network order in memory, so the walk does not depend on how
    // the machine orders a DWORD.
    std::memcpy(bytes, &networkOrderMask, sizeof bytes);
    BYTE length = 0;
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((byte & (1u << bit)) == 0) return length;
            ++length;
        }
    }
    return length;
}

void FillIpv4(DWORD networkOrderAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry) {
    IpAddress address;
    address.family = kFamilyIpv4;
    // The value is already in network order, so its bytes are copied as they lie, with no swap.
    std::memcpy(address.bytes, &networkOrderAddress, 4);
    FillAddress(address, prefixLength, entry);
}

KESTRUNE_ADDRESS AddressOfIpv4(DWORD networkOrderAddress, BYTE prefixLength) {
    KESTRUNE_ADDRESS entry;
    FillIpv4(networkOrderAddress, prefixLength, entry);
    return entry;
}

// The parameter is a reference to an array of exactly 16 bytes, so the compiler refuses a shorter
// buffer that the copy below would overrun.
KESTRUNE_ADDRESS AddressOfIpv6(const UCHAR (&bytes)[16], DWORD scopeId, BYTE prefixLength) {
    IpAddress address;
    address.family = kFamilyIpv6;
    std::memcpy(address.bytes, bytes, 16);
    address.scopeId = scopeId;
    KESTRUNE_ADDRESS entry;
    FillAddress(address, prefixLength, entry);
    return entry;
}

KESTRUNE_ADDRESS AddressOfSocket(const SOCKADDR_INET& socketAddress, BYTE prefixLength) {
    KESTRUNE_ADDRESS entry;
    FillSocketAddress(socketAddress, prefixLength, entry);
    return entry;
}

void FillRoute(const MIB_IPFORWARD_ROW2& row, KESTRUNE_ROUTE& route) {
    route.cbSize = sizeof route;
    route.dwSource = KESTRUNE_SOURCE_TABLE2;
    FillSocketAddress(row.DestinationPrefix.Prefix, row.DestinationPrefix.PrefixLength, route.destination);
    // A next hop is a single address rather than a network, so it carries no prefix length and 0
    // is passed.
    FillSocketAddress(row.NextHop, 0, route.nextHop);
    route.ullLuid = row.InterfaceLuid.Value;
    route.dwIfIndex = row.InterfaceIndex;
    // Windows holds this metric apart from the interface's own metric and adds the two when it
    // ranks routes.
    route.dwMetric = row.Metric;
    route.dwProtocol = static_cast<DWORD>(row.Protocol);
    route.dwOrigin = static_cast<DWORD>(row.Origin);
    route.dwAgeSeconds = row.Age;
    // The row holds a one-byte BOOLEAN; any nonzero value becomes exactly TRUE.
    route.bLoopback = row.Loopback ? TRUE : FALSE;
}

// The older row carries neither a LUID nor a loopback flag. Those members are not written here and
// keep the zeros of the record that AppendRecords made.
void FillRoute(const MIB_IPFORWARDROW& row, KESTRUNE_ROUTE& route) {
    route.cbSize = sizeof route;
    route.dwSource = KESTRUNE_SOURCE_IPV4_TABLE;
    FillIpv4(row.dwForwardDest, PrefixLengthOfMask(row.dwForwardMask), route.destination);
    FillIpv4(row.dwForwardNextHop, 0, route.nextHop);
    route.dwIfIndex = row.dwForwardIfIndex;
    route.dwMetric = row.dwForwardMetric1;
    route.dwProtocol = row.dwForwardProto;
    // Marked as unknown rather than left at 0, because 0 is a real value of the platform's route
    // origin, the manual one.
    route.dwOrigin = KESTRUNE_UNKNOWN;
    route.dwAgeSeconds = row.dwForwardAge;
}

void FillNeighbour(const MIB_IPNET_ROW2& row, KESTRUNE_NEIGHBOUR& neighbour) {
    neighbour.cbSize = sizeof neighbour;
    neighbour.dwSource = KESTRUNE_SOURCE_TABLE2;
    FillSocketAddress(row.Address, 0, neighbour.address);
    neighbour.ullLuid = row.InterfaceLuid.Value;
    neighbour.dwIfIndex = row.InterfaceIndex;
    neighbour.dwState = static_cast<DWORD>(row.State);
    neighbour.bRouter = row.IsRouter ? TRUE : FALSE;
    // The length is cut to the size of the record's array before the copy below uses it, so an
    // overlong row cannot write past the array. The stored length is the cut one, and a 6-byte
    // Ethernet address passes unchanged.
    neighbour.cbPhysicalAddress = row.PhysicalAddressLength < sizeof neighbour.abPhysicalAddress
                                      ? row.PhysicalAddressLength
                                      : static_cast<DWORD>(sizeof neighbour.abPhysicalAddress);
    std::memcpy(neighbour.abPhysicalAddress, row.PhysicalAddress, neighbour.cbPhysicalAddress);
}

void FillNeighbour(const MIB_IPNETROW& row, KESTRUNE_NEIGHBOUR& neighbour) {
    neighbour.cbSize = sizeof neighbour;
    neighbour.dwSource = KESTRUNE_SOURCE_IPV4_TABLE;
    FillIpv4(row.dwAddr, 0, neighbour.address);
    neighbour.dwIfIndex = row.dwIndex;
    // Older rows tell a type, not a state, so the nearest state is chosen: static entries become
    // permanent and dynamic ones reachable. Whatever else the row says, invalid entries included,
    // counts as unreachable.
    neighbour.dwState = row.dwType == MIB_IPNET_TYPE_STATIC    ? KESTRUNE_NEIGHBOUR_PERMANENT
                        : row.dwType == MIB_IPNET_TYPE_DYNAMIC ? KESTRUNE_NEIGHBOUR_REACHABLE
                                                               : KESTRUNE_NEIGHBOUR_UNREACHABLE;
    // Here the limit is the size of the row's own array, MAXLEN_PHYSADDR, so the copy does not
    // read past it. The record's array must be at least as long.
    neighbour.cbPhysicalAddress = row.dwPhysAddrLen < MAXLEN_PHYSADDR ? row.dwPhysAddrLen : MAXLEN_PHYSADDR;
    std::memcpy(neighbour.abPhysicalAddress, row.bPhysAddr, neighbour.cbPhysicalAddress);
}

namespace {

// The members every endpoint record has; the addresses are written by the caller.
void FillEndpointHead(DWORD source, DWORD protocol, DWORD state, DWORD localPort, DWORD remotePort, DWORD pid,
                      KESTRUNE_ENDPOINT& endpoint) {
    // Writes into the caller's record and leaves both addresses alone, so each FillEndpoint must
    // add them. The ports are passed in raw network order and converted here; the 0 given for a
    // missing remote port stays 0.
    endpoint.cbSize = sizeof endpoint;
    endpoint.dwSource = source;
    endpoint.dwProtocol = protocol;
    endpoint.dwState = state;
    endpoint.wLocalPort = PortOf(localPort);
    endpoint.wRemotePort = PortOf(remotePort);
    endpoint.dwOwningPid = pid;
}

void FillIpv6(const UCHAR (&bytes)[16], DWORD scopeId, KESTRUNE_ADDRESS& entry) {
    IpAddress address;
    address.family = kFamilyIpv6;
    std::memcpy(address.bytes, bytes, 16);
    // The scope tells apart equal link-local addresses on different interfaces, so it has to
    // travel with the bytes.
    address.scopeId = scopeId;
    FillAddress(address, 0, entry);
}

// Stands in for the remote address of an IPv6 UDP endpoint, which has none, so that the record
// still gets an address of the right family.
const UCHAR kZero6[16] = {};

}  // namespace

// The overloads of FillEndpoint are chosen by the row's type, which lets the generic lambdas in
// AppendRows and ReadEndpoints serve each table without naming it.
void FillEndpoint(const MIB_TCPROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_EXTENDED, KESTRUNE_PROTOCOL_TCP, row.dwState, row.dwLocalPort, row.dwRemotePort,
                     row.dwOwningPid, endpoint);
    FillIpv4(row.dwLocalAddr, 0, endpoint.localAddress);
    FillIpv4(row.dwRemoteAddr, 0, endpoint.remoteAddress);
}

void FillEndpoint(const MIB_TCP6ROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_EXTENDED, KESTRUNE_PROTOCOL_TCP, row.dwState, row.dwLocalPort, row.dwRemotePort,
                     row.dwOwningPid, endpoint);
    FillIpv6(row.ucLocalAddr, row.dwLocalScopeId, endpoint.localAddress);
    FillIpv6(row.ucRemoteAddr, row.dwRemoteScopeId, endpoint.remoteAddress);
}

// UDP has no connection, so the state and the remote port are 0 and the remote address is 0.0.0.0.
void FillEndpoint(const MIB_UDPROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_EXTENDED, KESTRUNE_PROTOCOL_UDP, 0, row.dwLocalPort, 0, row.dwOwningPid,
                     endpoint);
    FillIpv4(row.dwLocalAddr, 0, endpoint.localAddress);
    FillIpv4(0, 0, endpoint.remoteAddress);
}

void FillEndpoint(const MIB_UDP6ROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_EXTENDED, KESTRUNE_PROTOCOL_UDP, 0, row.dwLocalPort, 0, row.dwOwningPid,
                     endpoint);
    FillIpv6(row.ucLocalAddr, row.dwLocalScopeId, endpoint.localAddress);
    FillIpv6(kZero6, 0, endpoint.remoteAddress);
}

// The basic tables name no owner, so the process id is written as 0. Only `dwSource` tells this
// apart from an id that was read.
void FillEndpoint(const MIB_TCPROW& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_BASIC, KESTRUNE_PROTOCOL_TCP, row.dwState, row.dwLocalPort, row.dwRemotePort, 0,
                     endpoint);
    FillIpv4(row.dwLocalAddr, 0, endpoint.localAddress);
    FillIpv4(row.dwRemoteAddr, 0, endpoint.remoteAddress);
}

// Has neither an owner nor a remote end: process id, state, remote port and remote address are all
// zero.
void FillEndpoint(const MIB_UDPROW& row, KESTRUNE_ENDPOINT& endpoint) {
    FillEndpointHead(KESTRUNE_SOURCE_BASIC, KESTRUNE_PROTOCOL_UDP, 0, row.dwLocalPort, 0, 0, endpoint);
    FillIpv4(row.dwLocalAddr, 0, endpoint.localAddress);
    FillIpv4(0, 0, endpoint.remoteAddress);
}

DWORD ReadRoutes(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_ROUTE>& rows) {
    // A generic lambda, since the two readers below pass different row types; overload resolution
    // picks the matching FillRoute.
    const auto add = [](const auto& row, KESTRUNE_ROUTE& route) { FillRoute(row, route); };
    // Once the newer call exists its answer is final: a failure is returned, and the older table
    // is not tried after it.
    if (const auto get = calls.getIpForwardTable2) return ReadTable2<MIB_IPFORWARD_TABLE2>(get, family, rows, add);
    // The older table lists IPv4 only. A request for IPv6 alone is refused, while one for both
    // families goes on and gets the IPv4 routes.
    if (family == KESTRUNE_FAMILY_IPV6) return ERROR_CALL_NOT_IMPLEMENTED;
    return ReadIpv4Table<MIB_IPFORWARDTABLE>(
        HintSite::kRoutes4,
        [](void* buffer, ULONG* size) {
            // TRUE asks the platform for sorted rows.
            return sys::GetIpForwardTable(static_cast<MIB_IPFORWARDTABLE*>(buffer), size, TRUE);
        },
        rows, add);
}

DWORD ReadNeighbours(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_NEIGHBOUR>& rows) {
    const auto add = [](const auto& row, KESTRUNE_NEIGHBOUR& neighbour) { FillNeighbour(row, neighbour); };
    if (const auto get = calls.getIpNetTable2) return ReadTable2<MIB_IPNET_TABLE2>(get, family, rows, add);
    // As for the routes, without the newer call a request for both families is answered with the
    // IPv4 neighbours alone.
    if (family == KESTRUNE_FAMILY_IPV6) return ERROR_CALL_NOT_IMPLEMENTED;
    return ReadIpv4Table<MIB_IPNETTABLE>(
        HintSite::kNeighbours4,
        [](void* buffer, ULONG* size) { return sys::GetIpNetTable(static_cast<MIB_IPNETTABLE*>(buffer), size, TRUE); },
        rows, add);
}

namespace {

// One extended table of `family` and `tableClass` (TCP or UDP, `Table4`
// for IPv4 rows, `Table6` for IPv6 ones).
template <class Table4, class Table6, class Get, class Class>
DWORD ReadExtended(Get get, DWORD family, Class tableClass, const HintSite (&sites)[2],
                   std::vector<KESTRUNE_ENDPOINT>& rows) {
    // Each family's rows are appended before the next family is read, unlike in ReadTable2. If the
    // second one fails, `rows` already holds the records of the first.
    for (const ADDRESS_FAMILY platformFamily : FamiliesOf(family)) {
        // `sites` lists the IPv4 site first and the IPv6 one second, so that each family's table
        // has a size hint of its own.
        const FetchedList fetched = FetchTable(
            [&](void* buffer, ULONG* size) {
                DWORD platformSize = *size;
                // TRUE asks for sorted rows; the final 0 is a reserved argument.
                const DWORD result = get(buffer, &platformSize, TRUE, platformFamily, tableClass, 0);
                *size = platformSize;
                return result;
            },
            HintOf(sites[platformFamily == AF_INET ? 0 : 1]));
        if (EndsReading(fetched.result, family)) return fetched.result;
        if (fetched.result != NO_ERROR) continue;
        // The block is untyped, so the cast has to agree with both the family asked for and the
        // table class: the IPv4 and IPv6 rows differ in size.
        if (platformFamily == AF_INET)
            AppendRows(reinterpret_cast<const Table4*>(fetched.block.get()), rows);
        else
            AppendRows(reinterpret_cast<const Table6*>(fetched.block.get()), rows);
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadEndpoints(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_ENDPOINT>& rows) {
    const auto getTcp = calls.getExtendedTcpTable;
    const auto getUdp = calls.getExtendedUdpTable;
    // With either call absent both protocols come from the basic tables, so one result does not
    // mix rows that have process ids with rows that lack them.
    if (getTcp != nullptr && getUdp != nullptr) {
        // TCP comes first, and its failure ends the reading before UDP is asked. When UDP fails
        // instead, the TCP records stay in `rows` beside the error code.
        if (const DWORD result = ReadExtended<MIB_TCPTABLE_OWNER_PID, MIB_TCP6TABLE_OWNER_PID>(
                getTcp, family, TCP_TABLE_OWNER_PID_ALL, {HintSite::kTcpOwner4, HintSite::kTcpOwner6}, rows);
            result != ERROR_SUCCESS)
            return result;
        return ReadExtended<MIB_UDPTABLE_OWNER_PID, MIB_UDP6TABLE_OWNER_PID>(
            getUdp, family, UDP_TABLE_OWNER_PID, {HintSite::kUdpOwner4, HintSite::kUdpOwner6}, rows);
    }
    // The basic tables know IPv4 alone, so only a request for IPv6 by itself has to fail here.
    if (family == KESTRUNE_FAMILY_IPV6) return ERROR_CALL_NOT_IMPLEMENTED;
    const auto add = [](const auto& row, KESTRUNE_ENDPOINT& endpoint) { FillEndpoint(row, endpoint); };
    if (const DWORD result = ReadIpv4Table<MIB_TCPTABLE>(
            HintSite::kTcp4,
            [](void* buffer, ULONG* size) { return sys::GetTcpTable(static_cast<MIB_TCPTABLE*>(buffer), size, TRUE); },
            rows, add);
        result != ERROR_SUCCESS)
        return result;
    return ReadIpv4Table<MIB_UDPTABLE>(
        HintSite::kUdp4,
        [](void* buffer, ULONG* size) { return sys::GetUdpTable(static_cast<MIB_UDPTABLE*>(buffer), size, TRUE); },
        rows, add);
}

namespace {

// The platform counts in 32 bits. The copies in the `ull` members therefore still wrap to 0 after
// 4294967295, which matters to whoever subtracts two readings.
void FillIp(const MIB_IPSTATS& ip, KESTRUNE_PROTOCOL_STATISTICS& out) {
    out.dwIpForwarding = ip.dwForwarding;
    out.dwIpDefaultTtl = ip.dwDefaultTTL;
    out.ullIpInReceives = ip.dwInReceives;
    out.ullIpInHeaderErrors = ip.dwInHdrErrors;
    out.ullIpInAddressErrors = ip.dwInAddrErrors;
    out.ullIpForwardedDatagrams = ip.dwForwDatagrams;
    out.ullIpInUnknownProtocols = ip.dwInUnknownProtos;
    out.ullIpInDiscards = ip.dwInDiscards;
    out.ullIpInDelivers = ip.dwInDelivers;
    out.ullIpOutRequests = ip.dwOutRequests;
    out.ullIpOutDiscards = ip.dwOutDiscards;
    out.ullIpOutNoRoutes = ip.dwOutNoRoutes;
    out.ullIpReassemblyRequired = ip.dwReasmReqds;
    out.ullIpReassembled = ip.dwReasmOks;
    out.ullIpReassemblyFailures = ip.dwReasmFails;
    out.ullIpFragmented = ip.dwFragOks;
    out.ullIpFragmentFailures = ip.dwFragFails;
    out.ullIpFragmentsCreated = ip.dwFragCreates;
}

void FillTcp(const MIB_TCPSTATS& tcp, KESTRUNE_PROTOCOL_STATISTICS& out) {
    out.ullTcpActiveOpens = tcp.dwActiveOpens;
    out.ullTcpPassiveOpens = tcp.dwPassiveOpens;
    out.ullTcpAttemptFails = tcp.dwAttemptFails;
    out.ullTcpEstablishedResets = tcp.dwEstabResets;
    // A present number rather than a running total, so it may fall between two readings;
    // `dwNumConns` below is another.
    out.ullTcpCurrentEstablished = tcp.dwCurrEstab;
    out.ullTcpInSegments = tcp.dwInSegs;
    out.ullTcpOutSegments = tcp.dwOutSegs;
    out.ullTcpRetransmittedSegments = tcp.dwRetransSegs;
    out.ullTcpInErrors = tcp.dwInErrs;
    out.ullTcpOutResets = tcp.dwOutRsts;
    out.ullTcpConnections = tcp.dwNumConns;
}

void FillUdp(const MIB_UDPSTATS& udp, KESTRUNE_PROTOCOL_STATISTICS& out) {
    out.ullUdpInDatagrams = udp.dwInDatagrams;
    out.ullUdpNoPorts = udp.dwNoPorts;
    out.ullUdpInErrors = udp.dwInErrors;
    out.ullUdpOutDatagrams = udp.dwOutDatagrams;
    // Also a present number: the UDP endpoints listening now.
    out.ullUdpListeners = udp.dwNumAddrs;
}

// ICMP message types: echo request, echo reply and destination unreachable
// are numbered differently in ICMP and ICMPv6.
struct IcmpTypes {
    int echoRequest, echoReply, unreachable;
};
constexpr IcmpTypes kIcmp4Types = {8, 0, 3};
constexpr IcmpTypes kIcmp6Types = {128, 129, 1};

// The message types serve as indexes into the platform's count arrays, so `types` must belong to
// the family that `icmp` was read for. With the IPv4 numbers, an ICMPv6 reading would look for
// echo requests at 8 instead of 128.
void FillIcmp(const MIB_ICMP_EX& icmp, const IcmpTypes& types, KESTRUNE_PROTOCOL_STATISTICS& out) {
    out.ullIcmpInMessages = icmp.icmpInStats.dwMsgs;
    out.ullIcmpInErrors = icmp.icmpInStats.dwErrors;
    out.ullIcmpOutMessages = icmp.icmpOutStats.dwMsgs;
    out.ullIcmpOutErrors = icmp.icmpOutStats.dwErrors;
    out.ullIcmpInEchoRequests = icmp.icmpInStats.rgdwTypeCount[types.echoRequest];
    out.ullIcmpInEchoReplies = icmp.icmpInStats.rgdwTypeCount[types.echoReply];
    out.ullIcmpOutEchoRequests = icmp.icmpOutStats.rgdwTypeCount[types.echoRequest];
    out.ullIcmpOutEchoReplies = icmp.icmpOutStats.rgdwTypeCount[types.echoReply];
    out.ullIcmpInDestinationUnreachables = icmp.icmpInStats.rgdwTypeCount[types.unreachable];
    out.ullIcmpOutDestinationUnreachables = icmp.icmpOutStats.rgdwTypeCount[types.unreachable];
}

// The older IPv4 counters in the layout of the per-family ones: messages,
// errors and the counts of the message types the records keep.
MIB_ICMP_EX AsPerType(const MIB_ICMP& icmp) {
    MIB_ICMP_EX perType;
    // Types that the loop does not copy stay at 0, and FillIcmp reads none of them.
    std::memset(&perType, 0, sizeof perType);
    // Index 0 is the incoming side and 1 the outgoing one in both arrays, which lets one loop copy
    // the two.
    const MIBICMPSTATS* const from[2] = {&icmp.stats.icmpInStats, &icmp.stats.icmpOutStats};
    MIBICMPSTATS_EX* const to[2] = {&perType.icmpInStats, &perType.icmpOutStats};
    for (int way = 0; way < 2; ++way) {
        to[way]->dwMsgs = from[way]->dwMsgs;
        to[way]->dwErrors = from[way]->dwErrors;
        to[way]->rgdwTypeCount[kIcmp4Types.echoRequest] = from[way]->dwEchos;
        to[way]->rgdwTypeCount[kIcmp4Types.echoReply] = from[way]->dwEchoReps;
        to[way]->rgdwTypeCount[kIcmp4Types.unreachable] = from[way]->dwDestUnreachs;
    }
    return perType;
}

// One protocol's counters of one family: the family's call where the
// system has it, else (IPv4 only) the older call. Gives the source used;
// `failure` receives the code of a call that failed.
template <class Counters, class Newer, class Older, class Fill>
DWORD ReadCounters(Newer newer, ULONG family, Older older, Fill fill, DWORD& failure) {
    Counters counters;
    std::memset(&counters, 0, sizeof counters);
    // Returns without touching `failure`, so the value the caller put there beforehand stands as
    // the reason.
    if (newer == nullptr && family != AF_INET) return KESTRUNE_SOURCE_NONE;
    // Receives NO_ERROR as well, so a preset value is replaced as soon as a call is made.
    failure = newer != nullptr ? newer(&counters, family) : older(&counters);
    if (failure != NO_ERROR) return KESTRUNE_SOURCE_NONE;
    // Runs only after a success, so a failed call leaves this protocol's counters in the record as
    // they were.
    fill(counters);
    return newer != nullptr ? KESTRUNE_SOURCE_STATISTICS_EX : KESTRUNE_SOURCE_STATISTICS;
}

}  // namespace

DWORD ReadStatistics(const NewerCalls& calls, KESTRUNE_PROTOCOL_STATISTICS (&families)[2]) {
    const ULONG platformFamilies[2] = {AF_INET, AF_INET6};
    // Preset for the case in which ReadCounters has no call to make for a family and returns
    // without writing a code.
    DWORD ipFailure[2] = {ERROR_CALL_NOT_IMPLEMENTED, ERROR_CALL_NOT_IMPLEMENTED};
    // Takes the TCP and UDP codes, which are not passed on; a failure there shows only as
    // KESTRUNE_SOURCE_NONE in the record.
    DWORD ignored = NO_ERROR;
    for (int i = 0; i < 2; ++i) {
        KESTRUNE_PROTOCOL_STATISTICS& out = families[i];
        // Clears what the caller's array held, so counters that cannot be read come out as 0
        // rather than as old values.
        std::memset(&out, 0, sizeof out);
        out.cbSize = sizeof out;
        const ULONG family = platformFamilies[i];
        out.dwFamily = family == AF_INET ? KESTRUNE_FAMILY_IPV4 : KESTRUNE_FAMILY_IPV6;
        out.dwIpSource = ReadCounters<MIB_IPSTATS>(
            calls.getIpStatisticsEx, family, [](MIB_IPSTATS* s) { return sys::GetIpStatistics(s); },
            [&out](const MIB_IPSTATS& s) { FillIp(s, out); }, ipFailure[i]);
        out.dwTcpSource = ReadCounters<MIB_TCPSTATS>(
            calls.getTcpStatisticsEx, family, [](MIB_TCPSTATS* s) { return sys::GetTcpStatistics(s); },
            [&out](const MIB_TCPSTATS& s) { FillTcp(s, out); }, ignored);
        out.dwUdpSource = ReadCounters<MIB_UDPSTATS>(
            calls.getUdpStatisticsEx, family, [](MIB_UDPSTATS* s) { return sys::GetUdpStatistics(s); },
            [&out](const MIB_UDPSTATS& s) { FillUdp(s, out); }, ignored);
        // ICMP does not go through ReadCounters because its older call fills a different
        // structure, which AsPerType must first rearrange. If the newer call is there but fails,
        // the older one is not tried and `dwIcmpSource` stays 0.
        if (const auto getIcmpEx = calls.getIcmpStatisticsEx) {
            MIB_ICMP_EX icmp;
            std::memset(&icmp, 0, sizeof icmp);
            if (getIcmpEx(&icmp, family) == NO_ERROR) {
                FillIcmp(icmp, family == AF_INET ? kIcmp4Types : kIcmp6Types, out);
                out.dwIcmpSource = KESTRUNE_SOURCE_STATISTICS_EX;
            }
        } else if (family == AF_INET) {
            MIB_ICMP icmp;
            std::memset(&icmp, 0, sizeof icmp);
            if (sys::GetIcmpStatistics(&icmp) == NO_ERROR) {
                FillIcmp(AsPerType(icmp), kIcmp4Types, out);
                out.dwIcmpSource = KESTRUNE_SOURCE_STATISTICS;
            }
        }
    }
    // Only the IPv4 counters of IP itself decide the result. If IPv6, TCP, UDP or ICMP could not
    // be read, the function still succeeds, and a caller has to look at each source member to see
    // which counters were filled.
    if (families[0].dwIpSource == KESTRUNE_SOURCE_NONE) return ipFailure[0];
    return ERROR_SUCCESS;
}

}  // namespace kestrune::tables
