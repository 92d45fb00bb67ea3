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
#include "change_diff.h"

namespace kestrune::watch {

// How often the adapter list is asked for again when the platform answers
// that the buffer it sized a moment ago is too small (adapters come and go
// between the calls), before ERROR_BUFFER_OVERFLOW is given up with.
constexpr int kAdapterListAttempts = 4;

// The records of a platform adapter list; the media state of each adapter
// from `interfaces` (matched by LUID; unknown where it is null or lacks the
// adapter).
std::vector<WatchedAdapter> WatchedAdaptersOf(const IP_ADAPTER_ADDRESSES* list, const MIB_IF_TABLE2* interfaces);

// Reads the adapter list (every family, every adapter up or down) and the
// interface table into records. ERROR_SUCCESS, or the platform's code.
DWORD ReadWatchedAdapters(std::vector<WatchedAdapter>& adapters);

// The change as the callback receives it.
KESTRUNE_CHANGE ChangeForCaller(const WatchedChange& change);

}  // namespace kestrune::watch

#endif  // KESTRUNE_CHANGE_WATCH_H
