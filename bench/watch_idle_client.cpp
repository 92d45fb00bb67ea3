// The client of the watch-while-nothing-changes benchmark
// (watch_release_bench.sh): loads the Kestrune.dll it is given by path,
// starts one watch at the default interval, lets it settle, then measures
// for SECONDS the CPU time of every process of its Wine prefix (itself, the
// wineserver and Wine's own system processes, which do much of a table
// reading's work), from each thread's run time in Linux's /proc (in
// nanoseconds, far finer than the 10 ms tick). Prints
//   cpu-ms-per-second VALUE
// and exits 0; 2 when the DLL or the watch cannot be started.
//   watch_idle_client DLL_PATH|none [SECONDS]   (none: no watch, the prefix alone)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefix_cpu.h"

namespace {

// What the client calls, as both releases export it.
struct Change;
using Callback = void(WINAPI*)(void*, const Change*);
using WatchChanges = DWORD(WINAPI*)(Callback, void*, DWORD, void**);
using CancelWatch = DWORD(WINAPI*)(void*);

volatile LONG g_changes = 0;
void WINAPI Seen(void*, const Change*) { ::InterlockedIncrement(&g_changes); }

using kestrune::bench::PrefixProcesses;
using kestrune::bench::RunTime;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const double window = argc > 2 ? std::atof(argv[2]) : 5.0;
    // "none": no watch at all, what the prefix costs on its own.
    if (std::strcmp(argv[1], "none") == 0) {
        ::Sleep(2000);
        const std::vector<std::string> folders = PrefixProcesses();
        const double before = RunTime(folders);
        ::Sleep(static_cast<DWORD>(window * 1000));
        std::printf("cpu-ms-per-second %.3f processes %zu\n", (RunTime(folders) - before) * 1e3 / window,
                    folders.size());
        return folders.empty() ? 2 : 0;
    }
    const HMODULE dll = ::LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (dll == nullptr) {
        std::printf("FAILED: cannot load %s (%lu)\n", argv[1], ::GetLastError());
        return 2;
    }
    const auto watch = reinterpret_cast<WatchChanges>(reinterpret_cast<void*>(::GetProcAddress(dll, "KestruneWatchChanges")));
    const auto cancel = reinterpret_cast<CancelWatch>(reinterpret_cast<void*>(::GetProcAddress(dll, "KestruneCancelWatch")));
    void* handle = nullptr;
    if (watch == nullptr || cancel == nullptr || watch(Seen, nullptr, 0, &handle) != ERROR_SUCCESS) {
        std::printf("FAILED: the watch did not start\n");
        return 2;
    }
    // The first comparisons and the services' start are not counted.
    ::Sleep(2000);
    const std::vector<std::string> folders = PrefixProcesses();
    const double before = RunTime(folders);
    ::Sleep(static_cast<DWORD>(window * 1000));
    const double used = RunTime(folders) - before;
    cancel(handle);
    std::printf("cpu-ms-per-second %.3f processes %zu changes %ld\n", used * 1e3 / window, folders.size(),
                static_cast<long>(g_changes));
    // The release after cancelling, where the DLL has it (the older one frees on cancel).
    if (const auto release = reinterpret_cast<void(WINAPI*)(void*)>(
            reinterpret_cast<void*>(::GetProcAddress(dll, "KestruneReleaseWatch"))))
        release(handle);
    return folders.empty() ? 2 : 0;
}
