// IP Helper's size protocol, the one way every list, table and per-adapter
// record is fetched into a buffer of the caller's: the data may grow between
// the call that reports its size and the call that fills it (adapters come
// and go), so a fill that answers "too small" again is retried with the
// newly reported size, a bounded number of times. The buffer comes from an
// allocator of the caller's (zero-filled global blocks for the ANSI exports,
// zero-filled heap bytes for the C interface). Free of platform headers:
// `fill` makes the call.
//
// Each call site keeps a size hint: the size it needed last time. A fetch
// with a hint offers that size and an eighth more at once, without a size
// query, so a list that has not grown much since is read in one call (under
// Wine each call does the whole work of collecting the list).
#ifndef KESTRUNE_LIST_FETCH_H
#define KESTRUNE_LIST_FETCH_H

#include <cstddef>
#include <atomic>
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

// What one call site needed last time: the bytes of the buffer its last
// fill that first answered "too small" succeeded with (0: nothing known
// yet). Shared by the threads that call the site: one atomic word, and a
// stale or lost update costs at most one more call.
class SizeHint {
public:
    // The first buffer to offer: the size needed last time and an eighth
    // more, or 0 when nothing is known yet.
    unsigned long FirstSize() const {
        const unsigned long needed = needed_.load(std::memory_order_relaxed);
        if (needed == 0) return 0;
        const unsigned long margin = needed / 8;
        return needed > ~0ul - margin ? needed : needed + margin;
    }
    void Remember(unsigned long needed) { needed_.store(needed, std::memory_order_relaxed); }

private:
    std::atomic<unsigned long> needed_{0};
};

// The call sites that keep a size hint, one hint each.
enum class HintSite : unsigned {
    kAdapterSnapshot,  // the adapter list of the snapshot and the diagnosis
    kAdapterWatch,     // the adapter list of the change watch
    kTrafficAdapters,  // the adapter indexes of the traffic snapshot (GetAdaptersInfo)
    kRoutes4,          // the older IPv4 tables
    kNeighbours4,
    kTcp4,
    kUdp4,
    kTcpOwner4,  // the extended endpoint tables, per protocol and family
    kTcpOwner6,
    kUdpOwner4,
    kUdpOwner6,
    kCount
};

inline SizeHint g_sizeHints[static_cast<unsigned>(HintSite::kCount)];

inline SizeHint& HintOf(HintSite site) { return g_sizeHints[static_cast<unsigned>(site)]; }

// Every hint back to what a fresh process knows (nothing); for tests that
// follow the size protocol call by call.
inline void ForgetSizeHints() {
    for (SizeHint& hint : g_sizeHints) hint.Remember(0);
}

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
// fetch with that result, and the block is kept on success only. With a
// `hint` that knows a size, the first call offers hint->FirstSize() bytes
// and no size query is made; a fetch that had to grow leaves the size it
// succeeded with in the hint.
template <class Fill, class Allocate>
auto FetchList(Fill fill, Allocate allocate, const ListProtocol& protocol, SizeHint* hint = nullptr)
    -> FetchedBlock<decltype(allocate(0ul))> {
    using Block = decltype(allocate(0ul));
    FetchedBlock<Block> fetched;
    const unsigned long hinted = hint != nullptr ? hint->FirstSize() : 0;
    unsigned long size = hinted != 0 ? hinted : protocol.firstSize;
    bool grew = false;  // a call answered "too small"
    int attempt = 0;
    if (protocol.query != SizeQuery::kNone && hinted == 0) {
        size = 0;
        ++attempt;
        const std::uint32_t answer = fill(nullptr, &size);
        if (protocol.query == SizeQuery::kMustOverflow && answer != protocol.tooSmall) {
            fetched.result = answer;
            return fetched;
        }
        grew = true;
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
                if (grew && hint != nullptr) hint->Remember(offered);
            }
            return fetched;
        }
        grew = true;
        if (size <= offered) size = offered > 0x7FFFFFFFul ? offered : offered * 2;
    }
    fetched.result = kListRetry;
    return fetched;
}

// The C interface's lists: no size query, a first buffer of `firstSize`
// bytes (or what `hint` knows), heap bytes.
template <class Fill>
FetchedList FetchGrowingList(Fill fill, unsigned long firstSize, SizeHint* hint = nullptr) {
    return FetchList(fill, ZeroedBytes, ListProtocol{SizeQuery::kNone, firstSize, kListBufferOverflow}, hint);
}

}  // namespace kestrune

#endif  // KESTRUNE_LIST_FETCH_H
