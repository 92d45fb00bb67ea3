#include "support/process_resources.h"

#include <tlhelp32.h>

#include <vector>

namespace kestrune::test {

namespace {

// Busy blocks and their bytes over all of the process's heaps.
void CountHeaps(std::size_t& blocks, std::size_t& bytes) {
    std::vector<HANDLE> heaps(64);
    const DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    heaps.resize(count < heaps.size() ? count : heaps.size());
    blocks = 0;
    bytes = 0;
    for (HANDLE heap : heaps) {
        if (!::HeapLock(heap)) continue;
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
    while (::VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return bytes;
}

// The system's handle list (SystemHandleInformation, class 16), as
// NtQuerySystemInformation fills it: a count, then one entry per handle.
struct SystemHandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG informationClass, PVOID buffer, ULONG size, PULONG needed);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

std::size_t HandlesInSystemList() {
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return 0;
    std::vector<ULONGLONG> buffer(1 << 14);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)), &needed);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return 0;
        break;
    }
    const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
    const DWORD self = ::GetCurrentProcessId();
    std::size_t count = 0;
    for (ULONG i = 0; i < list->count; ++i) count += list->entries[i].ownerProcessId == self;
    return count;
}

}  // namespace

ProcessMemory MeasureProcessMemory() {
    ProcessMemory memory;
    CountHeaps(memory.heapBlocks, memory.heapBytes);
    memory.committedBytes = CommittedPrivateBytes();
    return memory;
}

std::size_t OpenHandleCount() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0) return count;
    return HandlesInSystemList();
}

std::size_t ThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t count = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == self;
        entry.dwSize = sizeof entry;
    }
    ::CloseHandle(snapshot);
    return count;
}

HeapUse HeapInUse() {
    const ProcessMemory memory = MeasureProcessMemory();
    HeapUse use;
    use.blocks = memory.heapBlocks;
    use.bytes = memory.heapBytes;
    return use;
}

std::size_t HeapBytesInUse() { return HeapInUse().bytes; }

std::size_t WaitForThreadCount(std::size_t count, DWORD timeoutMilliseconds) {
    const DWORD start = ::GetTickCount();
    std::size_t now = ThreadCount();
    while (now > count && ::GetTickCount() - start < timeoutMilliseconds) {
        ::Sleep(5);
        now = ThreadCount();
    }
    return now;
}

}  // namespace kestrune::test
