// What a process's memory holds, for tests that show that repeated work
// leaves nothing behind: the bytes of the busy blocks of every heap (which
// also sees one block that keeps growing, where a block count would not),
// and the private memory committed (which also sees what a heap walk
// misses, such as the large blocks that Wine's heap maps on their own).
#ifndef KESTRUNE_TEST_PROCESS_MEMORY_H
#define KESTRUNE_TEST_PROCESS_MEMORY_H

#include <cstddef>

namespace kestrune::test {

struct ProcessMemory {
    std::size_t heapBlocks = 0;      // busy blocks over all of the process's heaps
    std::size_t heapBytes = 0;       // their bytes
    std::size_t committedBytes = 0;  // MEM_COMMIT, MEM_PRIVATE regions of the address space
};

ProcessMemory MeasureProcessMemory();

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_PROCESS_MEMORY_H
