/*
 * Hands one module reference from StartLibraryThread to RunPinned inside a heap-allocated Start.
 * Once the thread exists, RunPinned owns both and frees them; until then each failure path gives
 * back what it took.
 */
#include "library_thread.h"

#include <atomic>
#include <new>

#include "system_calls.h"

namespace kestrune {

namespace {

std::atomic<long> g_running{0};

struct Start {
    DWORD(WINAPI* routine)(void*);
    void* parameter;
    HMODULE pinned;
};

DWORD WINAPI RunPinned(void* parameter) {
    // Copied so that the heap block is gone before the routine runs, however long that takes.
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    const DWORD result = start.routine(start.parameter);
    --g_running;
    ::FreeLibraryAndExitThread(start.pinned, result);
    // Not reached: the call above ends the thread.
    return result;
}

}  // namespace

HANDLE StartLibraryThread(DWORD(WINAPI* routine)(void*), void* parameter, DWORD& threadId, DWORD& error) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&RunPinned)), &module)) {
        error = ::GetLastError();
        return nullptr;
    }
    Start* start = new (std::nothrow) Start{routine, parameter, module};
    if (start == nullptr) {
        ::FreeLibrary(module);
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    ++g_running;
    const HANDLE thread = sys::CreateThread(nullptr, 0, &RunPinned, start, CREATE_SUSPENDED, &threadId);
    if (thread == nullptr) {
        --g_running;
        error = ::GetLastError();
        // A null thread must not come with a success code.
        if (error == ERROR_SUCCESS) error = ERROR_NOT_ENOUGH_MEMORY;
        delete start;
        ::FreeLibrary(module);
    }
    return thread;
}

long RunningLibraryThreads() { return g_running.load(); }

}  // namespace kestrune
