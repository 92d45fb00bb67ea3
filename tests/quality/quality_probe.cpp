// Line quality on Wine's real platform, run by namespace_test.sh inside its
// namespace after it has made the test host ignore echo requests: echoes
// are lost while TCP probes to the listener (192.0.2.1:8080) still
// measure; a closed port (8081) is a per-host failure; the default gateway
// is the host probed when none is named; cancels and deadlines end runs
// against a host that never answers (192.0.2.99, absent from the link)
// within their bound in each phase, one after another; 200
// runs leave nothing behind.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "KestruneApi.h"
#include "support/process_resources.h"

using kestrune::test::MeasureProcessMemory;
using kestrune::test::OpenHandleCount;
using kestrune::test::ThreadCount;
using kestrune::test::WaitForThreadCount;

namespace {

// Drives line-quality runs through the C API and checks their results, their time bounds and what
// they leave behind. Options fills a request, KestruneMeasureQuality starts the run and hands out
// its handle, and a test then waits or cancels, reads results through StateOf and HostOf, and
// releases the handle. Observer is the state that a test shares with the sample callback Observe,
// which counts samples and can cancel its own run. Observers live on the stack, so a run has to be
// done calling back before its observer goes out of scope.
KESTRUNE_QUALITY_OPTIONS Options(const WCHAR* const* hosts, DWORD hostCount, DWORD count) {
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.ppszHosts = hosts;
    options.dwHostCount = hostCount;
    options.dwCount = count;
    options.dwIntervalMilliseconds = 10;
    options.dwTimeoutMilliseconds = 200;
    return options;
}

KESTRUNE_QUALITY_HOST HostOf(HKESTRUNE_QUALITY run, DWORD index) {
    KESTRUNE_QUALITY_HOST host{};
    host.cbSize = sizeof host;
    // EXPECT is used because ASSERT needs a function that returns void. After a failure the helper
    // still returns, and the caller compares whatever the structure holds.
    EXPECT_EQ(0u, KestruneGetQualityHost(run, index, &host));
    return host;
}

DWORD StateOf(HKESTRUNE_QUALITY run) {
    KESTRUNE_QUALITY_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(0u, KestruneGetQualityResult(run, &result));
    return result.dwState;
}

// The tick count wraps at 2^32 ms, but the callers subtract two DWORDs, and that difference stays
// right across a wrap.
DWORD Now() { return ::GetTickCount(); }

struct Observer {
    HKESTRUNE_QUALITY handle = nullptr;
    std::atomic<int> samples{0};
    // Samples delivered after the cancel had returned; the tests expect this to stay 0.
    std::atomic<int> afterCancel{0};
    // Set once KestruneCancelQuality has returned, not before the call, so a sample delivered
    // while the cancel is under way isn't counted as late.
    std::atomic<bool> cancelled{false};
    // Counted from 0. The default -1 never matches, because samples starts at 0 and only rises.
    int cancelAt = -1;  // cancel from the callback at this sample
};

void WINAPI Observe(void* context, const KESTRUNE_QUALITY_SAMPLE* sample) {
    auto& observer = *static_cast<Observer*>(context);
    // A failed ASSERT leaves this callback only; the test itself goes on.
    ASSERT_EQ(sizeof(KESTRUNE_QUALITY_SAMPLE), sample->cbSize);
    // Checked before this call can cancel, so the sample that cancels isn't counted as one that
    // came after.
    if (observer.cancelled.load()) ++observer.afterCancel;
    // The comparison uses the count before the increment: with cancelAt 3 the fourth sample
    // cancels and samples ends at 4.
    if (observer.samples++ == observer.cancelAt) {
        EXPECT_EQ(0u, KestruneCancelQuality(observer.handle));
        // The run can't be over while its own callback is still executing, so a cancel made here
        // returns early and a zero wait times out. A cancel from another thread behaves
        // differently: there the run is already over when the call returns.
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), KestruneWaitQuality(observer.handle, 0));
        observer.cancelled = true;
    }
}

}  // namespace

TEST(FilteredEchoes, EchoesAreLostWhileTcpProbesMeasureAndAClosedPortFails) {
    const WCHAR* hosts[] = {L"192.0.2.1"};
    HKESTRUNE_QUALITY echo = nullptr;
    KESTRUNE_QUALITY_OPTIONS options = Options(hosts, 1, 5);
    // The three runs overlap, and the one options structure is changed between the starts. The
    // expected results hold only if each run works with the values it was started with.
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &echo));
    options.dwProbe = KESTRUNE_QUALITY_PROBE_TCP;
    options.dwTcpPort = 8080;
    HKESTRUNE_QUALITY tcp = nullptr, closed = nullptr;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &tcp));
    options.dwTcpPort = 8081;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &closed));
    for (HKESTRUNE_QUALITY run : {echo, tcp, closed}) {
        ASSERT_EQ(0u, KestruneWaitQuality(run, 20000));
        // A host that refuses or loses everything doesn't fail the run: all three end as
        // completed, and the failure is read per host.
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_STATE_COMPLETED), StateOf(run));
    }
    const KESTRUNE_QUALITY_HOST lost = HostOf(echo, 0), measured = HostOf(tcp, 0), refused = HostOf(closed, 0);
    EXPECT_EQ(5u, lost.dwSent);
    EXPECT_EQ(5u, lost.dwLost);
    EXPECT_EQ(5u, lost.dwLongestLossRun);
    // Lost echoes are a measurement, not an error, so the host error stays 0 even with all five
    // lost.
    EXPECT_EQ(0u, lost.dwError);
    EXPECT_EQ(5u, measured.dwReceived);
    EXPECT_EQ(0u, measured.dwError);
    EXPECT_LT(measured.dwRoundTripMaximum, 200000u);
    EXPECT_EQ(static_cast<DWORD>(WSAECONNREFUSED), refused.dwError);
    EXPECT_EQ(0u, refused.dwReceived);
    for (HKESTRUNE_QUALITY run : {echo, tcp, closed}) KestruneReleaseQuality(run);
}

TEST(FilteredEchoes, WithoutHostsTheDefaultGatewayIsProbed) {
    KESTRUNE_QUALITY_OPTIONS options = Options(nullptr, 0, 2);
    HKESTRUNE_QUALITY run = nullptr;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &run));
    ASSERT_EQ(0u, KestruneWaitQuality(run, 20000));
    const KESTRUNE_QUALITY_HOST gateway = HostOf(run, 0);
    // With no host named, the name field carries the gateway's address as text.
    EXPECT_STREQ(L"192.0.2.1", gateway.pszHost);
    EXPECT_STREQ(L"192.0.2.1", gateway.address.szAddress);
    EXPECT_EQ(2u, gateway.dwSent);
    KestruneReleaseQuality(run);
}

// A run against a host that never answers, cancelled from another thread
// or ended by its deadline at points across its life: before the first
// probe, while probes are awaited, between the last probe and its
// timeout. Every end comes within its bound.
TEST(Bounds, CancelAndDeadlineEndARunAgainstASilentHostInEveryPhase) {
    for (const DWORD probe :
         {static_cast<DWORD>(KESTRUNE_QUALITY_PROBE_ECHO), static_cast<DWORD>(KESTRUNE_QUALITY_PROBE_TCP)}) {
        // Thirty probes 10 ms apart go out in about 290 ms. So 0 falls at the start, 5 and 150
        // while probes are still being sent, and 400 after the last one, with its 2000 ms timeout
        // still open.
        for (const DWORD cancelAfter : {0u, 5u, 150u, 400u}) {
            SCOPED_TRACE(testing::Message() << "probe " << probe << ", cancel after " << cancelAfter << " ms");
            const WCHAR* silent[] = {L"192.0.2.99"};
            KESTRUNE_QUALITY_OPTIONS options = Options(silent, 1, 30);
            options.dwTimeoutMilliseconds = 2000;
            // The echo probe is what a zeroed structure asks for, so only TCP sets the kind and
            // the port.
            if (probe == KESTRUNE_QUALITY_PROBE_TCP) {
                options.dwProbe = probe;
                options.dwTcpPort = 8080;
            }
            Observer observer;
            ASSERT_EQ(0u, KestruneMeasureQuality(&options, &Observe, &observer, &observer.handle));
            ::Sleep(cancelAfter);
            const DWORD before = Now();
            EXPECT_EQ(0u, KestruneCancelQuality(observer.handle));
            observer.cancelled = true;
            // Far below the 2000 ms probe timeout, so a cancel that waited out a pending probe
            // would fail here.
            EXPECT_LT(Now() - before, 300u) << "the cancel returned late";
            // A zero wait succeeds at once because the cancel, made outside the callback, returns
            // when the run has ended.
            EXPECT_EQ(0u, KestruneWaitQuality(observer.handle, 0));
            EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_STATE_CANCELLED), StateOf(observer.handle));
            EXPECT_EQ(0, observer.afterCancel.load());
            KestruneReleaseQuality(observer.handle);
        }
        for (const DWORD deadline : {1u, 100u, 450u}) {
            SCOPED_TRACE(testing::Message() << "probe " << probe << ", deadline " << deadline << " ms");
            const WCHAR* silent[] = {L"192.0.2.99"};
            // Twenty probes are out after about 190 ms, so the 450 ms deadline falls while the
            // last timeouts are pending. A thousand probes need about 10 s, so the 1 ms and 100 ms
            // deadlines cut off the sending.
            KESTRUNE_QUALITY_OPTIONS options = Options(silent, 1, deadline == 450 ? 20 : 1000);
            options.dwTimeoutMilliseconds = 2000;
            options.dwDeadlineMilliseconds = deadline;
            if (probe == KESTRUNE_QUALITY_PROBE_TCP) {
                options.dwProbe = probe;
                options.dwTcpPort = 8080;
            }
            // Taken before the start call, so time spent starting the run counts against the bound
            // too.
            const DWORD before = Now();
            HKESTRUNE_QUALITY run = nullptr;
            ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &run));
            // Waits longer than the 300 ms of slack checked next, so a run that ends somewhat late
            // is reported as late rather than as a failed wait.
            ASSERT_EQ(0u, KestruneWaitQuality(run, deadline + 1000));
            EXPECT_LT(Now() - before, deadline + 300) << "the deadline ended the run late";
            EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_STATE_DEADLINE), StateOf(run));
            KestruneReleaseQuality(run);
        }
    }
}

TEST(Bounds, ACancelFromTheRunsOwnCallbackCallsNothingMore) {
    const WCHAR* hosts[] = {L"192.0.2.1"};
    KESTRUNE_QUALITY_OPTIONS options = Options(hosts, 1, 50);
    options.dwProbe = KESTRUNE_QUALITY_PROBE_TCP;
    options.dwTcpPort = 8080;
    Observer observer;
    observer.cancelAt = 3;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, &Observe, &observer, &observer.handle));
    // Needed because the cancel inside the callback returned before the run was over.
    ASSERT_EQ(0u, KestruneWaitQuality(observer.handle, 20000));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_STATE_CANCELLED), StateOf(observer.handle));
    EXPECT_EQ(4, observer.samples.load());
    EXPECT_EQ(0, observer.afterCancel.load());
    // The count of probes sent stops with the samples: no fifth probe was sent after the cancel.
    EXPECT_EQ(4u, HostOf(observer.handle, 0).dwSent);
    KestruneReleaseQuality(observer.handle);
}

TEST(Lifetime, TwoHundredRunsLeaveNoThreadHandleOrMemoryBehind) {
    // Odd runs probe a silent second host over TCP, even ones send echoes to the gateway twice. By
    // i % 3 a run is released when finished, after a sleep of 0 to 6 ms, or at once; the two
    // remainders together give all six combinations.
    auto run = [&](int i) {
        const WCHAR* hosts[] = {L"192.0.2.1", i % 2 == 1 ? L"192.0.2.99" : L"192.0.2.1"};
        KESTRUNE_QUALITY_OPTIONS options = Options(hosts, 2, 2);
        options.dwTimeoutMilliseconds = 50;
        if (i % 2 == 1) {
            options.dwProbe = KESTRUNE_QUALITY_PROBE_TCP;
            options.dwTcpPort = 8080;
        }
        Observer observer;
        ASSERT_EQ(0u, KestruneMeasureQuality(&options, &Observe, &observer, &observer.handle)) << i;
        if (i % 3 == 0) {
            ASSERT_EQ(0u, KestruneWaitQuality(observer.handle, 20000)) << i;
            const KESTRUNE_QUALITY_HOST host = HostOf(observer.handle, 0);
            ASSERT_EQ(2u, host.dwSent) << i << ": error " << host.dwError << ", state " << StateOf(observer.handle);
        } else if (i % 3 == 1) {
            ::Sleep(i % 7);
        }
        // The observer goes out of scope right after this, so the test relies on no callback
        // arriving once the release has returned.
        KestruneReleaseQuality(observer.handle);
    };
    for (int i = 0; i < 20; ++i) run(i);  // the first use's one-time allocations
    // A released run's thread ends a moment after the release returns.
    const auto settled = [] {
        ::Sleep(300);
        return ThreadCount();
    };
    // The thread count comes first because settled sleeps, which lets ending threads go before the
    // handles are counted.
    const std::size_t threads = settled(), handles = OpenHandleCount();
    const auto memory = MeasureProcessMemory();
    for (int i = 0; i < 200; ++i) run(i);
    EXPECT_EQ(threads, WaitForThreadCount(threads, 20000));
    // Called for its sleep alone; the count it returns isn't used.
    settled();
    EXPECT_EQ(handles, OpenHandleCount());
    const auto after = MeasureProcessMemory();
    // Spread over 200 runs this allows about 1310 bytes each, so a larger leak per run is caught
    // while allocator noise passes. The subtraction in the message is evaluated only on failure,
    // when the later figure is the larger one, so it can't wrap.
    EXPECT_LT(after.heapBytes, memory.heapBytes + 256 * 1024)
        << "the heap grew by " << (after.heapBytes - memory.heapBytes) << " bytes";
    EXPECT_LT(after.committedBytes, memory.committedBytes + 1024 * 1024)
        << "committed memory grew by " << (after.committedBytes - memory.committedBytes) << " bytes";
}
