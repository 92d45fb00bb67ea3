// The caller's memory and the library's own: an input structure of the
// caller's minimum size read no further than its cbSize (it ends right
// before a page that cannot be read), and the library running out of memory
// (every allocation of its own failed in turn through the program's
// operator new) answered with ERROR_NOT_ENOUGH_MEMORY, nothing handed out
// and nothing left in the table of live handles.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "KestruneApi.h"
#include "capi/network_fake_platform.h"
#include "frame/c_interface.h"
#include "frame/handle_table.h"
#include "support/fake_ip_helper.h"
#include "support/scratch_tree.h"

namespace {

// When armed, the allocation with this number (counted from 1 since the
// arming) fails; 0: none fails. Counts every allocation of this program,
// the library's own code included (it is linked in statically).
std::atomic<long> g_failingAllocation{0};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_failed{false};

void* Allocate(std::size_t size) {
    const long failing = g_failingAllocation.load();
    if (failing != 0 && ++g_allocations == failing) {
        g_failed.store(true);
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// Two pages, the second of which cannot be read or written: a structure
// placed at the end of the first reads as far as its end and no further.
class GuardedPage {
public:
    GuardedPage() {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<BYTE*>(::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        EXPECT_TRUE(base_ != nullptr && ::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old));
    }
    ~GuardedPage() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // `size` bytes that end where the unreadable page starts.
    template <class Struct>
    Struct* EndingAt(std::size_t size) {
        BYTE* at = base_ + page_ - size;
        std::memset(at, 0, size);
        return reinterpret_cast<Struct*>(at);
    }

private:
    DWORD page_ = 0;
    BYTE* base_ = nullptr;
};

// A structure that grew: its first published size ends before its last
// member.
struct Grown {
    DWORD cbSize;
    DWORD first;
    DWORD added[6];
};

}  // namespace

// A caller's structure of the first published size, right before an
// unreadable page, is read up to its cbSize and no further (a read of the
// whole structure would end the program); the fields it lacks are zero.
TEST(CallerStructures, AreReadNoFurtherThanTheirSize) {
    GuardedPage page;
    Grown* theirs = page.EndingAt<Grown>(offsetof(Grown, added));
    theirs->cbSize = offsetof(Grown, added);
    theirs->first = 7;
    Grown ours;
    std::memset(&ours, 0xCC, sizeof ours);
    ASSERT_EQ(0u, kestrune::capi::ReadFromCaller(theirs, ours, offsetof(Grown, added)));
    EXPECT_EQ(sizeof ours, ours.cbSize);
    EXPECT_EQ(7u, ours.first);
    for (DWORD added : ours.added) EXPECT_EQ(0u, added);

    // The same through the C interface: a shortcut of the first published
    // size (on 64-bit shorter than the structure by its padding) is read
    // and refused for its missing target, and nothing past it is touched.
    KESTRUNE_SHORTCUT* shortcut = page.EndingAt<KESTRUNE_SHORTCUT>(KESTRUNE_SHORTCUT_V1_SIZE);
    shortcut->cbSize = KESTRUNE_SHORTCUT_V1_SIZE;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCreateShortcut(L"C:\\never.lnk", shortcut));
}

namespace {

// Runs `call` with its first, second, ... allocation failing until a run
// meets no failure, whose handle goes to `release`; every failed run must
// answer ERROR_NOT_ENOUGH_MEMORY with the handle untouched and the table as
// it was. The number of runs.
template <class Handle, class Call, class Release>
long FailEachAllocationInTurn(Call call, Release release) {
    const std::size_t live = kestrune::handles::LiveCount();
    for (long failing = 1; failing < 100000; ++failing) {
        Handle handle = reinterpret_cast<Handle>(0x1234);
        g_allocations.store(0);
        g_failed.store(false);
        g_failingAllocation.store(failing);
        const DWORD result = call(&handle);
        g_failingAllocation.store(0);
        if (!g_failed.load()) {
            EXPECT_EQ(0u, result);
            EXPECT_EQ(live + 1, kestrune::handles::LiveCount());
            release(handle);
            return failing;
        }
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), result) << "allocation " << failing << " failed";
        EXPECT_EQ(reinterpret_cast<Handle>(0x1234), handle) << "allocation " << failing << " failed";
        EXPECT_EQ(live, kestrune::handles::LiveCount()) << "allocation " << failing << " failed";
    }
    ADD_FAILURE() << "never ran without a failure";
    return 0;
}

}  // namespace

// Out of memory inside the library, at each of its allocations in turn, in
// every function that makes a handle: ERROR_NOT_ENOUGH_MEMORY, as the
// header documents (not ERROR_OUTOFMEMORY), and no handle.
TEST(LibraryMemory, RunningOutIsNotEnoughMemoryWithNothingHandedOut) {
    kestrune::test::FakeNetworkPlatform network;
    kestrune::test::FakeIpHelper ipHelper;
    kestrune::test::FakeAdapterAddresses adapter;
    adapter.friendlyName = L"Ethernet";
    adapter.unicast = {kestrune::test::Ipv4(192, 0, 2, 7, 24)};
    network.adapters = {adapter, adapter};
    network.rows = {kestrune::test::InterfaceRow(2, 0x1002, IF_TYPE_ETHERNET_CSMACD, 10, 20)};
    ipHelper.adapters.push_back(kestrune::test::AdapterOfType(MIB_IF_TYPE_ETHERNET, 2));
    network.offeredSizes.reserve(1000);
    network.listFlags.reserve(1000);
    network.listFamilies.reserve(1000);
    kestrune::test::ScratchTree scratch;
    scratch.Make({"a.txt", "b.txt", "sub\\", "sub\\c.txt"});
    const std::wstring directory(scratch.root().begin(), scratch.root().end());

    const long adapterRuns =
        FailEachAllocationInTurn<HKESTRUNE_ADAPTERS>(&KestruneGetAdapters, &KestruneReleaseAdapters);
    const long trafficRuns = FailEachAllocationInTurn<HKESTRUNE_TRAFFIC>(&KestruneGetTraffic, &KestruneReleaseTraffic);
    const long fileRuns = FailEachAllocationInTurn<HKESTRUNE_FILES>(
        [&](HKESTRUNE_FILES* h) { return KestruneSearchFiles(directory.c_str(), L"*.txt", TRUE, h); },
        [](HKESTRUNE_FILES h) {
            DWORD count = 0;
            EXPECT_EQ(0u, KestruneGetFileCount(h, &count));
            EXPECT_EQ(3u, count);
            KestruneReleaseFiles(h);
        });
    const long hardwareRuns =
        FailEachAllocationInTurn<HKESTRUNE_HARDWARE>(&KestruneGetHardware, &KestruneReleaseHardware);
    // Each function allocates at least its snapshot and its table entry.
    for (const long runs : {adapterRuns, trafficRuns, fileRuns, hardwareRuns}) EXPECT_GE(runs, 3);
}
