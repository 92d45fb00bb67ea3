#include "support/process_memory.h"

#include <windows.h>

#include <vector>

namespace kestrune::test {

namespace {

std::size_t HeapBytes() {
    std::vector<HANDLE> heaps(64);
    const DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    heaps.resize(count < heaps.size() ? count : heaps.size());
    std::size_t bytes = 0;
    for (HANDLE heap : heaps) {
        if (!::HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        }
        ::HeapUnlock(heap);
    }
    return bytes;
}

std::size_t CommittedPrivateBytes() {
    std::size_t bytes = 0;
    const char* at = nullptr;
    MEMORY_BASIC_INFORMATION region;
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
    memory.heapBytes = HeapBytes();
    memory.committedBytes = CommittedPrivateBytes();
    return memory;
}

}  // namespace kestrune::test
