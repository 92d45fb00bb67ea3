// IP Helper lists that the caller fills into its own buffer (the adapter
// lists): the list may grow between the call that reports its size and the
// call that fills it, as adapters come and go, so a fill that answers "too
// small" again is retried with the newly reported size, a bounded number of
// times. Free of platform headers: `fill` makes the call.
#ifndef KESTRUNE_LIST_FETCH_H
#define KESTRUNE_LIST_FETCH_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrune {

// Results that the fetch itself tells apart (the platform's numbers).
constexpr std::uint32_t kListBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW
constexpr std::uint32_t kListRetry = 1237;          // ERROR_RETRY: still too small after every attempt

// Calls in all, the first one included.
constexpr int kListFetchAttempts = 4;

// The first buffer offered: large enough for the lists of a hundred adapters
// or so, which saves the size query (under Wine each call does the whole
// work of collecting the list, so the query would double the cost).
constexpr unsigned long kListFirstSize = 64 * 1024;

struct FetchedList {
    std::uint32_t result = kListRetry;  // 0 (success) or the platform's code
    std::unique_ptr<unsigned char[]> block;  // the filled list on success
};

// `fill(unsigned char* buffer, unsigned long* size)` makes one call and
// returns its result; on kListBufferOverflow *size holds the size needed.
// The first call offers a buffer of `firstSize` bytes (the size most lists
// fit in, which saves the size query); each further one the size reported,
// or twice the last when the report is no larger. Each buffer is zero-filled. After kListFetchAttempts
// calls that all answered "too small" the result is kListRetry. Any other
// result of a call ends the fetch with that result. The block is aligned
// for any object (operator new[]).
template <class Fill>
FetchedList FetchGrowingList(Fill fill, unsigned long firstSize) {
    FetchedList fetched;
    unsigned long size = firstSize;
    for (int attempt = 0; attempt < kListFetchAttempts; ++attempt) {
        const unsigned long offered = size;
        // Zero-filled: a list the platform left short reads as ending early.
        std::unique_ptr<unsigned char[]> block(new unsigned char[offered == 0 ? 1 : offered]());
        const std::uint32_t result = fill(block.get(), &size);
        if (result != kListBufferOverflow) {
            fetched.result = result;
            if (result == 0) fetched.block = std::move(block);
            return fetched;
        }
        if (size <= offered) size = offered > 0x7FFFFFFFul ? offered : offered * 2;
    }
    fetched.result = kListRetry;
    return fetched;
}

}  // namespace kestrune

#endif  // KESTRUNE_LIST_FETCH_H
