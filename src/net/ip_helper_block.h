// The IP Helper data of the ANSI exports, fetched by the one size protocol
// (list_fetch.h: a size query, then a fill, retried a bounded number
// of times when the data grew in between) into zero-filled blocks of the
// global heap, which tests count and make fail through the seam.
#ifndef KESTRUNE_IP_HELPER_BLOCK_H
#define KESTRUNE_IP_HELPER_BLOCK_H

#include <windows.h>

#include "list_fetch.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"

namespace kestrune {

// A zero-filled global block of `size` bytes; empty when none could be had.
inline UniqueGlobalBlock ZeroedGlobalBlock(unsigned long size) {
    return UniqueGlobalBlock(sys::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
}

using FetchedGlobalBlock = FetchedBlock<UniqueGlobalBlock>;

// `fill(void* buffer, ULONG* size)` makes one IP Helper call and returns its
// result. The size query must answer ERROR_BUFFER_OVERFLOW (the adapter
// list, the per-adapter data).
// With a `hint` that knows a size, no query is made (list_fetch.h).
template <class Fill>
FetchedGlobalBlock FetchWithSizeQuery(Fill fill, SizeHint* hint = nullptr) {
    return FetchList(fill, ZeroedGlobalBlock, ListProtocol{SizeQuery::kMustOverflow, 0, kListBufferOverflow}, hint);
}

// The same for GetIfTable, whose size query may answer anything: only the
// size it reports counts, and "too small" is ERROR_INSUFFICIENT_BUFFER.
template <class Fill>
FetchedGlobalBlock FetchReportedSize(Fill fill) {
    return FetchList(fill, ZeroedGlobalBlock, ListProtocol{SizeQuery::kSizeOnly, 0, kListInsufficientBuffer});
}

}  // namespace kestrune

#endif  // KESTRUNE_IP_HELPER_BLOCK_H
