// Change watching, the platform side: the records that the comparison of
// change_diff.h works on, filled from the platform's adapter list or, more
// cheaply, from its address and interface tables, and the change as the C
// interface hands it to the caller's callback.
#ifndef KESTRUNE_CHANGE_WATCH_H
#define KESTRUNE_CHANGE_WATCH_H

// <ws2ipdef.h> before the first <iphlpapi.h>: only then does the toolchain
// declare the interface table (MIB_IF_TABLE2) that the records read.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include "../frame/system_calls.h"

#include <cstdint>
#include <vector>

#include "KestruneApi.h"
#include "../adapter/adapter_snapshot.h"
#include "change_diff.h"

namespace kestrune::watch {

// What the watch asks GetAdaptersAddresses for (with AF_UNSPEC): the
// unicast addresses alone, without the texts it does not compare.
constexpr ULONG kWatchedListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

// The records of a platform adapter list; the media state of each adapter
// from `mediaStates` (by LUID; unknown where it lacks the adapter).
std::vector<WatchedAdapter> WatchedAdaptersOf(const IP_ADAPTER_ADDRESSES* list,
                                              const SortedIndex<ULONG64, DWORD>& mediaStates);

// The adapter set that the tables' reading keeps to: the LUIDs of the
// adapter list in its order, and every LUID of the interface table (sorted)
// as it was read just before that list. The interface table also holds
// filter and tunnel pseudo-interfaces that the list does not show; they
// never reach a record. An interface table whose LUIDs differ from
// `tableLuids` means the set may have changed: the list must be read again.
struct AdapterSet {
    std::vector<std::uint64_t> listed;
    std::vector<std::uint64_t> tableLuids;
};

// Reads the adapter list (every family, every adapter up or down) through
// FetchAdapterAddresses and the media states into records; `set`, when
// given, receives the adapter set of this reading. ERROR_SUCCESS;
// ERROR_RETRY when the list was still growing after the fetch's last
// attempt; or the platform's code. On failure `adapters` is left alone.
DWORD ReadWatchedAdapters(std::vector<WatchedAdapter>& adapters, AdapterSet* set = nullptr);

// The records of the adapters of `listed`, in its order, from the unicast
// address table and the 64-bit interface table: the same records as the
// adapter list gives. False (and `adapters` unspecified) when the interface
// table's LUIDs are not `set.tableLuids`.
bool WatchedAdaptersOfTables(const MIB_IF_TABLE2& interfaces, const MIB_UNICASTIPADDRESS_TABLE& unicast,
                             const AdapterSet& set, std::vector<WatchedAdapter>& adapters);

// Reads those tables (GetUnicastIpAddressTable with AF_UNSPEC, GetIfTable2,
// both looked up at run time) into records of the adapters of `set`.
// ERROR_SUCCESS; kAdapterSetChanged when the interface table's LUIDs are
// not the set's; ERROR_CALL_NOT_IMPLEMENTED where the system lacks either
// table; or the platform's code. On failure `adapters` is left alone.
constexpr DWORD kAdapterSetChanged = ERROR_INVALID_DATA;
DWORD ReadWatchedTables(const AdapterSet& set, std::vector<WatchedAdapter>& adapters);

// The change as the callback receives it.
KESTRUNE_CHANGE ChangeForCaller(const WatchedChange& change);

}  // namespace kestrune::watch

#endif  // KESTRUNE_CHANGE_WATCH_H
