// IP Helper's size protocol: a first call with no buffer must report
// ERROR_BUFFER_OVERFLOW and the size needed; then a zero-filled block of
// that size; then a second call into it that must succeed. There is no
// retry when the data grew between the two calls.
#ifndef KESTRUNE_IP_HELPER_BLOCK_H
#define KESTRUNE_IP_HELPER_BLOCK_H

#include <windows.h>

#include "system_calls.h"
#include "unique_any.h"

namespace kestrune {

// A zero-filled block of `size` bytes, filled by `fill`; empty (and already
// freed) when the allocation or the call fails.
template <class Fill>
UniqueGlobalBlock FillBlockOfSize(Fill fill, ULONG size) {
    UniqueGlobalBlock block(sys::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
    if (!block || fill(block.get(), &size) != NO_ERROR) return UniqueGlobalBlock();
    return block;
}

// `fill(void* buffer, ULONG* size)` makes one IP Helper call and returns
// its result. Gives the filled block, or an empty one when either call
// fails (the block is then already freed).
template <class Fill>
UniqueGlobalBlock FetchWithSizeQuery(Fill fill) {
    ULONG size = 0;
    if (fill(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return UniqueGlobalBlock();
    return FillBlockOfSize(fill, size);
}

// The same for calls that answer the size query with another code
// (GetIfTable gives ERROR_INSUFFICIENT_BUFFER): only the size reported
// counts. `size` ends as the size of the block handed to the second call.
template <class Fill>
UniqueGlobalBlock FetchReportedSize(Fill fill, ULONG& size) {
    size = 0;
    fill(nullptr, &size);
    return FillBlockOfSize(fill, size);
}

}  // namespace kestrune

#endif  // KESTRUNE_IP_HELPER_BLOCK_H
