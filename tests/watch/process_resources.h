// What a process holds, for tests that show that repeated work leaks
// nothing: its handles, its threads and the bytes in use on its heaps.
#ifndef KESTRUNE_TEST_WATCH_PROCESS_RESOURCES_H
#define KESTRUNE_TEST_WATCH_PROCESS_RESOURCES_H

#include <windows.h>

#include <cstddef>

namespace kestrune::test {

// The process's open handles: GetProcessHandleCount where it counts (Wine 8
// answers 0), else the process's entries of the system's handle list.
std::size_t OpenHandleCount();
// The process's threads, from a toolhelp snapshot.
std::size_t ThreadCount();
// Bytes in busy blocks over all of the process's heaps.
std::size_t HeapBytesInUse();
// Busy blocks and their bytes over all of the process's heaps.
struct HeapUse {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
HeapUse HeapInUse();

// Waits up to `timeoutMilliseconds` for the thread count to come down to
// `count` (a thread that releases itself ends a moment after its last
// callback); the count it saw last.
std::size_t WaitForThreadCount(std::size_t count, DWORD timeoutMilliseconds);

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_WATCH_PROCESS_RESOURCES_H
