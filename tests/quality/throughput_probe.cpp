// Throughput on Wine's real WinHTTP and sockets, run by throughput_test.sh
// inside its namespace: the test host's bulk web server on 192.0.2.1:8080
// (bodies of any length, a body that stops mid-way and holds its
// connection for six seconds, uploads), port 8081 closed. The link is
// unshaped here. The bounds of bytes and seconds, the end of the body, a
// server that stops answering mid-body (the deadline, a cancel), failures,
// the progress callback, and 200 runs counting what the process holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "KestruneApi.h"
#include "support/process_resources.h"

using namespace kestrune::test;

namespace {

KESTRUNE_THROUGHPUT_OPTIONS Options(const WCHAR* url) {
    KESTRUNE_THROUGHPUT_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszUrl = url;
    options.dwSeconds = 10;
    return options;
}

KESTRUNE_THROUGHPUT_RESULT ResultOf(HKESTRUNE_THROUGHPUT run) {
    KESTRUNE_THROUGHPUT_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(0u, KestruneGetThroughputResult(run, &result));
    return result;
}

ULONGLONG Now() { return ::GetTickCount64(); }

// One run to its end; the result.
KESTRUNE_THROUGHPUT_RESULT Measure(const KESTRUNE_THROUGHPUT_OPTIONS& options) {
    HKESTRUNE_THROUGHPUT run = nullptr;
    EXPECT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    if (run == nullptr) return KESTRUNE_THROUGHPUT_RESULT{};
    EXPECT_EQ(0u, KestruneWaitThroughput(run, 30000));
    const KESTRUNE_THROUGHPUT_RESULT result = ResultOf(run);
    KestruneReleaseThroughput(run);
    return result;
}

TEST(Ends, TheBodyTheBytesAndTheSeconds) {
    struct Case {
        const WCHAR* url;
        DWORD direction, seconds;
        ULONGLONG bytes;
        DWORD end;
        ULONGLONG moved;
    };
    const Case cases[] = {
        {L"http://192.0.2.1:8080/bytes/123457", 0, 10, 0, KESTRUNE_THROUGHPUT_END_BODY, 123457},
        {L"http://192.0.2.1:8080/bytes/0", 0, 10, 0, KESTRUNE_THROUGHPUT_END_BODY, 0},
        {L"http://192.0.2.1:8080/bytes/50000000", 0, 10, 1000001, KESTRUNE_THROUGHPUT_END_BYTES, 1000001},
        {L"http://192.0.2.1:8080/bytes/100", 0, 10, 5000, KESTRUNE_THROUGHPUT_END_BODY, 100},
        {L"http://192.0.2.1:8080/upload", KESTRUNE_THROUGHPUT_UPLOAD, 10, 3000017, KESTRUNE_THROUGHPUT_END_BODY,
         3000017},
        {L"http://192.0.2.1:8080/upload", KESTRUNE_THROUGHPUT_UPLOAD, 10, 1, KESTRUNE_THROUGHPUT_END_BODY, 1},
    };
    for (const Case& c : cases) {
        auto options = Options(c.url);
        options.dwDirection = c.direction;
        options.dwSeconds = c.seconds;
        options.ullBytes = c.bytes;
        const auto result = Measure(options);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_COMPLETED), result.dwState)
            << c.url << " " << result.dwError;
        EXPECT_EQ(c.end, result.dwEnd) << c.url;
        EXPECT_EQ(c.moved, result.ullBytes) << c.url;
        EXPECT_EQ(200u, result.dwStatus) << c.url;
        EXPECT_EQ(0u, result.dwError) << c.url;
        EXPECT_NE(static_cast<DWORD>(KESTRUNE_UNKNOWN), result.dwFirstByteMicroseconds) << c.url;
    }
}

TEST(Ends, TheSecondsBoundCutsAnEndlessBodyOnTime) {
    // A body far longer than a second's worth on this link.
    auto options = Options(L"http://192.0.2.1:8080/bytes/1000000000000");
    options.dwSeconds = 1;
    HKESTRUNE_THROUGHPUT run = nullptr;
    const ULONGLONG before = Now();
    ASSERT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    ASSERT_EQ(0u, KestruneWaitThroughput(run, 20000));
    EXPECT_LT(Now() - before, 5000u);
    const auto result = ResultOf(run);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_COMPLETED), result.dwState);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_END_SECONDS), result.dwEnd);
    EXPECT_GE(result.dwMilliseconds, 1000u);
    EXPECT_LT(result.dwMilliseconds, 2500u);
    EXPECT_GT(result.ullBytes, 0u);
    // The seconds add up to the bytes.
    ULONGLONG sum = 0;
    for (DWORD i = 0; i < result.dwSecondCount; ++i) {
        KESTRUNE_THROUGHPUT_SECOND second{};
        second.cbSize = sizeof second;
        ASSERT_EQ(0u, KestruneGetThroughputSecond(run, i, &second));
        sum += second.ullBytes;
    }
    EXPECT_EQ(result.ullBytes, sum);
    KESTRUNE_THROUGHPUT_SECOND past{};
    past.cbSize = sizeof past;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetThroughputSecond(run, result.dwSecondCount, &past));
    KestruneReleaseThroughput(run);
}

TEST(Failures, AStatusOutsideTwoHundredsAndAClosedPort) {
    struct Case {
        const WCHAR* url;
        DWORD error, status;
    };
    const Case cases[] = {
        {L"http://192.0.2.1:8080/nothing", 404, 404},
        {L"http://192.0.2.1:8081/bytes/100", 12029, 0},  // ERROR_WINHTTP_CANNOT_CONNECT
    };
    for (const Case& c : cases) {
        const auto result = Measure(Options(c.url));
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_FAILED), result.dwState) << c.url;
        EXPECT_EQ(c.error, result.dwError) << c.url;
        EXPECT_EQ(c.status, result.dwStatus) << c.url;
        EXPECT_EQ(0u, result.ullBytes) << c.url;
    }
}

// Waits until the run has read the stalled body's first part.
void WaitForStall(HKESTRUNE_THROUGHPUT run) {
    const ULONGLONG end = Now() + 10000;
    while (ResultOf(run).ullBytes < 100000 && Now() < end) ::Sleep(10);
    ASSERT_EQ(100000u, ResultOf(run).ullBytes);
    ::Sleep(200);  // the read is now waiting for bytes that never come
}

TEST(Stall, TheDeadlineAndTheSecondsEndARunWhoseServerStoppedMidBody) {
    // The deadline counts from the run's start, the seconds from the
    // transfer's: with both at one second the deadline comes first.
    struct Case {
        DWORD deadline, state, end, error;
    };
    const Case cases[] = {
        {1000, KESTRUNE_THROUGHPUT_STATE_DEADLINE, 0, ERROR_TIMEOUT},
        {0, KESTRUNE_THROUGHPUT_STATE_COMPLETED, KESTRUNE_THROUGHPUT_END_SECONDS, 0},
    };
    for (const Case& c : cases) {
        auto options = Options(L"http://192.0.2.1:8080/stall/100000");
        options.dwSeconds = 1;
        options.dwDeadlineMilliseconds = c.deadline;
        HKESTRUNE_THROUGHPUT run = nullptr;
        const ULONGLONG before = Now();
        ASSERT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
        ASSERT_EQ(0u, KestruneWaitThroughput(run, 10000));
        // Nothing waits for the read that waits for the server.
        EXPECT_LT(Now() - before, 2000u) << c.deadline;
        const auto result = ResultOf(run);
        EXPECT_EQ(c.state, result.dwState) << c.deadline;
        EXPECT_EQ(c.end, result.dwEnd) << c.deadline;
        EXPECT_EQ(c.error, result.dwError) << c.deadline;
        EXPECT_EQ(100000u, result.ullBytes) << c.deadline;
        EXPECT_EQ(200u, result.dwStatus) << c.deadline;
        KestruneReleaseThroughput(run);
    }
}

TEST(Stall, ACancelReturnsAtOnceWhileTheServerKeepsQuiet) {
    auto options = Options(L"http://192.0.2.1:8080/stall/100000");
    HKESTRUNE_THROUGHPUT run = nullptr;
    ASSERT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    WaitForStall(run);
    const ULONGLONG before = Now();
    EXPECT_EQ(0u, KestruneCancelThroughput(run));
    EXPECT_LT(Now() - before, 1000u) << "the cancel waited for the read";
    EXPECT_EQ(0u, KestruneWaitThroughput(run, 0));
    const auto result = ResultOf(run);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_CANCELLED), result.dwState);
    EXPECT_EQ(100000u, result.ullBytes);
    KestruneReleaseThroughput(run);
    // A release of a run that keeps quiet returns as soon.
    ASSERT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    WaitForStall(run);
    const ULONGLONG released = Now();
    KestruneReleaseThroughput(run);
    EXPECT_LT(Now() - released, 1000u) << "the release waited for the read";
}

struct Observer {
    HKESTRUNE_THROUGHPUT handle = nullptr;
    int cancelAt = -1;
    bool releaseInstead = false;
    std::atomic<int> calls{0}, afterCancel{0};
    std::atomic<bool> cancelled{false}, backwards{false};
    ULONGLONG lastBytes = 0;
    DWORD lastMilliseconds = 0;
};

void WINAPI Observe(void* context, const KESTRUNE_THROUGHPUT_PROGRESS* progress) {
    auto& observer = *static_cast<Observer*>(context);
    if (observer.cancelled.load()) ++observer.afterCancel;
    if (progress->ullBytes < observer.lastBytes || progress->dwMilliseconds < observer.lastMilliseconds)
        observer.backwards = true;
    observer.lastBytes = progress->ullBytes;
    observer.lastMilliseconds = progress->dwMilliseconds;
    if (++observer.calls == observer.cancelAt) {
        observer.cancelled = true;
        if (observer.releaseInstead)
            KestruneReleaseThroughput(observer.handle);
        else
            EXPECT_EQ(0u, KestruneCancelThroughput(observer.handle));
        // From the callback both return at once; the wait says "not yet"
        // (or, once released, that the handle is gone).
        EXPECT_EQ(observer.releaseInstead ? static_cast<DWORD>(ERROR_INVALID_HANDLE) : WAIT_TIMEOUT,
                  KestruneWaitThroughput(observer.handle, 0));
    }
}

TEST(Progress, ComesInOrderAndACancelFromItCallsNothingMore) {
    for (const bool release : {false, true}) {
        auto options = Options(L"http://192.0.2.1:8080/stall/100000");
        options.dwProgressMilliseconds = 50;
        Observer observer;
        observer.cancelAt = 5;
        observer.releaseInstead = release;
        ASSERT_EQ(0u, KestruneMeasureThroughput(&options, &Observe, &observer, &observer.handle));
        if (release) {
            const ULONGLONG end = Now() + 10000;
            while (!observer.cancelled.load() && Now() < end) ::Sleep(10);
            ::Sleep(300);
        } else {
            ASSERT_EQ(0u, KestruneWaitThroughput(observer.handle, 10000));
            EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_CANCELLED), ResultOf(observer.handle).dwState);
            KestruneReleaseThroughput(observer.handle);
        }
        EXPECT_EQ(5, observer.calls.load()) << release;
        EXPECT_EQ(0, observer.afterCancel.load()) << release;
        EXPECT_FALSE(observer.backwards.load()) << release;
    }
}

TEST(Lifetime, TwoHundredRunsLeaveNoThreadHandleOrMemoryBehind) {
    auto run = [&](int i) {
        auto options = Options(i % 4 == 3 ? L"http://192.0.2.1:8080/upload" : L"http://192.0.2.1:8080/bytes/200000");
        if (i % 4 == 3) {
            options.dwDirection = KESTRUNE_THROUGHPUT_UPLOAD;
            options.ullBytes = 100000;
        }
        options.dwProgressMilliseconds = 50;
        Observer observer;
        ASSERT_EQ(0u, KestruneMeasureThroughput(&options, &Observe, &observer, &observer.handle)) << i;
        if (i % 3 != 1) {
            ASSERT_EQ(0u, KestruneWaitThroughput(observer.handle, 20000)) << i;
            const auto result = ResultOf(observer.handle);
            ASSERT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_COMPLETED), result.dwState)
                << i << ": error " << result.dwError;
        } else {
            ::Sleep(i % 7);
        }
        KestruneReleaseThroughput(observer.handle);
    };
    for (int i = 0; i < 20; ++i) run(i);  // the first use's one-time allocations
    // A released run's threads end a moment after the release returns.
    const auto settled = [] {
        ::Sleep(500);
        return ThreadCount();
    };
    const std::size_t threads = settled(), handles = OpenHandleCount();
    const auto memory = MeasureProcessMemory();
    for (int i = 0; i < 200; ++i) run(i);
    // Fewer is fine: when the first counts were taken, Wine's WinHTTP may
    // still have held a connection of the first runs in its pool, with
    // the thread that closes it later.
    EXPECT_LE(WaitForThreadCount(threads, 20000), threads);
    settled();
    EXPECT_LE(OpenHandleCount(), handles);
    const auto after = MeasureProcessMemory();
    EXPECT_LT(after.heapBytes, memory.heapBytes + 256 * 1024)
        << "the heap grew by " << (after.heapBytes - memory.heapBytes) << " bytes";
    EXPECT_LT(after.committedBytes, memory.committedBytes + 1024 * 1024)
        << "committed memory grew by " << (after.committedBytes - memory.committedBytes) << " bytes";
}

}  // namespace
