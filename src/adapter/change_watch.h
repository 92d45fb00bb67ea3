// Change watching, the platform side: the records that the comparison of
// change_diff.h works on, filled from the platform's adapter list, and the
// change as the C interface hands it to the caller's callback.
#ifndef KESTRUNE_CHANGE_WATCH_H
#define KESTRUNE_CHANGE_WATCH_H

// <ws2ipdef.h> before the first <iphlpapi.h>: only then does the toolchain
// declare the interface table (MIB_IF_TABLE2) that the records read.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include "../frame/system_calls.h"

#include <vector>

#include "KestruneApi.h"
#include "adapter_snapshot.h"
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

// Reads the adapter list (every family, every adapter up or down) through
// FetchAdapterAddresses and the media states into records. ERROR_SUCCESS;
// ERROR_BUFFER_OVERFLOW when the list was still growing after the fetch's
// last attempt; or the platform's code.
DWORD ReadWatchedAdapters(std::vector<WatchedAdapter>& adapters);

// The change as the callback receives it.
KESTRUNE_CHANGE ChangeForCaller(const WatchedChange& change);

}  // namespace kestrune::watch

#endif  // KESTRUNE_CHANGE_WATCH_H
