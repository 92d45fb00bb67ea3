// Registrations as the one handle table holds them, what a failed
// registration leaves behind, the race between handing out the handle and
// the thread's first callback, the cheap comparison on the address and
// interface tables (and the pseudo-interfaces it must never report), and
// readings shared by registrations that fall due together.
#include "watch/fake_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "frame/handle_table.h"
#include "support/process_resources.h"

using namespace kestrune::test;
namespace handles = kestrune::handles;

// ---- making the library's own allocations fail -----------------------------
// The library is linked into this program, so its allocations come here.
// Armed for one thread, the allocation after `g_allocationsLeft` more fails.
namespace {
std::atomic<DWORD> g_failingThread{0};
std::atomic<long> g_allocationsLeft{0};
std::atomic<bool> g_allocationFailed{false};

bool ThisAllocationFails() {
    if (g_failingThread.load() != ::GetCurrentThreadId()) return false;
    if (g_allocationsLeft.fetch_sub(1) != 0) return false;
    g_failingThread = 0;
    g_allocationFailed = true;
    return true;
}
}  // namespace

// malloc and free behind new and delete, as the runtime's own are.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (!ThisAllocationFails()) {
        if (void* block = std::malloc(size ? size : 1)) return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

const WatchedAddress kV4 = Ipv4(192, 0, 2, 10, 24);
const WatchedAddress kV4b = Ipv4(192, 0, 2, 20, 24);
const WatchedAddress kV6 = Ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 5}, 64);
constexpr DWORD kArrives = 10000;

// What a registration's callback saw; it may cancel its own registration
// at its first change.
struct Seen {
    std::mutex mutex;
    std::vector<KESTRUNE_CHANGE> changes;
    HKESTRUNE_WATCH handle = nullptr;
    bool cancelOnFirst = false;
    std::atomic<DWORD> cancelResult{0xFFFFFFFF};

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return changes.size();
    }
    bool WaitForCount(std::size_t count) {
        for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < kArrives; ::Sleep(2)) {
            if (Count() >= count) return true;
        }
        return false;
    }
};

void WINAPI Note(void* context, const KESTRUNE_CHANGE* change) {
    Seen& seen = *static_cast<Seen*>(context);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        first = seen.changes.empty();
        seen.changes.push_back(*change);
    }
    if (first && seen.cancelOnFirst) seen.cancelResult = KestruneCancelWatch(seen.handle);
}

DWORD Watch(Seen& seen, DWORD interval = KESTRUNE_WATCH_MAXIMUM_INTERVAL) {
    return KestruneWatchChanges(&Note, &seen, interval, &seen.handle);
}

// Waits until the address table has been read `count` times in all.
bool WaitForTableReads(FakePlatform& platform, int count) {
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < kArrives; ::Sleep(1)) {
        if (platform.Snapshot().tableReads >= count) return true;
    }
    return false;
}

}  // namespace

TEST(WatchRegistrations, CancelAndReleaseTakeOnlyLiveWatchHandlesOfTheTable) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4})}; });
    const std::size_t liveBefore = handles::LiveCount();
    // A live handle of every other kind is refused and stays live.
    for (const auto kind : {handles::Kind::Adapters, handles::Kind::Traffic, handles::Kind::Files,
                            handles::Kind::Shortcut, handles::Kind::Hardware}) {
        const std::uintptr_t other = handles::RegisterObject(kind, std::make_shared<int>(7));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
                  KestruneCancelWatch(reinterpret_cast<HKESTRUNE_WATCH>(other)));
        KestruneReleaseWatch(reinterpret_cast<HKESTRUNE_WATCH>(other));
        EXPECT_NE(nullptr, handles::FindObject(other, kind)) << "a handle of another kind was taken";
        handles::UnregisterObject(other, kind);
    }
    Seen seen;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen));
    EXPECT_EQ(liveBefore + 1, handles::LiveCount());
    EXPECT_NE(nullptr, handles::FindObject(reinterpret_cast<std::uintptr_t>(seen.handle), handles::Kind::Watch));
    const struct {
        const char* what;
        HKESTRUNE_WATCH handle;
        DWORD result;
    } refused[] = {
        {"null", nullptr, ERROR_INVALID_PARAMETER},
        {"never issued", reinterpret_cast<HKESTRUNE_WATCH>(reinterpret_cast<std::uintptr_t>(seen.handle) + 4),
         ERROR_INVALID_HANDLE},
        {"a small number", reinterpret_cast<HKESTRUNE_WATCH>(1), ERROR_INVALID_HANDLE},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(c.result, KestruneCancelWatch(c.handle)) << c.what;
        KestruneReleaseWatch(c.handle);
    }
    EXPECT_EQ(liveBefore + 1, handles::LiveCount());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(seen.handle));
    EXPECT_EQ(liveBefore + 1, handles::LiveCount()) << "a cancel released";
    KestruneReleaseWatch(seen.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(seen.handle)) << "released";
    EXPECT_EQ(liveBefore, handles::LiveCount());
}

// Each allocation of a registration made to fail in turn, until one
// registration needs no more: every failure gives ERROR_NOT_ENOUGH_MEMORY,
// leaves the caller's handle alone and the heap (blocks and bytes), the
// handle table, the threads and the platform's registrations as they were.
class AllocationFailures : public ::testing::TestWithParam<bool> {};

TEST_P(AllocationFailures, AtEveryStepOfARegistrationLeaveNothingBehind) {
    ASSERT_NE(nullptr, ::LoadLibraryW(L"iphlpapi.dll"));
    FakePlatform platform;
    if (GetParam()) platform.UseRealThreadsAndNotifications();
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4, kV6}), Adapter(0x700, 4, {kV4b})};
    });
    const auto attempt = [&](long failAt, HKESTRUNE_WATCH& handle) {
        g_allocationFailed = false;
        g_allocationsLeft = failAt;
        g_failingThread = ::GetCurrentThreadId();
        const DWORD result = KestruneWatchChanges(&Note, nullptr, KESTRUNE_WATCH_MAXIMUM_INTERVAL, &handle);
        g_failingThread = 0;
        return result;
    };
    // First use of everything on the way (the runtime's, the table's).
    HKESTRUNE_WATCH warm = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), attempt(-1, warm));
    KestruneReleaseWatch(warm);

    int failures = 0;
    for (long step = 0; step < 1000; ++step) {
        HKESTRUNE_WATCH handle = reinterpret_cast<HKESTRUNE_WATCH>(0x5EED);
        // The first failing attempt at a step may make first-use blocks of
        // its own path (the exception's); the second is measured.
        DWORD result = attempt(step, handle);
        if (!g_allocationFailed) {
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), result);
            KestruneReleaseWatch(handle);
            break;
        }
        const std::size_t threads = ThreadCount();
        const std::size_t live = handles::LiveCount();
        const HeapUse heap = HeapInUse();
        result = attempt(step, handle);
        ASSERT_TRUE(g_allocationFailed);
        ++failures;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), result) << "step " << step;
        EXPECT_EQ(reinterpret_cast<HKESTRUNE_WATCH>(0x5EED), handle) << "step " << step;
        EXPECT_EQ(threads, WaitForThreadCount(threads, kArrives)) << "step " << step;
        const HeapUse after = HeapInUse();
        EXPECT_EQ(heap.blocks, after.blocks) << "step " << step;
        EXPECT_EQ(heap.bytes, after.bytes) << "step " << step;
        EXPECT_EQ(live, handles::LiveCount()) << "step " << step;
    }
    EXPECT_GE(failures, 4) << "the registration makes fewer allocations than it should";
    const FakeState after = platform.Snapshot();
    EXPECT_EQ(after.registrations, after.cancellations);
    EXPECT_EQ(0, after.tablesOut);
}

// The scripted thread start and notifications, and the platform's own.
INSTANTIATE_TEST_SUITE_P(WatchRegistrations, AllocationFailures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RealThreadsAndNotifications" : "Scripted";
                         });

// The thread runs its whole first comparison, callback and self-cancel
// included, before the start returns: the handle must be out already.
TEST(WatchRegistrations, AThreadThatRunsBeforeTheStartReturnsFindsItsHandle) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3)};
        state.alternate = true;
        state.notifyOnThreadStart = true;
        state.resumeWaitsForThread = true;
    });
    const std::size_t threads = ThreadCount();
    Seen seen;
    seen.cancelOnFirst = true;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen));
    EXPECT_EQ(1u, seen.Count());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), seen.cancelResult.load());
    EXPECT_EQ(threads, WaitForThreadCount(threads, kArrives));
    KestruneReleaseWatch(seen.handle);
}

// The last allocation of a start comes once its thread exists (the handle
// table's): a start failing there, again and again, ends each thread it
// made (never from outside: a thread ended before it ran could take the
// process with it) and leaves the threads, the handles and the platform's
// registrations as they were, with no callback.
TEST(WatchRegistrations, StartsThatFailOnceTheirThreadExistsEndEachThreadAndLeaveNothing) {
    FakePlatform platform;
    platform.UseRealThreadsAndNotifications();
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4})}; });
    Seen seen;
    const auto attempt = [&](long failAt) {
        g_allocationFailed = false;
        g_allocationsLeft = failAt;
        g_failingThread = ::GetCurrentThreadId();
        seen.handle = reinterpret_cast<HKESTRUNE_WATCH>(0x5EED);
        const DWORD result = Watch(seen);
        g_failingThread = 0;
        return result;
    };
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), attempt(-1));
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(seen.handle));
    long last = -1;
    for (long step = 0; step < 1000; ++step) {
        const DWORD result = attempt(step);
        if (!g_allocationFailed) {
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), result);
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(seen.handle));
            break;
        }
        last = step;
    }
    ASSERT_GE(last, 0);
    const std::size_t threads = ThreadCount();
    const std::size_t live = handles::LiveCount();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), attempt(last)) << i;
        ASSERT_TRUE(g_allocationFailed);
        EXPECT_EQ(reinterpret_cast<HKESTRUNE_WATCH>(0x5EED), seen.handle) << i;
    }
    EXPECT_EQ(threads, WaitForThreadCount(threads, kArrives));
    EXPECT_EQ(live, handles::LiveCount());
    EXPECT_EQ(0u, seen.Count());
}

// Filter and tunnel pseudo-interfaces are rows of the interface and address
// tables that the adapter list never shows: whatever they do, nothing is
// reported; while nothing changes the adapter list is not read at all.
TEST(WatchRegistrations, PseudoInterfacesOfTheTablesAreNeverReported) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4})};
        state.pseudoInterfaces = {Adapter(0x900, 9, {Ipv4(169, 254, 1, 1, 16)}, 1, 1), Adapter(0x901, 10, {}, 2, 2)};
    });
    Seen seen;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen));
    const int listReadsAtStart = platform.Snapshot().listReads;
    int tableReads = platform.Snapshot().tableReads;
    const auto compare = [&] {
        ASSERT_TRUE(platform.FireInterfaceChange());
        ASSERT_TRUE(WaitForTableReads(platform, ++tableReads));
    };
    // Nothing changed: the tables alone tell.
    for (int i = 0; i < 3; ++i) compare();
    EXPECT_EQ(listReadsAtStart, platform.Snapshot().listReads) << "the list was read although nothing changed";
    // A pseudo-interface's states and addresses change.
    platform.Edit([](FakeState& state) {
        state.pseudoInterfaces[0].operStatus = 2;
        state.pseudoInterfaces[0].mediaState = 2;
        state.pseudoInterfaces[0].addresses.push_back(kV6);
        state.pseudoInterfaces[1].addresses.push_back(kV4b);
    });
    compare();
    EXPECT_EQ(listReadsAtStart, platform.Snapshot().listReads);
    // One comes and one goes: the adapter set may have changed, so the
    // list is read once, and shows no change either.
    platform.Edit([](FakeState& state) {
        state.pseudoInterfaces.erase(state.pseudoInterfaces.begin());
        state.pseudoInterfaces.push_back(Adapter(0x902, 11, {kV6}));
    });
    compare();
    compare();
    EXPECT_EQ(listReadsAtStart + 1, platform.Snapshot().listReads);
    // A change of the adapter itself is the first thing reported.
    platform.Edit([](FakeState& state) { state.adapters[0].addresses.push_back(kV4b); });
    ASSERT_TRUE(platform.FireAddressChange());
    ASSERT_TRUE(seen.WaitForCount(1));
    KestruneReleaseWatch(seen.handle);
    ASSERT_EQ(1u, seen.Count());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), seen.changes[0].dwKind);
    EXPECT_EQ(0x600u, seen.changes[0].ullLuid);
    EXPECT_STREQ(L"192.0.2.20", seen.changes[0].address.szAddress);
    EXPECT_EQ(0, platform.Snapshot().tablesOut);
}

// The tables' reading keeps the operational status and the media state
// apart: either one changing alone (the status down while the medium stays
// connected, the medium gone while the status stays up) is found and
// reported as what it is.
TEST(WatchRegistrations, TheTablesTellTheStatusAndTheMediaStateApart) {
    const struct {
        const char* what;
        std::uint32_t operStatus, mediaState;
        std::vector<DWORD> kinds;
    } cases[] = {
        {"status down, medium connected", KESTRUNE_OPER_STATUS_DOWN, KESTRUNE_MEDIA_CONNECTED,
         {KESTRUNE_CHANGE_OPER_STATUS}},
        {"status up, medium disconnected", KESTRUNE_OPER_STATUS_UP, KESTRUNE_MEDIA_DISCONNECTED,
         {KESTRUNE_CHANGE_MEDIA_STATE}},
        {"both", KESTRUNE_OPER_STATUS_DOWN, KESTRUNE_MEDIA_DISCONNECTED,
         {KESTRUNE_CHANGE_OPER_STATUS, KESTRUNE_CHANGE_MEDIA_STATE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.Edit([](FakeState& state) {
            state.adapters = {Adapter(0x600, 3, {kV4}, KESTRUNE_OPER_STATUS_UP, KESTRUNE_MEDIA_CONNECTED)};
        });
        Seen seen;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen));
        platform.Edit([&](FakeState& state) {
            state.adapters[0].operStatus = c.operStatus;
            state.adapters[0].mediaState = c.mediaState;
        });
        ASSERT_TRUE(platform.FireInterfaceChange());
        EXPECT_TRUE(seen.WaitForCount(c.kinds.size()));
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(seen.handle));
        std::vector<DWORD> kinds;
        for (const KESTRUNE_CHANGE& change : seen.changes) kinds.push_back(change.dwKind);
        EXPECT_EQ(c.kinds, kinds);
    }
}

// Until both notifications have been seen to arrive, the interval's
// comparisons go on (the platform may never deliver them); once both have,
// only the notifications (and the minute's safety poll) bring comparisons.
TEST(WatchRegistrations, OnceBothNotificationsArriveTheIntervalGivesWayToThem) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4})}; });
    Seen seen;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen, KESTRUNE_WATCH_MINIMUM_INTERVAL));
    const auto readsOver = [&](DWORD milliseconds) {
        const int before = platform.Snapshot().tableReads;
        ::Sleep(milliseconds);
        return platform.Snapshot().tableReads - before;
    };
    EXPECT_GE(readsOver(600), 4) << "no comparisons at the interval";
    // The interface notification alone is not enough: addresses may change without it.
    ASSERT_TRUE(platform.FireInterfaceChange());
    EXPECT_GE(readsOver(600), 4) << "the interval stopped with one notification seen";
    ASSERT_TRUE(platform.FireAddressChange());
    // The comparison the notification asked for, and one of the interval
    // that may have begun just before it, are over once the readings stand
    // still for a while (on a busy machine that can take long).
    for (int i = 0; i < 25 && readsOver(200) != 0; ++i) {
    }
    EXPECT_EQ(0, readsOver(600)) << "comparisons at the interval although the notifications arrive";
    // A change still comes with its notification.
    const int tableReads = platform.Snapshot().tableReads;
    platform.Edit([](FakeState& state) { state.adapters[0].addresses.push_back(kV4b); });
    ASSERT_TRUE(platform.FireAddressChange());
    ASSERT_TRUE(WaitForTableReads(platform, tableReads + 1));
    ASSERT_TRUE(seen.WaitForCount(1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(seen.handle));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), seen.changes[0].dwKind);
}

// Where the address table cannot be read, the adapter list finds the change.
TEST(WatchRegistrations, WithoutTheTablesTheListFindsTheChanges) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4})};
        state.tablesFailure = ERROR_NOT_SUPPORTED;
    });
    Seen seen;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(seen));
    platform.Edit([](FakeState& state) {
        state.adapters[0].operStatus = KESTRUNE_OPER_STATUS_DOWN;
        state.adapters[0].addresses = {kV6};
    });
    ASSERT_TRUE(platform.FireInterfaceChange());
    ASSERT_TRUE(seen.WaitForCount(3));
    KestruneReleaseWatch(seen.handle);
    ASSERT_EQ(3u, seen.Count());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_OPER_STATUS), seen.changes[0].dwKind);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_REMOVED), seen.changes[1].dwKind);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), seen.changes[2].dwKind);
}

// Eight registrations of one interval compare at the same moments and share
// the tables' reading of each: far fewer readings than eight apiece.
TEST(WatchRegistrations, RegistrationsThatFallDueTogetherShareOneReading) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4})};
        state.notifyResult = ERROR_NOT_SUPPORTED;  // the interval alone
    });
    constexpr int kRegistrations = 8;
    constexpr DWORD kInterval = KESTRUNE_WATCH_MINIMUM_INTERVAL;
    Seen seen[kRegistrations];
    for (Seen& one : seen) ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(one, kInterval));
    const int readsBefore = platform.Snapshot().tableReads;
    const DWORD start = ::GetTickCount();
    ::Sleep(20 * kInterval);
    const int reads = platform.Snapshot().tableReads - readsBefore;
    const DWORD elapsed = ::GetTickCount() - start;
    // A few more intervals than went by, for wakes that came late.
    const int intervals = static_cast<int>(elapsed / kInterval) + 1;
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 2 * intervals) << "registrations due together read apart (" << intervals << " intervals)";
    // A change still reaches every one of them.
    platform.Edit([](FakeState& state) { state.adapters[0].addresses.push_back(kV6); });
    for (Seen& one : seen) EXPECT_TRUE(one.WaitForCount(1));
    for (Seen& one : seen) KestruneReleaseWatch(one.handle);
    for (Seen& one : seen) EXPECT_EQ(1u, one.Count());
}

// The adapter snapshot without the interface table: media states unknown,
// and the table never read.
TEST(AdapterSnapshotFlags, NoMediaStateSkipsTheInterfaceTable) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4}, 1, KESTRUNE_MEDIA_CONNECTED)}; });
    const struct {
        DWORD flags;
        DWORD mediaState;
    } cases[] = {{0, KESTRUNE_MEDIA_CONNECTED}, {KESTRUNE_ADAPTERS_NO_MEDIA_STATE, KESTRUNE_MEDIA_UNKNOWN}};
    for (const auto& c : cases) {
        HKESTRUNE_ADAPTERS snapshot = nullptr;
        const int tableReads = platform.Snapshot().interfaceTableReads;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetAdaptersEx(c.flags, &snapshot));
        EXPECT_EQ(c.flags == 0 ? 1 : 0, platform.Snapshot().interfaceTableReads - tableReads) << c.flags;
        KESTRUNE_ADAPTER adapter{};
        adapter.cbSize = sizeof adapter;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetAdapter(snapshot, 0, &adapter));
        EXPECT_EQ(c.mediaState, adapter.dwMediaConnectState) << c.flags;
        EXPECT_EQ(0x600u, adapter.ullLuid);
        KestruneReleaseAdapters(snapshot);
    }
    HKESTRUNE_ADAPTERS untouched = reinterpret_cast<HKESTRUNE_ADAPTERS>(0x5EED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdaptersEx(0x2, &untouched));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdaptersEx(0x80000001, &untouched));
    EXPECT_EQ(reinterpret_cast<HKESTRUNE_ADAPTERS>(0x5EED), untouched);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneGetAdaptersEx(KESTRUNE_ADAPTERS_NO_MEDIA_STATE, nullptr));
}
