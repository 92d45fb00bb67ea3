// KestruneWatchChanges and KestruneCancelWatch on a scripted adapter list:
// the notifications that the test fires itself wake the watch (the
// interval is then an hour, so nothing else does), or the shortest interval
// finds the changes; the thread, its events and its module reference are
// the real platform's.
#include "watch/fake_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "frame/handle_table.h"
#include "support/process_resources.h"

using namespace kestrune::test;
using kestrune::watch::ReadWatchedAdapters;
using kestrune::watch::WatchedAdapter;

namespace {

// kV4 and kV4b differ only in the last octet and share the /24 prefix, so a change that named the
// wrong one shows up in the address text and not in the prefix length.
const WatchedAddress kV4 = Ipv4(192, 0, 2, 10, 24);
const WatchedAddress kV4b = Ipv4(192, 0, 2, 20, 24);
const WatchedAddress kV6 = Ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 5}, 64);

// Bounds for waiting on something that is to happen at once; a test that
// passes never waits them out.
constexpr DWORD kArrives = 10000;

// The context of a registration: records what the callback saw, and acts
// as the test asks.
struct Recorder {
    // Guards `changes` alone. The counters around it are atomics because they must still count
    // correctly if two callbacks do run at once; the plain fields rely on the order in which
    // Record writes them.
    std::mutex mutex;
    std::condition_variable called;
    std::vector<KESTRUNE_CHANGE> changes;
    // Callbacks running at this moment. Record raises it on entry and lowers it at its end, so a
    // callback that finds it above 0 has overlapped another; `overlapped` then stays set for the
    // rest of the test.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> calls{0};
    std::atomic<DWORD> callbackThread{0};
    std::atomic<bool> oneThread{true};

    HKESTRUNE_WATCH handle = nullptr;  // KestruneWatchChanges writes it here
    // These flags and the two events below are read by the callback without a lock, so a test sets
    // them before it calls Watch.
    bool cancelOnFirstCall = false;
    bool releaseOnFirstCall = false;
    // A value that is none of the codes the tests expect, so a cancel that was never reached fails
    // the comparison instead of passing as ERROR_SUCCESS. Record writes both results before it
    // takes the mutex to add the change, so a test may read them once WaitForCount has returned
    // true.
    DWORD cancelResult = 0xFFFFFFFF;
    DWORD secondCancelResult = 0xFFFFFFFF;
    // The first call signals `entered` and waits for `release`.
    HANDLE entered = nullptr;
    HANDLE release = nullptr;

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return changes.size();
    }
    // The count is checked under the mutex before the first wait and after each wake, so changes
    // recorded before the call are not missed. False means that the time ran out.
    bool WaitForCount(std::size_t count, DWORD milliseconds = kArrives) {
        std::unique_lock<std::mutex> lock(mutex);
        return called.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return changes.size() >= count; });
    }
    // Returns a copy, which the test can walk without the mutex while further callbacks add to the
    // original.
    std::vector<KESTRUNE_CHANGE> Changes() {
        std::lock_guard<std::mutex> lock(mutex);
        return changes;
    }
};

// The callback of most tests here. It checks for overlap and for a change of thread, then blocks,
// cancels or releases if the test asked for it, and records the change last. WaitForCount(1)
// therefore also means that the first call's cancel or release has returned.
void WINAPI Record(void* context, const KESTRUNE_CHANGE* change) {
    Recorder& recorder = *static_cast<Recorder*>(context);
    if (recorder.inside.fetch_add(1) != 0) recorder.overlapped = true;
    const DWORD self = ::GetCurrentThreadId();
    DWORD expected = 0;
    // The first call swaps 0 for its own thread id. On a later call the exchange fails and loads
    // the stored id into `expected`: with 1234 stored, a call on thread 1234 finds the two equal
    // and passes, while one on thread 5678 clears `oneThread`.
    if (!recorder.callbackThread.compare_exchange_strong(expected, self) && expected != self)
        recorder.oneThread = false;
    const bool first = recorder.calls.fetch_add(1) == 0;
    if (first && recorder.entered != nullptr) {
        ::SetEvent(recorder.entered);
        ::WaitForSingleObject(recorder.release, kArrives);
    }
    // Cancels from inside the callback, where waiting for the running callback to end would
    // deadlock. The second call checks that repeating it there succeeds as well.
    if (first && recorder.cancelOnFirstCall) {
        recorder.cancelResult = KestruneCancelWatch(recorder.handle);
        recorder.secondCancelResult = KestruneCancelWatch(recorder.handle);
    }
    // After this the handle is dead, but the recorder belongs to the test and not to the
    // registration, so the lines below may go on using it.
    if (first && recorder.releaseOnFirstCall) KestruneReleaseWatch(recorder.handle);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.changes.push_back(*change);
    }
    // A waiter can see the new change before these last two lines have run. A test must therefore
    // cancel or release from outside, or wait for the watch's thread to end, before its recorder
    // goes out of scope.
    recorder.inside.fetch_sub(1);
    recorder.called.notify_all();
}

// The recorder is both the callback's context and the place the handle is written to, so it has to
// stay at one address for as long as callbacks can run. With the default interval only a fired
// notification brings a comparison within a test's time.
DWORD Watch(Recorder& recorder, DWORD interval = KESTRUNE_WATCH_MAXIMUM_INTERVAL) {
    return KestruneWatchChanges(&Record, &recorder, interval, &recorder.handle);
}

struct Event {
    // Manual reset and initially unset: once signalled it stays so, and a wait that begins after
    // the SetEvent still returns at once.
    Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { ::CloseHandle(handle); }
    HANDLE handle;
};

}  // namespace

TEST(WatchChanges, RefusesNullArgumentsAndHandlesThatAreNoRegistration) {
    FakePlatform platform;
    Recorder recorder;
    // A marker that is not null, so that a failing call that writes anything to the handle, even
    // nullptr, is noticed. It serves below as a handle that was never issued.
    HKESTRUNE_WATCH untouched = reinterpret_cast<HKESTRUNE_WATCH>(0x5EED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneWatchChanges(nullptr, &recorder, 0, &untouched));
    EXPECT_EQ(reinterpret_cast<HKESTRUNE_WATCH>(0x5EED), untouched);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneWatchChanges(&Record, &recorder, 0, nullptr));
    // The arguments are checked before anything is registered with the platform, so a refused call
    // has nothing to undo.
    EXPECT_EQ(0, platform.Snapshot().registrations);

    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCancelWatch(nullptr));
    // Never handed out: refused without being read.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(untouched));
    KestruneReleaseWatch(nullptr);
    KestruneReleaseWatch(untouched);

    // A cancelled registration stays valid until its release.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
    ASSERT_NE(nullptr, recorder.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(recorder.handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(recorder.handle));
    // One cancellation for the address notification and one for the interface notification. The
    // repeated cancel adds none; if it undid them again the count would be 4.
    EXPECT_EQ(2, platform.Snapshot().cancellations);
    KestruneReleaseWatch(recorder.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(recorder.handle));
    KestruneReleaseWatch(recorder.handle);
    EXPECT_EQ(0u, recorder.Count());
}

TEST(WatchChanges, TwoThreadsReleasingOrCancellingOneRegistrationAtOnceStopItOnce) {
    FakePlatform platform;
    for (int round = 0; round < 200; ++round) {
        Recorder recorder;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
        // Both threads spin on this flag, so that they reach the library as close together as
        // possible; thread start-up alone would mostly run them one after the other.
        std::atomic<bool> go{false};
        DWORD cancelled = 0xFFFFFFFF;
        std::thread first([&] {
            while (!go) {
            }
            KestruneReleaseWatch(recorder.handle);
        });
        // Every other round the second thread only cancels.
        std::thread second([&] {
            while (!go) {
            }
            if (round % 2 == 0)
                KestruneReleaseWatch(recorder.handle);
            else
                cancelled = KestruneCancelWatch(recorder.handle);
        });
        go = true;
        first.join();
        second.join();
        // Either answer is right, depending on who was first: ERROR_SUCCESS if the cancel found
        // the handle before the release took it, ERROR_INVALID_HANDLE if it came after.
        // `cancelled` is a plain variable and may be read only because the thread has been joined.
        if (round % 2 == 1) {
            ASSERT_TRUE(cancelled == ERROR_SUCCESS || cancelled == ERROR_INVALID_HANDLE) << round << ": " << cancelled;
        }
        ASSERT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(recorder.handle)) << round;
    }
    const FakeState after = platform.Snapshot();
    // Each round registers two notifications. A stop that ran twice would push the cancellations
    // above the registrations, and one that was lost would leave them below.
    EXPECT_EQ(after.registrations, after.cancellations);
}

TEST(WatchChanges, ANotificationBringsEveryChangeInOrder) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4}), Adapter(0x700, 4, {kV6})}; });
    Recorder recorder;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
    EXPECT_EQ(2, platform.Snapshot().registrations);

    // A notification with nothing changed calls nothing back.
    ASSERT_TRUE(platform.FireAddressChange());
    // All of the edits go into one call, because the order checked below is the order within a
    // single comparison: first what the vanished adapter loses, then the changes of the one that
    // stays.
    platform.Edit([](FakeState& state) {
        state.adapters[0].addresses.push_back(kV4b);
        state.adapters[0].operStatus = KESTRUNE_OPER_STATUS_DOWN;
        state.adapters[0].mediaState = KESTRUNE_MEDIA_DISCONNECTED;
        state.adapters.erase(state.adapters.begin() + 1);
    });
    ASSERT_TRUE(platform.FireInterfaceChange());
    ASSERT_TRUE(recorder.WaitForCount(5));

    const std::vector<KESTRUNE_CHANGE> changes = recorder.Changes();
    // Two changes for adapter 0x700 (its address removed, then the adapter itself) and three for
    // 0x600 (status, media state, address added). The removals still carry the LUID, index and
    // address of an adapter that is no longer in the list.
    ASSERT_EQ(5u, changes.size());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_REMOVED), changes[0].dwKind);
    EXPECT_EQ(0x700u, changes[0].ullLuid);
    EXPECT_STREQ(L"fd00::5", changes[0].address.szAddress);
    EXPECT_EQ(64, changes[0].address.bPrefixLength);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADAPTER_REMOVED), changes[1].dwKind);
    EXPECT_EQ(4u, changes[1].dwIfIndex);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_OPER_STATUS), changes[2].dwKind);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_DOWN), changes[2].dwOperStatus);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_MEDIA_STATE), changes[3].dwKind);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_MEDIA_DISCONNECTED), changes[3].dwMediaConnectState);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), changes[4].dwKind);
    EXPECT_EQ(0x600u, changes[4].ullLuid);
    EXPECT_EQ(3u, changes[4].dwIfIndex);
    EXPECT_EQ(KESTRUNE_FAMILY_IPV4, changes[4].address.wFamily);
    EXPECT_STREQ(L"192.0.2.20", changes[4].address.szAddress);
    for (const KESTRUNE_CHANGE& change : changes) EXPECT_EQ(sizeof(KESTRUNE_CHANGE), change.cbSize);

    KestruneReleaseWatch(recorder.handle);
    const FakeState after = platform.Snapshot();
    EXPECT_EQ(2, after.cancellations);
    EXPECT_EQ(nullptr, after.interfaceCallback);
    EXPECT_EQ(0, after.tablesOut);
    EXPECT_FALSE(recorder.overlapped);
    EXPECT_EQ(5u, recorder.Count());
}

TEST(WatchChanges, WhereTheNotificationsAreRefusedTheIntervalFindsTheChange) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4})};
        state.notifyResult = ERROR_NOT_SUPPORTED;
    });
    Recorder recorder;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder, 1));  // held at the shortest interval
    platform.Edit([](FakeState& state) { state.adapters[0].addresses.push_back(kV6); });
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), recorder.Changes()[0].dwKind);
    KestruneReleaseWatch(recorder.handle);
    // The start succeeded although both notifications were refused, and the release must not
    // cancel registrations that were never made.
    EXPECT_EQ(0, platform.Snapshot().cancellations);
}

TEST(WatchChanges, CallbacksOfARegistrationComeOneAtATimeOnItsThread) {
    FakePlatform platform;
    // Every reading differs from the last: each comparison finds a change.
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3)};
        state.alternate = true;
    });
    Recorder recorder;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder, 1));
    std::atomic<bool> firing{true};
    std::vector<std::thread> notifiers;
    // Four threads fire both notifications without pause, so that new ones keep arriving while a
    // callback is running. They must still be served one after another by the watch's thread.
    for (int i = 0; i < 4; ++i) {
        notifiers.emplace_back([&] {
            while (firing) {
                platform.FireInterfaceChange();
                platform.FireAddressChange();
            }
        });
    }
    EXPECT_TRUE(recorder.WaitForCount(200));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(recorder.handle));
    // Counted directly after the cancel returns, while the notifiers are still firing. Comparing
    // again once they have been joined gives a late callback time to show itself.
    const std::size_t seen = recorder.Count();
    firing = false;
    for (std::thread& notifier : notifiers) notifier.join();
    EXPECT_FALSE(recorder.overlapped);
    EXPECT_TRUE(recorder.oneThread);
    EXPECT_NE(::GetCurrentThreadId(), recorder.callbackThread.load());
    EXPECT_EQ(seen, recorder.Count()) << "a callback ran after cancelling returned";
    KestruneReleaseWatch(recorder.handle);
}

TEST(WatchChanges, CancellingOrReleasingWaitsForTheRunningCallbackAndNothingFollows) {
    // The same rules hold for both ways of stopping, so one pass stops with a cancel and the other
    // with a release.
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "cancel");
        FakePlatform platform;
        platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3)}; });
        Event entered, letGo;
        Recorder recorder;
        recorder.entered = entered.handle;
        recorder.release = letGo.handle;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
        // Three changes in one comparison; the first callback holds on.
        platform.Edit([](FakeState& state) { state.adapters[0].addresses = {kV4, kV4b, kV6}; });
        ASSERT_TRUE(platform.FireInterfaceChange());
        // Only once the callback is known to be inside its wait may the stopper start; a stop that
        // came earlier could end the watch with no callback running.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(entered.handle, kArrives));

        std::atomic<bool> stopped{false};
        DWORD result = 0xFFFFFFFF;
        std::thread stopper([&] {
            if (release) {
                KestruneReleaseWatch(recorder.handle);
                result = ERROR_SUCCESS;
            } else {
                result = KestruneCancelWatch(recorder.handle);
            }
            stopped = true;
        });
        // Still inside the callback: the cancel must wait for it.
        ::Sleep(200);
        EXPECT_FALSE(stopped);
        ::SetEvent(letGo.handle);
        stopper.join();
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), result);
        // The first change was delivered; the two behind it never are.
        EXPECT_EQ(1u, recorder.Count());
        platform.Edit([](FakeState& state) { state.adapters.clear(); });
        // Once stopped, the registration has no callback left with the platform, so there is
        // nothing to fire, even though the emptied list would be a change.
        EXPECT_FALSE(platform.FireInterfaceChange());
        ::Sleep(100);
        EXPECT_EQ(1u, recorder.Count());
        // The real release after the cancel pass. In the release pass the handle is already gone
        // and this call does nothing.
        KestruneReleaseWatch(recorder.handle);
    }
}

TEST(WatchChanges, ACallbackCancelsItsOwnRegistrationAndItsThreadEnds) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3)}; });
    const std::size_t threadsBefore = ThreadCount();
    Recorder recorder;
    recorder.cancelOnFirstCall = true;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
    platform.Edit([](FakeState& state) { state.adapters[0].addresses = {kV4, kV4b, kV6}; });
    ASSERT_TRUE(platform.FireInterfaceChange());
    ASSERT_TRUE(recorder.WaitForCount(1));
    // The cancel ran on the watch's own thread and so could not wait for that thread to end. The
    // test waits here instead, which also keeps the recorder alive until the thread is done with
    // it.
    EXPECT_EQ(threadsBefore, WaitForThreadCount(threadsBefore, kArrives));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), recorder.cancelResult);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), recorder.secondCancelResult);
    // The comparison found three added addresses. The first callback cancelled, so the other two
    // are dropped even though they were already found.
    EXPECT_EQ(1u, recorder.Count());
    const FakeState after = platform.Snapshot();
    EXPECT_EQ(2, after.cancellations);
    // Cancelled only: the handle stays until its release.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(recorder.handle));
    KestruneReleaseWatch(recorder.handle);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(recorder.handle));
}

// Releasing inside the callback gives up the handle while the thread is still working for the
// registration. The thread must finish its callback, deliver nothing more and clean up by itself,
// which the thread count, the cancellations and the live handle count show together.
TEST(WatchChanges, ACallbackReleasesItsOwnRegistrationAndTheThreadFreesIt) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3)}; });
    const std::size_t threadsBefore = ThreadCount();
    const std::size_t live = kestrune::handles::LiveCount();
    Recorder recorder;
    recorder.releaseOnFirstCall = true;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
    platform.Edit([](FakeState& state) { state.adapters[0].addresses = {kV4, kV4b, kV6}; });
    ASSERT_TRUE(platform.FireInterfaceChange());
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(threadsBefore, WaitForThreadCount(threadsBefore, kArrives));
    EXPECT_EQ(1u, recorder.Count());
    EXPECT_EQ(2, platform.Snapshot().cancellations);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelWatch(recorder.handle));
    EXPECT_EQ(live, kestrune::handles::LiveCount());
}

TEST(WatchChanges, TheHandleIsWrittenBeforeTheFirstCallbackCanRun) {
    FakePlatform platform;
    // With readings that alternate and a notification at thread start, the first callback is due
    // as soon as the thread runs. It cancels through `recorder.handle`: were that still null, the
    // cancel would give ERROR_INVALID_PARAMETER instead of the success expected below.
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3)};
        state.alternate = true;
        state.notifyOnThreadStart = true;
    });
    const std::size_t threadsBefore = ThreadCount();
    Recorder recorder;
    recorder.cancelOnFirstCall = true;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder));
    ASSERT_TRUE(recorder.WaitForCount(1));
    EXPECT_EQ(threadsBefore, WaitForThreadCount(threadsBefore, kArrives));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), recorder.cancelResult);
    KestruneReleaseWatch(recorder.handle);
}

TEST(WatchChanges, AFailedStartGivesItsCodeAndLeavesNothing) {
    const std::size_t threadsBefore = ThreadCount();
    {
        FakePlatform platform;
        platform.Edit([](FakeState& state) { state.listFailure = ERROR_NOT_ENOUGH_MEMORY; });
        Recorder recorder;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), Watch(recorder));
        EXPECT_EQ(nullptr, recorder.handle);
        const FakeState after = platform.Snapshot();
        // Compared with each other and not with a fixed number, so the test does not depend on
        // whether the notifications are registered before or after the list is first read.
        EXPECT_EQ(after.registrations, after.cancellations);
    }
    {
        FakePlatform platform;
        platform.Edit([](FakeState& state) {
            state.adapters = {Adapter(0x600, 3)};
            state.threadStartFails = true;
        });
        Recorder recorder;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), Watch(recorder));
        EXPECT_EQ(nullptr, recorder.handle);
        const FakeState after = platform.Snapshot();
        // When the thread fails to start, both notifications are already registered, so the
        // failing start has to cancel them itself.
        EXPECT_EQ(2, after.cancellations);
        EXPECT_EQ(0, after.tablesOut);
    }
    EXPECT_EQ(threadsBefore, ThreadCount());
}

TEST(WatchChanges, TheAdapterListIsAskedAgainWhileItGrowsUpToABound) {
    // The bound of the adapter list fetch that the watch shares with the
    // adapter snapshot.
    constexpr int kAdapterListAttempts = kestrune::kListFetchAttempts;
    // `overflowAnswers` is how often the list is reported as too large for the buffer, with -1 for
    // every time. One such answer costs a second read; one fewer than the bound succeeds on the
    // last permitted read; as many as the bound gives ERROR_RETRY with no read beyond it.
    const struct {
        int overflowAnswers;
        DWORD result;
        int reads;
    } cases[] = {
        {0, ERROR_SUCCESS, 1},
        {1, ERROR_SUCCESS, 2},
        {kAdapterListAttempts - 1, ERROR_SUCCESS, kAdapterListAttempts},
        {kAdapterListAttempts, ERROR_RETRY, kAdapterListAttempts},
        {-1, ERROR_RETRY, kAdapterListAttempts},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        platform.Edit([&](FakeState& state) {
            state.adapters = {Adapter(0x600, 3, {kV4, kV6})};
            state.overflowAnswers = c.overflowAnswers;
        });
        // Starts with a record of LUID 1, which tells a replaced list (LUID 0x600) from one that
        // was left alone.
        std::vector<WatchedAdapter> adapters = {Adapter(1, 1)};
        EXPECT_EQ(c.result, ReadWatchedAdapters(adapters)) << c.overflowAnswers;
        EXPECT_EQ(c.reads, platform.Snapshot().listReads) << c.overflowAnswers;
        if (c.result == ERROR_SUCCESS) {
            ASSERT_EQ(1u, adapters.size());
            EXPECT_EQ(0x600u, adapters[0].luid);
            EXPECT_EQ(2u, adapters[0].addresses.size());
        } else {
            ASSERT_EQ(1u, adapters.size()) << "a failed reading leaves the records alone";
            EXPECT_EQ(1u, adapters[0].luid);
        }
    }
    // No adapter at all is an empty list, not a failure.
    FakePlatform platform;
    std::vector<WatchedAdapter> adapters = {Adapter(1, 1)};
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ReadWatchedAdapters(adapters));
    EXPECT_TRUE(adapters.empty());
}

// The thread, its event and its module reference are the platform's own;
// the list is scripted so that a cycle costs no real adapter reading.
TEST(WatchChanges, AThousandRegistrationsLeakNoThreadHandleOrMemory) {
    // Loaded, as it is in every process that has the library loaded.
    ASSERT_NE(nullptr, ::LoadLibraryW(L"iphlpapi.dll"));
    FakePlatform platform;
    platform.UseRealThreadsAndNotifications();
    platform.Edit([](FakeState& state) { state.adapters = {Adapter(0x600, 3, {kV4, kV6})}; });
    int round = 0;
    // An ASSERT inside a lambda only leaves the lambda, so the loop below has to look for a fatal
    // failure itself.
    const auto cycle = [&] {
        Recorder recorder;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Watch(recorder, 0));
        // Every other one is cancelled before its release.
        if (++round % 2 == 0) {
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelWatch(recorder.handle));
        }
        KestruneReleaseWatch(recorder.handle);
    };
    // A failed cycle ends the test at once.
    const auto cycles = [&](int count) {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) cycle();
    };
    cycles(20);  // first-use allocations of the runtime
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::size_t handles = OpenHandleCount();
    const std::size_t threads = ThreadCount();
    const std::size_t heap = HeapBytesInUse();
    cycles(1000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Where the handles cannot be counted both readings would be 0 and the comparison below would
    // pass without proving anything.
    EXPECT_NE(0u, handles) << "no way to count the process's handles";
    EXPECT_EQ(handles, OpenHandleCount());
    // Compared without waiting: these registrations are released from the test's thread, and their
    // threads have to be gone by the time the release returns.
    EXPECT_EQ(threads, ThreadCount());
    // A watch costs some hundred bytes: a leaked one per cycle would be 100 KiB and more.
    EXPECT_LT(HeapBytesInUse(), heap + 16 * 1024);
}

// A registration that cancels and releases itself on its first change and
// then signals `done`; the callback touches its context only before that, so
// one context serves every cycle.
struct SelfCancel {
    HKESTRUNE_WATCH handle = nullptr;
    DWORD result = 0xFFFFFFFF;
    std::atomic<int> calls{0};
    // Auto reset: the wait of one cycle consumes the signal, so the next cycle starts with the
    // event unset.
    HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~SelfCancel() { ::CloseHandle(done); }
};

// Signals as its very last step, because the test may then reset the context and start the next
// registration while this thread is still on its way out. The handle is likewise used only before
// that, since the next cycle overwrites it.
void WINAPI CancelOnFirstChange(void* context, const KESTRUNE_CHANGE*) {
    SelfCancel& self = *static_cast<SelfCancel*>(context);
    if (self.calls.fetch_add(1) != 0) return;
    self.result = KestruneCancelWatch(self.handle);
    KestruneReleaseWatch(self.handle);
    ::SetEvent(self.done);
}

TEST(WatchChanges, AThousandSelfCancellingRegistrationsLeakNothingEither) {
    FakePlatform platform;
    platform.Edit([](FakeState& state) {
        state.adapters = {Adapter(0x600, 3, {kV4})};
        state.alternate = true;  // every comparison finds a change
    });
    SelfCancel self;
    const auto cycle = [&] {
        // Reset before the new registration exists, when no callback can be using the context.
        self.calls = 0;
        self.result = 0xFFFFFFFF;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  KestruneWatchChanges(&CancelOnFirstChange, &self, KESTRUNE_WATCH_MAXIMUM_INTERVAL, &self.handle));
        ASSERT_TRUE(platform.FireInterfaceChange());
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(self.done, kArrives));
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), self.result);
    };
    const auto cycles = [&](int count) {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) cycle();
    };
    const std::size_t threadsAtStart = ThreadCount();
    cycles(20);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // `done` is signalled before the thread ends, and a thread still on its way out holds handles
    // and heap blocks. The baselines are taken only when the last thread has gone, and the final
    // readings wait for the same reason.
    ASSERT_EQ(threadsAtStart, WaitForThreadCount(threadsAtStart, kArrives));
    const std::size_t handles = OpenHandleCount();
    const std::size_t heap = HeapBytesInUse();
    cycles(1000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(threadsAtStart, WaitForThreadCount(threadsAtStart, kArrives));
    EXPECT_EQ(handles, OpenHandleCount());
    EXPECT_LT(HeapBytesInUse(), heap + 16 * 1024);
    const FakeState after = platform.Snapshot();
    EXPECT_EQ(after.registrations, after.cancellations);
}

// The DLL itself, loaded by this test alone: a registration holds it loaded
// only while its thread runs.
TEST(WatchChanges, TheLibraryUnloadsOnceItsRegistrationsAreReleased) {
    // GetModuleHandleW adds no reference, so asking here and at the end does not itself keep the
    // library loaded.
    ASSERT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "the library is loaded already";
    HMODULE library = ::LoadLibraryW(L"Kestrune.dll");
    ASSERT_NE(nullptr, library);
    // The calls go through the DLL's exports, not through the copy linked into this program. No
    // FakePlatform is set up, so the DLL watches the machine's real adapters.
    const auto watchChanges = reinterpret_cast<decltype(&KestruneWatchChanges)>(
        reinterpret_cast<void*>(::GetProcAddress(library, "KestruneWatchChanges")));
    const auto releaseWatch = reinterpret_cast<decltype(&KestruneReleaseWatch)>(
        reinterpret_cast<void*>(::GetProcAddress(library, "KestruneReleaseWatch")));
    ASSERT_NE(nullptr, watchChanges);
    ASSERT_NE(nullptr, releaseWatch);
    Recorder recorder;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), watchChanges(&Record, &recorder, 0, &recorder.handle));
        releaseWatch(recorder.handle);
    }
    // Gives back the only reference the test took. The module is gone afterwards only if each of
    // the three registrations has dropped its own, so all of them must be released before this.
    ASSERT_TRUE(::FreeLibrary(library));
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "a registration kept the library loaded";
}
