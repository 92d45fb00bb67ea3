// Throughput: the bounds of the options, the rates and the
// cutting into seconds on tables; the options KestruneMeasureThroughput
// refuses before anything is sent; and, through the seam, a WinHTTP whose
// body comes slowly or stops (what Wine's own cannot be made to do on
// cue): the deadline and a cancel end the run while the read still waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "frame/handle_table.h"
#include "quality/throughput_rules.h"
#include "support/scoped_system_calls.h"

using namespace kestrune;
using namespace kestrune::quality;

namespace {

TEST(ThroughputRules, SettingsOfTheOptions) {
    struct Case {
        ThroughputNumbers numbers;
        bool valid;
        std::uint32_t seconds, deadline, progress;
    };
    const std::uint64_t tib = KESTRUNE_THROUGHPUT_MAXIMUM_BYTES;
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, true, 10, 20000, 250},
        {{KESTRUNE_THROUGHPUT_DOWNLOAD, 1, 0, 50, 1000}, true, 1, 1000, 50},
        {{0, 600, tib, 10000, 900000}, true, 600, 900000, 10000},
        {{0, 601, 0, 0, 0}, false, 0, 0, 0},          // too many seconds
        {{0, 0xFFFFFFFFu, 0, 0, 0}, false, 0, 0, 0},  // far too many
        {{0, 0, tib + 1, 0, 0}, false, 0, 0, 0},      // too many bytes
        {{0, 0, ~0ull, 0, 0}, false, 0, 0, 0},
        {{3, 0, 0, 0, 0}, false, 0, 0, 0},                           // an unknown direction
        {{KESTRUNE_THROUGHPUT_UPLOAD, 0, 0, 0, 0}, false, 0, 0, 0},  // an upload of nothing
        {{KESTRUNE_THROUGHPUT_UPLOAD, 0, 1, 0, 0}, true, 10, 20000, 250},
        {{KESTRUNE_THROUGHPUT_UPLOAD, 0, 0xFFFFFFFFull, 0, 0}, true, 10, 20000, 250},
        {{KESTRUNE_THROUGHPUT_UPLOAD, 0, 0x100000000ull, 0, 0}, false, 0, 0, 0},
        {{0, 0, 0, 49, 0}, false, 0, 0, 0},  // progress too often
        {{0, 0, 0, 10001, 0}, false, 0, 0, 0},
        {{0, 0, 0, 0, 99}, false, 0, 0, 0},    // a deadline too short
        {{0, 5, 0, 0, 4999}, false, 0, 0, 0},  // shorter than the seconds
        {{0, 0, 0, 0, 900001}, false, 0, 0, 0},
        {{0, 600, 0, 0, 0}, true, 600, 610000, 250},
    };
    for (const Case& c : cases) {
        const ThroughputSettings settings = ThroughputSettingsOf(c.numbers);
        EXPECT_EQ(c.valid, settings.valid) << c.numbers.seconds << " " << c.numbers.bytes << " " << c.numbers.deadline;
        if (!c.valid || !settings.valid) continue;
        EXPECT_EQ(c.seconds, settings.seconds);
        EXPECT_EQ(c.deadline, settings.deadline);
        EXPECT_EQ(c.progress, settings.progress);
        EXPECT_EQ(c.numbers.direction == KESTRUNE_THROUGHPUT_UPLOAD, settings.upload);
        EXPECT_EQ(c.numbers.bytes, settings.bytes);
    }
}

TEST(ThroughputRules, BitsPerSecond) {
    EXPECT_EQ(0u, BitsPerSecond(1000, 0));
    EXPECT_EQ(8000u, BitsPerSecond(1000, 1000000));
    EXPECT_EQ(2000000u, BitsPerSecond(250000, 1000000));
    EXPECT_EQ(16000u, BitsPerSecond(1000, 500000));
    EXPECT_EQ(2666666u, BitsPerSecond(1000000, 3000000));
    // A terabyte over a second: no overflow.
    EXPECT_EQ(8000000000000ull, BitsPerSecond(1000000000000ull, 1000000));
    EXPECT_EQ(8ull * KESTRUNE_THROUGHPUT_MAXIMUM_BYTES, BitsPerSecond(KESTRUNE_THROUGHPUT_MAXIMUM_BYTES, 1000000));
}

TEST(ThroughputRules, SecondsCutFromTheMomentsSeen) {
    struct Moment {
        std::uint64_t microseconds, bytes;
    };
    struct Case {
        std::vector<Moment> moments;
        Moment finish;
        std::vector<TransferSecond> seconds;
    };
    const Case cases[] = {
        // Steady ticks: whole seconds and a short last one.
        {{{500000, 50}, {1000000, 100}, {1500000, 150}, {2000000, 200}},
         {2250000, 225},
         {{1000, 100, 800}, {1000, 100, 800}, {250, 25, 800}}},
        // A late tick makes its second longer and skips no bytes.
        {{{1300000, 130}, {2000000, 200}}, {2000000, 200}, {{1300, 130, 800}, {700, 70, 800}}},
        // A tick three seconds late: one long second, not made-up ones.
        {{{3500000, 350}}, {4000000, 400}, {{3500, 350, 800}, {500, 50, 800}}},
        // An end on a boundary adds no empty second.
        {{{1000000, 100}}, {1000000, 100}, {{1000, 100, 800}}},
        // Nothing at all.
        {{}, {0, 0}, {}},
        // A stall: seconds of nothing are seconds of the transfer.
        {{{1000000, 1000}, {2000000, 1000}, {3000000, 1000}},
         {3000000, 1000},
         {{1000, 1000, 8000}, {1000, 0, 0}, {1000, 0, 0}}},
    };
    for (const Case& c : cases) {
        SecondCutter cutter;
        for (const Moment& m : c.moments) cutter.Sample(m.microseconds, m.bytes);
        cutter.Finish(c.finish.microseconds, c.finish.bytes);
        const auto& seconds = cutter.Seconds();
        ASSERT_EQ(c.seconds.size(), seconds.size()) << c.finish.microseconds;
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            EXPECT_EQ(c.seconds[i].milliseconds, seconds[i].milliseconds) << i;
            EXPECT_EQ(c.seconds[i].bytes, seconds[i].bytes) << i;
            EXPECT_EQ(c.seconds[i].bitsPerSecond, seconds[i].bitsPerSecond) << i;
        }
    }
}

TEST(ThroughputRules, TheRecentRateLooksOneSecondBack) {
    RecentRate rate;
    EXPECT_EQ(8000u, rate.Sample(250000, 250));    // since the start
    EXPECT_EQ(8000u, rate.Sample(1000000, 1000));  // a second from the start
    // Faster now: the second before counts, not the whole transfer.
    EXPECT_EQ(10000u, rate.Sample(1250000, 1500));
    RecentRate steady;
    for (std::uint64_t t = 100000; t <= 5000000; t += 100000) steady.Sample(t, t / 1000);
    EXPECT_EQ(8000u, steady.Sample(5100000, 5100));
    // A stall shows as a falling rate, down to nothing a second later.
    EXPECT_EQ(4000u, steady.Sample(5600000, 5100));
    EXPECT_EQ(0u, steady.Sample(6700000, 5100));
}

KESTRUNE_THROUGHPUT_OPTIONS Options(const WCHAR* url) {
    KESTRUNE_THROUGHPUT_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszUrl = url;
    return options;
}

// The seam's WinHTTP: every handle a number, a body of `g_body` bytes that
// comes `g_chunk` bytes every `g_pace` milliseconds, and after `g_stallAt`
// bytes a read that waits for `g_release`.
std::atomic<int> g_opens{0}, g_liveHandles{0};
std::atomic<std::uint64_t> g_served{0};
std::uint64_t g_body = 0, g_stallAt = ~0ull;
DWORD g_chunk = 1000, g_pace = 0, g_status = 200;
HANDLE g_release = nullptr;

void* WINAPI FakeOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) {
    ++g_opens;
    ++g_liveHandles;
    return reinterpret_cast<void*>(0x1000);
}
void* WINAPI FakeConnect(void*, LPCWSTR, WORD, DWORD) {
    ++g_liveHandles;
    return reinterpret_cast<void*>(0x2000);
}
void* WINAPI FakeOpenRequest(void*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD) {
    ++g_liveHandles;
    return reinterpret_cast<void*>(0x3000);
}
BOOL WINAPI FakeSend(void*, LPCWSTR, DWORD, void*, DWORD, DWORD, DWORD_PTR) { return TRUE; }
BOOL WINAPI FakeReceive(void*, void*) { return TRUE; }
BOOL WINAPI FakeQuery(void*, DWORD, LPCWSTR, void* buffer, DWORD* length, DWORD*) {
    *static_cast<DWORD*>(buffer) = g_status;
    *length = sizeof(DWORD);
    return TRUE;
}
BOOL WINAPI FakeClose(void*) {
    --g_liveHandles;
    return TRUE;
}
BOOL WINAPI FakeTimeouts(void*, int, int, int, int) { return TRUE; }
BOOL WINAPI FakeNoProxy(void*) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
// What the next chunk holds, after the pace's wait; or a wait for
// `g_release` once the stall is reached.
BOOL WINAPI FakeAvailable(void*, DWORD* available) {
    const std::uint64_t served = g_served.load();
    if (served >= g_stallAt) {
        ::WaitForSingleObject(g_release, INFINITE);
        ::SetLastError(12002);  // ERROR_WINHTTP_TIMEOUT, as a late timeout would
        return FALSE;
    }
    if (g_pace != 0) ::Sleep(g_pace);
    std::uint64_t give = g_chunk;
    if (g_body - served < give) give = g_body - served;
    *available = static_cast<DWORD>(give);
    return TRUE;
}
BOOL WINAPI FakeRead(void*, void*, DWORD wanted, DWORD* read) {
    // Never more than was said to be there (a read past it would block).
    std::uint64_t give = wanted < g_chunk ? wanted : g_chunk;
    if (g_body - g_served.load() < give) give = g_body - g_served.load();
    EXPECT_LE(wanted, g_chunk);
    g_served += give;
    *read = static_cast<DWORD>(give);
    return TRUE;
}
BOOL WINAPI FakeWrite(void*, const void*, DWORD size, DWORD* written) {
    g_served += size;
    *written = size;
    return TRUE;
}

class SeamWinHttp {
public:
    SeamWinHttp() {
        g_opens = 0;
        g_liveHandles = 0;
        g_served = 0;
        g_body = 0;
        g_stallAt = ~0ull;
        g_chunk = 1000;
        g_pace = 0;
        g_status = 200;
        g_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        calls_->WinHttpOpen = &FakeOpen;
        calls_->WinHttpConnect = &FakeConnect;
        calls_->WinHttpOpenRequest = &FakeOpenRequest;
        calls_->WinHttpSendRequest = &FakeSend;
        calls_->WinHttpReceiveResponse = &FakeReceive;
        calls_->WinHttpQueryHeaders = &FakeQuery;
        calls_->WinHttpCloseHandle = &FakeClose;
        calls_->WinHttpSetTimeouts = &FakeTimeouts;
        calls_->WinHttpGetIEProxyConfigForCurrentUser = &FakeNoProxy;
        calls_->WinHttpReadData = &FakeRead;
        calls_->WinHttpQueryDataAvailable = &FakeAvailable;
        calls_->WinHttpWriteData = &FakeWrite;
    }
    ~SeamWinHttp() {
        // A read still waiting gives up; its transfer closes its handles.
        ::SetEvent(g_release);
        for (int i = 0; i < 500 && g_liveHandles.load() != 0; ++i) ::Sleep(10);
        EXPECT_EQ(0, g_liveHandles.load()) << "a transfer kept its handles";
        ::Sleep(50);
        ::CloseHandle(g_release);
    }

private:
    test::ScopedSystemCalls calls_;
};

TEST(ThroughputOptions, HostileOptionsAreRefusedBeforeAnythingIsSent) {
    SeamWinHttp winHttp;
    const std::size_t live = handles::LiveCount();
    const std::wstring huge = L"http://example.net/" + std::wstring(1 << 20, L'a');
    const std::wstring longest =
        L"http://example.net/" + std::wstring(KESTRUNE_THROUGHPUT_MAXIMUM_URL_LENGTH - 18, L'a');
    const WCHAR nulInScheme[] = L"http\0://example.net/";
    const WCHAR* badUrls[] = {L"",
                              L"ftp://example.net/",
                              L"file:///c:/windows/win.ini",
                              L"http://",
                              L"http:///x",
                              L"http://exa mple.net/",
                              L"http://user@example.net/",
                              L"http://example.net:0/",
                              L"http://example.net:65536/",
                              L"javascript:alert(1)",
                              L"\\\\server\\share",
                              L"http://example.net/\x00e9",
                              huge.c_str(),
                              longest.c_str(),
                              nulInScheme};
    HKESTRUNE_THROUGHPUT run = reinterpret_cast<HKESTRUNE_THROUGHPUT>(0x5555);
    for (const WCHAR* url : badUrls) {
        const auto options = Options(url);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneMeasureThroughput(&options, nullptr, nullptr, &run))
            << std::wstring(url).substr(0, 40).c_str();
    }
    auto options = Options(nullptr);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    options = Options(L"http://example.net/");
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureThroughput(nullptr, nullptr, nullptr, &run));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneMeasureThroughput(&options, nullptr, nullptr, nullptr));
    options.cbSize = KESTRUNE_THROUGHPUT_OPTIONS_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    // The bounds (the whole table is above): zero and huge ones.
    struct Bad {
        DWORD direction, seconds;
        ULONGLONG bytes;
        DWORD progress, deadline;
    };
    const Bad bads[] = {{KESTRUNE_THROUGHPUT_UPLOAD, 0, 0, 0, 0},
                        {0, 0xFFFFFFFFu, 0, 0, 0},
                        {0, 0, ~0ull, 0, 0},
                        {0, 0, 0, 1, 0},
                        {0, 0, 0, 0, 1},
                        {0, 0, 0, 0, 0xFFFFFFFFu},
                        {7, 0, 0, 0, 0},
                        {KESTRUNE_THROUGHPUT_UPLOAD, 0, ~0ull, 0, 0}};
    for (const Bad& bad : bads) {
        options = Options(L"http://example.net/");
        options.dwDirection = bad.direction;
        options.dwSeconds = bad.seconds;
        options.ullBytes = bad.bytes;
        options.dwProgressMilliseconds = bad.progress;
        options.dwDeadlineMilliseconds = bad.deadline;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
                  KestruneMeasureThroughput(&options, nullptr, nullptr, &run))
            << bad.direction << " " << bad.seconds << " " << bad.bytes;
    }
    EXPECT_EQ(reinterpret_cast<HKESTRUNE_THROUGHPUT>(0x5555), run) << "the handle was written on a failure";
    EXPECT_EQ(live, handles::LiveCount());
    ::Sleep(50);
    EXPECT_EQ(0, g_opens.load()) << "WinHTTP was opened for options refused";
}

TEST(ThroughputOptions, TheHandlesOfOtherKindsAndNullAreTurnedAway) {
    KESTRUNE_THROUGHPUT_RESULT result{};
    result.cbSize = sizeof result;
    KESTRUNE_THROUGHPUT_SECOND second{};
    second.cbSize = sizeof second;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetThroughputResult(nullptr, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCancelThroughput(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneWaitThroughput(nullptr, 0));
    const auto never = reinterpret_cast<HKESTRUNE_THROUGHPUT>(static_cast<std::uintptr_t>(0x7FFFFFF0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetThroughputResult(never, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetThroughputSecond(never, 0, &second));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelThroughput(never));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitThroughput(never, 0));
    KestruneReleaseThroughput(nullptr);
    KestruneReleaseThroughput(never);
    // A traffic snapshot's handle is not a throughput run's, and a
    // throughput release leaves it alone.
    HKESTRUNE_TRAFFIC other = nullptr;
    ASSERT_EQ(0u, KestruneGetTraffic(&other));
    const auto foreign = reinterpret_cast<HKESTRUNE_THROUGHPUT>(other);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetThroughputResult(foreign, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetThroughputSecond(foreign, 0, &second));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelThroughput(foreign));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitThroughput(foreign, 0));
    KestruneReleaseThroughput(foreign);
    KESTRUNE_TRAFFIC_TOTALS totals{};
    totals.cbSize = sizeof totals;
    EXPECT_EQ(0u, KestruneGetTrafficTotals(other, &totals));
    KestruneReleaseTraffic(other);
}

HKESTRUNE_THROUGHPUT Start(KESTRUNE_THROUGHPUT_OPTIONS options) {
    HKESTRUNE_THROUGHPUT run = nullptr;
    EXPECT_EQ(0u, KestruneMeasureThroughput(&options, nullptr, nullptr, &run));
    return run;
}

KESTRUNE_THROUGHPUT_RESULT ResultOf(HKESTRUNE_THROUGHPUT run) {
    KESTRUNE_THROUGHPUT_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(0u, KestruneGetThroughputResult(run, &result));
    return result;
}

TEST(ThroughputSeam, ABodyToItsEndAndTheBoundOfBytes) {
    struct Case {
        std::uint64_t body, bound;
        DWORD end;
        std::uint64_t moved;
    };
    const Case cases[] = {
        {100000, 0, KESTRUNE_THROUGHPUT_END_BODY, 100000},
        {100000, 12345, KESTRUNE_THROUGHPUT_END_BYTES, 12345},
        {100000, 100000, KESTRUNE_THROUGHPUT_END_BYTES, 100000},
        {5, 1000, KESTRUNE_THROUGHPUT_END_BODY, 5},
    };
    for (const Case& c : cases) {
        SeamWinHttp winHttp;
        g_body = c.body;
        auto options = Options(L"http://example.net/big");
        options.ullBytes = c.bound;
        const HKESTRUNE_THROUGHPUT run = Start(options);
        ASSERT_EQ(0u, KestruneWaitThroughput(run, 10000));
        const auto result = ResultOf(run);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_COMPLETED), result.dwState);
        EXPECT_EQ(c.end, result.dwEnd) << c.body << " " << c.bound;
        EXPECT_EQ(c.moved, result.ullBytes) << c.body << " " << c.bound;
        EXPECT_EQ(c.moved, g_served.load()) << "read past the bound";
        KestruneReleaseThroughput(run);
    }
}

TEST(ThroughputSeam, AStatusOutsideTwoHundredsFailsWithoutReading) {
    for (const DWORD status : {204u, 301u, 404u, 500u, 199u}) {
        SeamWinHttp winHttp;
        g_body = 1000;
        g_status = status;
        const HKESTRUNE_THROUGHPUT run = Start(Options(L"http://example.net/"));
        ASSERT_EQ(0u, KestruneWaitThroughput(run, 10000));
        const auto result = ResultOf(run);
        const bool good = status >= 200 && status < 300;
        EXPECT_EQ(good ? KESTRUNE_THROUGHPUT_STATE_COMPLETED : KESTRUNE_THROUGHPUT_STATE_FAILED, result.dwState)
            << status;
        EXPECT_EQ(good ? 0u : status, result.dwError);
        EXPECT_EQ(status, result.dwStatus);
        KestruneReleaseThroughput(run);
    }
}

TEST(ThroughputSeam, AnUploadSendsTheBytesAskedAndNoMore) {
    SeamWinHttp winHttp;
    auto options = Options(L"https://example.net/up");
    options.dwDirection = KESTRUNE_THROUGHPUT_UPLOAD;
    options.ullBytes = 1000003;
    const HKESTRUNE_THROUGHPUT run = Start(options);
    ASSERT_EQ(0u, KestruneWaitThroughput(run, 10000));
    const auto result = ResultOf(run);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_STATE_COMPLETED), result.dwState);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_END_BODY), result.dwEnd);
    EXPECT_EQ(1000003u, result.ullBytes);
    EXPECT_EQ(1000003u, g_served.load());
    KestruneReleaseThroughput(run);
}

TEST(ThroughputSeam, TheDeadlineAndACancelDoNotWaitForAReadThatHangs) {
    // Three ends of a run whose read hangs mid-body: the deadline (as long
    // as the seconds bound, and counted from before the transfer began, it
    // comes first), the seconds bound, a cancel from another thread.
    for (int way = 0; way < 3; ++way) {
        SeamWinHttp winHttp;
        g_body = 1000000;
        g_stallAt = 5000;
        auto options = Options(L"http://example.net/");
        options.dwSeconds = 1;
        options.dwDeadlineMilliseconds = way == 0 ? 1000 : 60000;
        if (way == 2) options.dwSeconds = 60;
        const ULONGLONG before = ::GetTickCount64();
        const HKESTRUNE_THROUGHPUT run = Start(options);
        if (way == 2) {
            while (g_served.load() < 5000 && ::GetTickCount64() - before < 5000) ::Sleep(5);
            ::Sleep(100);
            const ULONGLONG cancelAt = ::GetTickCount64();
            EXPECT_EQ(0u, KestruneCancelThroughput(run));
            EXPECT_LT(::GetTickCount64() - cancelAt, 1000u);
        }
        ASSERT_EQ(0u, KestruneWaitThroughput(run, 10000));
        EXPECT_LT(::GetTickCount64() - before, 2500u) << way;
        const auto result = ResultOf(run);
        const DWORD states[] = {KESTRUNE_THROUGHPUT_STATE_DEADLINE, KESTRUNE_THROUGHPUT_STATE_COMPLETED,
                                KESTRUNE_THROUGHPUT_STATE_CANCELLED};
        EXPECT_EQ(states[way], result.dwState) << way;
        EXPECT_EQ(way == 0 ? static_cast<DWORD>(ERROR_TIMEOUT) : 0u, result.dwError) << way;
        EXPECT_EQ(5000u, result.ullBytes) << way;
        // The handle stays readable after the cancel.
        EXPECT_EQ(0u, KestruneCancelThroughput(run));
        KestruneReleaseThroughput(run);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelThroughput(run));
    }
}

TEST(ThroughputSeam, TheSecondsOfASlowBodyAreItsOwn) {
    SeamWinHttp winHttp;
    // 1000 bytes each 20 ms: 50000 bytes a second (400 kbit/s), for 2.5 s.
    g_body = 125000;
    g_pace = 20;
    const HKESTRUNE_THROUGHPUT run = Start(Options(L"http://example.net/"));
    ASSERT_EQ(0u, KestruneWaitThroughput(run, 20000));
    const auto result = ResultOf(run);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_THROUGHPUT_END_BODY), result.dwEnd);
    EXPECT_EQ(125000u, result.ullBytes);
    ASSERT_GE(result.dwSecondCount, 2u);
    std::uint64_t sum = 0;
    for (DWORD i = 0; i < result.dwSecondCount; ++i) {
        KESTRUNE_THROUGHPUT_SECOND second{};
        second.cbSize = KESTRUNE_THROUGHPUT_SECOND_V1_SIZE;
        ASSERT_EQ(0u, KestruneGetThroughputSecond(run, i, &second));
        sum += second.ullBytes;
        // Sleep(20) only ever sleeps longer: at most the pace's rate.
        if (i + 1 < result.dwSecondCount) {
            EXPECT_LE(second.ullBitsPerSecond, 420000u) << i;
        }
    }
    EXPECT_EQ(125000u, sum);
    EXPECT_LE(result.ullBitsPerSecond, 420000u);
    EXPECT_GE(result.dwMilliseconds, 2400u);
    KestruneReleaseThroughput(run);
}

}  // namespace
