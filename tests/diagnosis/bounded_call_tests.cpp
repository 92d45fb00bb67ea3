// The bounded call's workers on real threads: one worker serves calls one
// after another and ends by itself when idle; a worker given up on at the
// deadline or a cancel keeps its work's copies until the work returns, is
// never handed work again, and ends then; callers at once each have their
// own; a work that returns as the wait ends leaves no stale signal for the
// next call; no worker to be had is NotStarted with its code.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "net/bounded_call.h"
#include "support/scoped_system_calls.h"

using kestrune::BoundedEnd;
using kestrune::BoundedWorkers;
using kestrune::RunBounded;

namespace {

// Waits (polling; a few hundred ms when idle workers end) until no more
// than `count` workers run.
long WorkersAfterIdle(long count = 0) {
    for (int i = 0; i < 1000 && BoundedWorkers() > count; ++i) ::Sleep(5);
    return BoundedWorkers();
}

DWORD ThreadOf(HANDLE cancel = nullptr, DWORD milliseconds = 10000) {
    DWORD id = 0;
    const auto seen = std::make_shared<DWORD>(0);
    if (RunBounded([seen] { *seen = ::GetCurrentThreadId(); }, cancel, milliseconds) == BoundedEnd::Done) id = *seen;
    return id;
}

TEST(BoundedCall, CallsOneAfterAnotherShareAWorkerThatEndsWhenIdle) {
    ASSERT_EQ(0, WorkersAfterIdle());
    const auto token = std::make_shared<int>(7);
    const auto seen = std::make_shared<int>(0);
    ASSERT_EQ(BoundedEnd::Done, RunBounded([token, seen] { *seen = *token; }, nullptr, 10000));
    EXPECT_EQ(7, *seen);
    EXPECT_EQ(1, token.use_count()) << "the work's copies outlive the call";
    const DWORD first = ThreadOf();
    EXPECT_NE(0u, first);
    EXPECT_NE(::GetCurrentThreadId(), first);
    EXPECT_EQ(first, ThreadOf()) << "a new thread for the next call";
    EXPECT_EQ(1, BoundedWorkers());
    EXPECT_EQ(0, WorkersAfterIdle()) << "the idle worker did not end";
    EXPECT_NE(0u, ThreadOf()) << "no worker after the idle one ended";
}

TEST(BoundedCall, AWorkerGivenUpOnKeepsItsCopiesEndsWhenItsWorkReturnsAndIsNeverReused) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancel" : "deadline");
        ASSERT_EQ(0, WorkersAfterIdle());
        const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE cancel = ::CreateEventW(nullptr, TRUE, cancelled, nullptr);
        const auto token = std::make_shared<int>(1);
        const auto hung = std::make_shared<DWORD>(0);
        const auto returned = std::make_shared<std::atomic<bool>>(false);
        const ULONGLONG start = ::GetTickCount64();
        const BoundedEnd end = RunBounded(
            [token, hung, returned, release] {
                *hung = ::GetCurrentThreadId();
                ::WaitForSingleObject(release, 20000);
                *returned = true;
            },
            cancel, cancelled ? 10000 : 50);
        EXPECT_EQ(cancelled ? BoundedEnd::Cancelled : BoundedEnd::TimedOut, end);
        EXPECT_LT(::GetTickCount64() - start, 5000u) << "the caller waited for the work";
        EXPECT_EQ(2, token.use_count()) << "the hung work lost its copies";
        // The next calls run elsewhere, and park their worker, while the first hangs.
        const DWORD next = ThreadOf();
        EXPECT_NE(0u, next);
        EXPECT_EQ(next, ThreadOf());
        for (int i = 0; i < 1000 && *hung == 0; ++i) ::Sleep(1);
        EXPECT_NE(*hung, next);
        EXPECT_FALSE(returned->load());
        EXPECT_EQ(1, WorkersAfterIdle(1)) << "only the hung worker still runs";
        ::SetEvent(release);
        EXPECT_EQ(0, WorkersAfterIdle()) << "the given-up worker did not end after its work";
        EXPECT_TRUE(returned->load());
        EXPECT_EQ(1, token.use_count());
        ::CloseHandle(cancel);
        ::CloseHandle(release);
    }
}

// Each of two callers at once waits for the other's work to start: one
// worker for both would leave the second waiting until the first gave up.
DWORD WINAPI WaitForTheOther(void* parameter) {
    const HANDLE* events = static_cast<const HANDLE*>(parameter);
    const BoundedEnd end = RunBounded(
        [events] {
            ::SetEvent(events[0]);
            ::WaitForSingleObject(events[1], 10000);
        },
        nullptr, 10000);
    return end == BoundedEnd::Done && ::WaitForSingleObject(events[1], 0) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST(BoundedCall, CallersAtOnceEachHaveAWorker) {
    ASSERT_EQ(0, WorkersAfterIdle());
    ASSERT_NE(0u, ThreadOf());  // one worker parked for the first caller
    const HANDLE a = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE b = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE first[2] = {a, b}, second[2] = {b, a};
    const HANDLE threads[2] = {::CreateThread(nullptr, 0, &WaitForTheOther, first, 0, nullptr),
                               ::CreateThread(nullptr, 0, &WaitForTheOther, second, 0, nullptr)};
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, threads, TRUE, 20000));
    for (const HANDLE thread : threads) {
        DWORD code = 2;
        EXPECT_TRUE(::GetExitCodeThread(thread, &code));
        EXPECT_EQ(0u, code);
        ::CloseHandle(thread);
    }
    EXPECT_EQ(0, WorkersAfterIdle()) << "a worker more than one was kept";
    ::CloseHandle(a);
    ::CloseHandle(b);
}

// Works that return about as their wait ends, whatever the end: the call
// after each reads its own work's result, never a signal left by the one before.
TEST(BoundedCall, AWorkThatReturnsAsTheWaitEndsLeavesNothingForTheNextCall) {
    int gaveUp = 0;
    for (int i = 0; i < 200; ++i) {
        const auto pause = static_cast<DWORD>(i % 3);
        if (RunBounded([pause] { ::Sleep(pause); }, nullptr, 1) != BoundedEnd::Done) ++gaveUp;
        const auto seen = std::make_shared<int>(0);
        ASSERT_EQ(BoundedEnd::Done, RunBounded(
                                        [seen, i] {
                                            ::Sleep(1);
                                            *seen = i;
                                        },
                                        nullptr, 10000));
        ASSERT_EQ(i, *seen) << "Done before the work ran";
    }
    EXPECT_GT(gaveUp, 0);
    EXPECT_EQ(0, WorkersAfterIdle());
}

HANDLE WINAPI FailedCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return nullptr;
}

TEST(BoundedCall, NoWorkerToBeHadIsNotStartedWithItsCode) {
    ASSERT_EQ(0, WorkersAfterIdle());
    kestrune::test::ScopedSystemCalls calls;
    calls->CreateThread = &FailedCreateThread;
    bool ran = false;
    ::SetLastError(0);
    EXPECT_EQ(BoundedEnd::NotStarted, RunBounded([&ran] { ran = true; }, nullptr, 1000));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), ::GetLastError());
    EXPECT_FALSE(ran);
    EXPECT_EQ(0, BoundedWorkers());
}

}  // namespace
