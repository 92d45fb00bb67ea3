// The parts of the adapter snapshot that the traffic snapshot, the tests and
// the benchmarks share.
#ifndef KESTRUNE_ADAPTER_SNAPSHOT_H
#define KESTRUNE_ADAPTER_SNAPSHOT_H

#include <winsock2.h>
#include <ws2ipdef.h>  // before iphlpapi.h: the 64-bit interface table
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "KestruneApi.h"
#include "../net/address_entry.h"
#include "../net/address_text.h"
#include "../net/list_fetch.h"
#include "../net/mib_table.h"
#include "../net/sorted_index.h"

namespace kestrune {

// What the snapshot asks GetAdaptersAddresses for (with AF_UNSPEC): the
// gateways too; anycast and multicast addresses are not part of it.
constexpr ULONG kAdapterListFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;

// A run of entries in one of the snapshot's blocks: where it starts and
// how many it holds.
struct Span {
    std::size_t first = 0;
    std::size_t count = 0;
};

// One adapter as the snapshot keeps it: the fixed members of
// KESTRUNE_ADAPTER (its text pointers and counts are set when it is handed
// out), and where its texts and addresses are in the snapshot's blocks.
// Every adapter's texts share one block, and its addresses another, each
// reserved once at its size: no allocation per adapter.
struct AdapterRecord {
    KESTRUNE_ADAPTER fixed{};
    std::size_t adapterName = 0;  // offsets of terminated texts in the text block
    std::size_t friendlyName = 0;
    std::size_t description = 0;
    std::size_t dnsSuffix = 0;
    Span unicast;  // in the address block
    Span gateways;
    Span dnsServers;
};

// True when the platform's structure, which tells its own size in Length,
// reaches as far as `member` (an older system gives a shorter one).
template <class Struct, class Member>
bool Reaches(const Struct& structure, const Member& member) {
    const std::size_t end =
        reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&structure) + sizeof(Member);
    return structure.Length >= end;
}

// GetAdaptersAddresses(AF_UNSPEC, flags) into a growing buffer with the
// bounded retry of FetchGrowingList, starting from the size the same kind
// of list needed last time; gives its result.
DWORD FetchAdapterAddresses(ULONG flags, FetchedList& fetched);

// Each interface's media connect state by LUID, from the 64-bit interface
// table: MediaStatesOf that of `table` (empty for null); MediaStates reads
// the table, and is empty when the system has none or cannot give it (the
// states are then unknown, KESTRUNE_MEDIA_UNKNOWN).
SortedIndex<ULONG64, DWORD> MediaStatesOf(const MIB_IF_TABLE2* table);
SortedIndex<ULONG64, DWORD> MediaStates();

}  // namespace kestrune

#endif  // KESTRUNE_ADAPTER_SNAPSHOT_H
