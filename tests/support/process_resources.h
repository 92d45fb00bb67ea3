// What a process holds, for tests that show that repeated work leaves
// nothing behind: the bytes of the busy blocks of every heap (which also
// sees one block that keeps growing, where a block count would not), the
// private memory committed (which also sees what a heap walk misses, such
// as the large blocks that Wine's heap maps on their own), its threads and
// its open handles. The one meter of the tests.
#ifndef KESTRUNE_TEST_PROCESS_RESOURCES_H
#define KESTRUNE_TEST_PROCESS_RESOURCES_H

#include <windows.h>

#include <cstddef>

namespace kestrune::test {

struct ProcessMemory {
    std::size_t heapBlocks = 0;      // busy blocks over all of the process's heaps
    std::size_t heapBytes = 0;       // their bytes
    std::size_t committedBytes = 0;  // MEM_COMMIT, MEM_PRIVATE regions of the address space
};
ProcessMemory MeasureProcessMemory();

// The process's open handles: GetProcessHandleCount where it counts (Wine 8
// answers 0, see docs/wine.md), else the process's entries of the system's
// handle list, which Wine does fill.
std::size_t OpenHandleCount();
// The process's threads, from a toolhelp snapshot.
std::size_t ThreadCount();
// Busy blocks and their bytes over all of the process's heaps.
struct HeapUse {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
HeapUse HeapInUse();
std::size_t HeapBytesInUse();

// Waits up to `timeoutMilliseconds` for the thread count to come down to
// `count` (a thread that releases itself ends a moment after its last
// callback); the count it saw last.
std::size_t WaitForThreadCount(std::size_t count, DWORD timeoutMilliseconds);

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_PROCESS_RESOURCES_H
