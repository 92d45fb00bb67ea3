// The system's routing table, neighbour cache, TCP and UDP endpoints and
// protocol counters, read into the C interface's records. Each reader
// prefers the platform's call of Windows Vista and later (looked up at run
// time, both families) and falls back to the older IPv4 call where that one
// is missing; every record names the call it came from. The snapshots of
// the C interface, the diagnosis and the benchmarks share these readers.
#ifndef KESTRUNE_NETWORK_TABLES_H
#define KESTRUNE_NETWORK_TABLES_H

#include <winsock2.h>
#include <ws2ipdef.h>  // before iphlpapi.h: the tables of Windows Vista and later
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/no_destructor.h"
#include "../frame/system_calls.h"
#include "KestruneApi.h"

namespace kestrune::tables {

// True for KESTRUNE_FAMILY_ANY, _IPV4 and _IPV6.
bool KnownFamily(DWORD family);

// The length of the run of leading one bits of an IPv4 mask in network
// byte order (255.255.255.0 gives 24); a mask that is not one run counts
// its leading ones only.
BYTE PrefixLengthOfMask(DWORD networkOrderMask);

// An address entry of the interface from an IPv4 address in network byte
// order, or from a SOCKADDR_INET (a zeroed entry of family 0 for another
// family).
KESTRUNE_ADDRESS AddressOfIpv4(DWORD networkOrderAddress, BYTE prefixLength);
void FillIpv4(DWORD networkOrderAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry);
KESTRUNE_ADDRESS AddressOfIpv6(const UCHAR (&bytes)[16], DWORD scopeId, BYTE prefixLength);
KESTRUNE_ADDRESS AddressOfSocket(const SOCKADDR_INET& address, BYTE prefixLength);

// The records of one platform row each, written in place into a zeroed
// record (the snapshots write them straight into their reserved rows).
void FillRoute(const MIB_IPFORWARD_ROW2& row, KESTRUNE_ROUTE& route);
void FillRoute(const MIB_IPFORWARDROW& row, KESTRUNE_ROUTE& route);
void FillNeighbour(const MIB_IPNET_ROW2& row, KESTRUNE_NEIGHBOUR& neighbour);
void FillNeighbour(const MIB_IPNETROW& row, KESTRUNE_NEIGHBOUR& neighbour);
void FillEndpoint(const MIB_TCPROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint);
void FillEndpoint(const MIB_TCP6ROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint);
void FillEndpoint(const MIB_UDPROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint);
void FillEndpoint(const MIB_UDP6ROW_OWNER_PID& row, KESTRUNE_ENDPOINT& endpoint);
void FillEndpoint(const MIB_TCPROW& row, KESTRUNE_ENDPOINT& endpoint);
void FillEndpoint(const MIB_UDPROW& row, KESTRUNE_ENDPOINT& endpoint);

// The same records by value.
template <class Row>
KESTRUNE_ROUTE RouteOf(const Row& row) {
    KESTRUNE_ROUTE route{};
    FillRoute(row, route);
    return route;
}
template <class Row>
KESTRUNE_NEIGHBOUR NeighbourOf(const Row& row) {
    KESTRUNE_NEIGHBOUR neighbour{};
    FillNeighbour(row, neighbour);
    return neighbour;
}
template <class Row>
KESTRUNE_ENDPOINT EndpointOf(const Row& row) {
    KESTRUNE_ENDPOINT endpoint{};
    FillEndpoint(row, endpoint);
    return endpoint;
}

// The calls of Windows Vista and later that the readers prefer, as looked
// up at run time: null where the system lacks one, and the reader falls
// back to the older IPv4 call.
struct NewerCalls {
    decltype(sys::SystemCalls::GetIpForwardTable2) getIpForwardTable2;
    decltype(sys::SystemCalls::GetIpNetTable2) getIpNetTable2;
    decltype(sys::SystemCalls::GetExtendedTcpTable) getExtendedTcpTable;
    decltype(sys::SystemCalls::GetExtendedUdpTable) getExtendedUdpTable;
    decltype(sys::SystemCalls::GetIpStatisticsEx) getIpStatisticsEx;
    decltype(sys::SystemCalls::GetTcpStatisticsEx) getTcpStatisticsEx;
    decltype(sys::SystemCalls::GetUdpStatisticsEx) getUdpStatisticsEx;
    decltype(sys::SystemCalls::GetIcmpStatisticsEx) getIcmpStatisticsEx;
};
NewerCalls NewerCallsOfSystem();

// Only the calls that one reader uses, the others null: each look-up
// searches the module list and the export names, and a snapshot pays for
// the look-ups it makes.
NewerCalls RouteCallsOfSystem();
NewerCalls NeighbourCallsOfSystem();
NewerCalls EndpointCallsOfSystem();

// The readers. `family` is one that KnownFamily accepts. ERROR_SUCCESS
// with the rows (none is an empty list); ERROR_CALL_NOT_IMPLEMENTED for
// IPv6 alone where the system has only the IPv4 call; else the platform's
// code. A request for both families where the system has only the IPv4
// call, or cannot list one family at all (Wine's IPv6 neighbours answer
// ERROR_INVALID_FUNCTION), gives the rows of the other.
DWORD ReadRoutes(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_ROUTE>& rows);
DWORD ReadNeighbours(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_NEIGHBOUR>& rows);
DWORD ReadEndpoints(const NewerCalls& calls, DWORD family, std::vector<KESTRUNE_ENDPOINT>& rows);

// The counters of IPv4 (index 0) and IPv6 (index 1). Fails only when not
// even the IPv4 IP counters can be read (the platform's code).
DWORD ReadStatistics(const NewerCalls& calls, KESTRUNE_PROTOCOL_STATISTICS (&families)[2]);

// The storage of the rows of the last snapshot of a kind released, kept
// for the next one as a careful caller keeps its buffer: a snapshot of
// thousands of rows writes hundreds of kilobytes, and fresh memory costs
// as much again as writing it (the heap gives large freed blocks back to
// the system, and every page is faulted in anew). One block a kind, of at
// most kKeptRowBytes; taken and given back under a lock, so a snapshot
// taken meanwhile simply allocates its own.
constexpr std::size_t kKeptRowBytes = 4 * 1024 * 1024;

template <class Row>
class KeptRows {
public:
    // Empty rows, with the kept room if there is any.
    static std::vector<Row> Take() {
        std::vector<Row> rows;
        Slot& slot = TheSlot();
        Held held(slot.lock);
        rows.swap(slot.rows);
        return rows;
    }
    // Keeps the room of `rows` (emptied) if it is larger than the kept one
    // and within the bound.
    static void Give(std::vector<Row>& rows) noexcept {
        if (rows.capacity() * sizeof(Row) > kKeptRowBytes) return;
        rows.clear();
        Slot& slot = TheSlot();
        Held held(slot.lock);
        if (rows.capacity() > slot.rows.capacity()) rows.swap(slot.rows);
    }

private:
    struct Slot {
        Lock lock;
        std::vector<Row> rows;
    };
    // Built at first use and never destroyed, as the table of live handles.
    static Slot& TheSlot() {
        static NoDestructor<Slot> slot;
        return *slot;
    }
};

// A snapshot of the C interface: the rows, owned by the table of live
// handles under `kind`, and the accessors every row snapshot shares.
template <class Row>
struct RowSnapshot {
    std::vector<Row> rows = KeptRows<Row>::Take();
    RowSnapshot() = default;
    RowSnapshot(const RowSnapshot&) = delete;
    RowSnapshot& operator=(const RowSnapshot&) = delete;
    ~RowSnapshot() { KeptRows<Row>::Give(rows); }
};

// `calls()` looks up what `read(calls, family, rows)` uses.
template <class Row, class Handle, class Calls, class Reader>
DWORD TakeRowSnapshot(handles::Kind kind, DWORD family, Handle* handleOut, Calls calls, Reader read) {
    if (handleOut == nullptr || !KnownFamily(family)) return ERROR_INVALID_PARAMETER;
    return capi::Guarded([&]() -> DWORD {
        auto snapshot = std::make_unique<RowSnapshot<Row>>();
        if (const DWORD result = read(calls(), family, snapshot->rows); result != ERROR_SUCCESS)
            return result;
        *handleOut = handles::Register<Handle>(kind, std::move(snapshot));
        return ERROR_SUCCESS;
    });
}

template <class Row, class Handle>
DWORD RowCount(Handle handle, handles::Kind kind, DWORD* count) {
    DWORD result;
    const auto snapshot = handles::Lookup<RowSnapshot<Row>>(handle, kind, result);
    if (!snapshot) return result;
    if (count == nullptr) return ERROR_INVALID_PARAMETER;
    *count = static_cast<DWORD>(snapshot->rows.size());
    return ERROR_SUCCESS;
}

template <class Row, class Handle>
DWORD RowAt(Handle handle, handles::Kind kind, DWORD index, Row* out, std::size_t firstSize) {
    DWORD result;
    const auto snapshot = handles::Lookup<RowSnapshot<Row>>(handle, kind, result);
    if (!snapshot) return result;
    if (out == nullptr || out->cbSize < firstSize) return ERROR_INVALID_PARAMETER;
    if (index >= snapshot->rows.size()) return ERROR_NOT_FOUND;
    return capi::CopyToCaller(snapshot->rows[index], out, firstSize);
}

}  // namespace kestrune::tables

#endif  // KESTRUNE_NETWORK_TABLES_H
