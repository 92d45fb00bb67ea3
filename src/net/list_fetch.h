// IP Helper's size protocol, the one way every list, table and per-adapter
// record is fetched into a buffer of the caller's: the data may grow between
// the call that reports its size and the call that fills it (adapters come
// and go), so a fill that answers "too small" again is retried with the
// newly reported size, a bounded number of times. The buffer comes from an
// allocator of the caller's (zero-filled global blocks for the ANSI exports,
// zero-filled heap bytes for the C interface). Free of platform headers:
// `fill` makes the call.
#ifndef KESTRUNE_LIST_FETCH_H
#define KESTRUNE_LIST_FETCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kestrune {

// Results that the fetch itself tells apart (the platform's numbers).
constexpr std::uint32_t kListBufferOverflow = 111;      // ERROR_BUFFER_OVERFLOW: too small
constexpr std::uint32_t kListInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER: too small (GetIfTable)
constexpr std::uint32_t kListNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY: no buffer could be had
constexpr std::uint32_t kListRetry = 1237;              // ERROR_RETRY: still too small after every attempt

// Calls in all, a size query included.
constexpr int kListFetchAttempts = 4;

// The first buffer offered to the C interface's lists: large enough for the
// lists of a hundred adapters or so, which saves the size query (under Wine
// each call does the whole work of collecting the list, so the query would
// double the cost).
constexpr unsigned long kListFirstSize = 64 * 1024;

// How the first call learns the size.
enum class SizeQuery {
    kNone,          // no query: the first call offers `firstSize` bytes
    kMustOverflow,  // a call without a buffer that must answer "too small"; any other answer ends the fetch
    kSizeOnly,      // a call without a buffer of which only the size reported counts, whatever it answers
};

struct ListProtocol {
    SizeQuery query = SizeQuery::kNone;
    unsigned long firstSize = 0;                   // bytes of the first buffer without a query
    std::uint32_t tooSmall = kListBufferOverflow;  // the answer that asks for a larger buffer
};

template <class Block>
struct FetchedBlock {
    std::uint32_t result = kListRetry;  // 0 (success) or the platform's code
    Block block;                        // the filled data on success, else empty
    unsigned long size = 0;             // bytes of that block
};

// Zero-filled heap bytes, aligned for any object (operator new[]).
inline std::unique_ptr<unsigned char[]> ZeroedBytes(unsigned long size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size == 0 ? 1 : size]());
}

using FetchedList = FetchedBlock<std::unique_ptr<unsigned char[]>>;

// `fill(buffer, unsigned long* size)` makes one call and returns its result;
// on protocol.tooSmall *size holds the size needed. `allocate(size)` gives an
// owner of a zero-filled buffer (`get()`; empty when none could be had: the
// result is then kListNotEnoughMemory). Each call after the first offers
// the size last reported, or twice the last buffer's when the report is no
// larger. After kListFetchAttempts calls that all answered "too small" the
// result is kListRetry; any other result of a call with a buffer ends the
// fetch with that result, and the block is kept on success only.
template <class Fill, class Allocate>
auto FetchList(Fill fill, Allocate allocate, const ListProtocol& protocol) -> FetchedBlock<decltype(allocate(0ul))> {
    using Block = decltype(allocate(0ul));
    FetchedBlock<Block> fetched;
    unsigned long size = protocol.firstSize;
    int attempt = 0;
    if (protocol.query != SizeQuery::kNone) {
        size = 0;
        ++attempt;
        const std::uint32_t answer = fill(nullptr, &size);
        if (protocol.query == SizeQuery::kMustOverflow && answer != protocol.tooSmall) {
            fetched.result = answer;
            return fetched;
        }
    }
    for (; attempt < kListFetchAttempts; ++attempt) {
        const unsigned long offered = size;
        Block block = allocate(offered);
        if (!block) {
            fetched.result = kListNotEnoughMemory;
            return fetched;
        }
        const std::uint32_t result = fill(block.get(), &size);
        if (result != protocol.tooSmall) {
            fetched.result = result;
            if (result == 0) {
                fetched.block = std::move(block);
                fetched.size = offered;
            }
            return fetched;
        }
        if (size <= offered) size = offered > 0x7FFFFFFFul ? offered : offered * 2;
    }
    fetched.result = kListRetry;
    return fetched;
}

// The C interface's lists: no size query, a first buffer of `firstSize`
// bytes, heap bytes.
template <class Fill>
FetchedList FetchGrowingList(Fill fill, unsigned long firstSize) {
    return FetchList(fill, ZeroedBytes, ListProtocol{SizeQuery::kNone, firstSize, kListBufferOverflow});
}

}  // namespace kestrune

#endif  // KESTRUNE_LIST_FETCH_H
