/*
 * Measures the calling process in two independent passes, first walking its heaps block by block,
 * then its address space region by region.
 */
#include "support/process_memory.h"

#include <windows.h>

#include <vector>

namespace kestrune::test {

namespace {

// Busy blocks and their bytes over all of the process's heaps.
void CountHeaps(std::size_t& blocks, std::size_t& bytes) {
    std::vector<HANDLE> heaps(64);
    const DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    // With 3 heaps the 64 slots shrink to 3, so the loop meets no null handles.
    heaps.resize(count < heaps.size() ? count : heaps.size());
    blocks = 0;
    bytes = 0;
    for (HANDLE heap : heaps) {
        // The lock keeps other threads from changing the heap during the walk; a heap that cannot
        // be locked is left out.
        if (!::HeapLock(heap)) continue;
        // HeapWalk starts at the first block only when lpData is null.
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) == 0) continue;
            ++blocks;
            bytes += entry.cbData;
        }
        ::HeapUnlock(heap);
    }
}

std::size_t CommittedPrivateBytes() {
    std::size_t bytes = 0;
    const char* at = nullptr;
    MEMORY_BASIC_INFORMATION region;
    // The query fails above the user address range, which ends the loop.
    while (::VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return bytes;
}

}  // namespace

ProcessMemory MeasureProcessMemory() {
    ProcessMemory memory;
    CountHeaps(memory.heapBlocks, memory.heapBytes);
    memory.committedBytes = CommittedPrivateBytes();
    return memory;
}

}  // namespace kestrune::test
