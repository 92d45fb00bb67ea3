// A thread of the library that keeps the DLL loaded for as long as it runs:
// the module is pinned before the thread starts and let go as the thread's
// very last step, so a client that unloads the library while the thread
// still runs leaves it mapped until the thread is done.
#ifndef KESTRUNE_LIBRARY_THREAD_H
#define KESTRUNE_LIBRARY_THREAD_H

#include <windows.h>

namespace kestrune {

// Starts `routine(parameter)` on a new thread, suspended (the caller resumes
// it once everything the thread may touch is in place). Null on failure,
// with the platform's code in `error`; nothing stays pinned then.
HANDLE StartLibraryThread(DWORD(WINAPI* routine)(void*), void* parameter, DWORD& threadId, DWORD& error);

// How many such threads are started and have not yet finished their
// routine (for the tests: a thread that releases its own work is seen to end).
long RunningLibraryThreads();

}  // namespace kestrune

#endif  // KESTRUNE_LIBRARY_THREAD_H
