// The parts of the adapter snapshot that the traffic snapshot, the tests and
// the benchmarks share.
#ifndef KESTRUNE_ADAPTER_SNAPSHOT_H
#define KESTRUNE_ADAPTER_SNAPSHOT_H

#include <winsock2.h>
#include <ws2ipdef.h>  // before iphlpapi.h: the 64-bit interface table
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "KestruneApi.h"
#include "address_text.h"
#include "list_fetch.h"

namespace kestrune {

// First member of every snapshot: a handle of another kind (or a released
// one, whose tag is cleared) is told apart from a snapshot of this kind.
constexpr std::uint32_t kAdapterSnapshotTag = 0x4B415053;  // "KAPS"
constexpr std::uint32_t kTrafficSnapshotTag = 0x4B545253;  // "KTRS"

// What the snapshot asks GetAdaptersAddresses for (with AF_UNSPEC): the
// gateways too; anycast and multicast addresses are not part of it.
constexpr ULONG kAdapterListFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;

// One adapter as the snapshot keeps it: the texts and lists it owns, and the
// fixed members of KESTRUNE_ADAPTER (its text pointers and counts are set
// when it is handed out).
struct AdapterRecord {
    std::wstring adapterName;
    std::wstring friendlyName;
    std::wstring description;
    std::wstring dnsSuffix;
    KESTRUNE_ADAPTER fixed{};
    std::vector<KESTRUNE_ADDRESS> unicast;
    std::vector<KESTRUNE_ADDRESS> gateways;
    std::vector<KESTRUNE_ADDRESS> dnsServers;
};

// An address entry of the interface: family, bytes, zone, scope level and
// text (cut to 63 characters, which no address text reaches).
void FillAddress(const IpAddress& address, BYTE prefixLength, KESTRUNE_ADDRESS& entry);

// GetAdaptersAddresses(AF_UNSPEC, flags) into a growing buffer with the
// bounded retry of FetchGrowingList; gives its result.
DWORD FetchAdapterAddresses(ULONG flags, FetchedList& fetched);

// Tables that the 64-bit interface calls allocate, released with FreeMibTable.
struct MibTableTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value table) {
        if (const auto freeMibTable = sys::FreeMibTableEntry()) freeMibTable(table);
    }
};
using UniqueMibTable = UniqueAny<MibTableTraits>;

}  // namespace kestrune

#endif  // KESTRUNE_ADAPTER_SNAPSHOT_H
