// Line quality: the figures on tables, the options that KestruneMeasureQuality
// refuses before any thread starts or anything is sent, and runs of TCP
// probes against listeners of this process on loopback (an open port, a
// closed one) and of echo requests through the seam (a system whose echo
// calls fail, one that never completes them, and one that completes them
// late with their completion routines).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "frame/handle_table.h"
#include "frame/library_thread.h"
#include "quality/quality_options.h"
#include "quality/quality_statistics.h"
#include "support/scoped_system_calls.h"

using namespace kestrune;
using kestrune::quality::Answer;
using kestrune::quality::Figures;
using kestrune::quality::Summarise;

namespace {

// Answers that arrive in the order their probes were sent: the position in the list is the
// sequence number, and none is missing or repeated.
std::vector<Answer> InOrder(std::initializer_list<std::uint32_t> roundTrips) {
    std::vector<Answer> answers;
    std::uint32_t sequence = 0;
    for (const std::uint32_t roundTrip : roundTrips) answers.push_back(Answer{sequence++, roundTrip});
    return answers;
}

}  // namespace

TEST(QualityFigures, PercentilesByNearestRank) {
    // The rank is the percentage of the count, rounded up: 11 % of ten values is 1.1 and takes the
    // second, 50 % takes the fifth, and 51 % already the sixth. No value is interpolated between
    // two others.
    const std::vector<std::uint32_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        unsigned percent;
        std::uint32_t value;
    } cases[] = {{1, 1}, {10, 1}, {11, 2}, {50, 5}, {51, 6}, {95, 10}, {99, 10}, {100, 10}};
    for (const auto& c : cases) EXPECT_EQ(c.value, quality::Percentile(ten, c.percent)) << c.percent;
    std::vector<std::uint32_t> hundred;
    for (std::uint32_t i = 1; i <= 100; ++i) hundred.push_back(i * 10);
    EXPECT_EQ(500u, quality::Percentile(hundred, 50));
    EXPECT_EQ(950u, quality::Percentile(hundred, 95));
    EXPECT_EQ(990u, quality::Percentile(hundred, 99));
    EXPECT_EQ(7u, quality::Percentile({7}, 99));
    // No values at all give 0 instead of reading an element that is not there.
    EXPECT_EQ(0u, quality::Percentile({}, 50));
}

TEST(QualityFigures, Rfc3550JitterIsTheSmoothedDifference) {
    // One step of 1600: J = 1600 / 16 = 100; then no change: J = 100 * 15/16.
    EXPECT_EQ(100u, quality::Rfc3550Jitter({1000, 2600}));
    // A third equal value adds a difference of 0, which lets the jitter decay by a sixteenth. The
    // result is rounded to the nearest whole number, not cut.
    EXPECT_EQ(94u, quality::Rfc3550Jitter({1000, 2600, 2600}));  // 93.75
    EXPECT_EQ(0u, quality::Rfc3550Jitter({5000}));
    EXPECT_EQ(0u, quality::Rfc3550Jitter({5000, 5000, 5000}));
    // Alternating 0 and 1600 converges towards 1600.
    std::vector<std::uint32_t> alternating;
    // Each of the 399 differences is 1600 and closes a sixteenth of the remaining gap, so what is
    // left at the end is far below the tolerance of 1.
    for (int i = 0; i < 400; ++i) alternating.push_back(i % 2 == 0 ? 0 : 1600);
    EXPECT_NEAR(1600.0, quality::Rfc3550Jitter(alternating), 1.0);
}

TEST(QualityFigures, SummaryOfAnsweredLostDuplicateAndLateProbes) {
    const struct {
        const char* what;
        std::uint32_t sent;
        // In order of arrival, which may differ from the order of the sequence numbers.
        std::vector<Answer> answers;
        std::uint32_t received, lost, lossHundredths, duplicates, outOfOrder, longestRun;
        // The deviation divides by the number of values: 100, 300 and 500 lie 200, 0 and 200 from
        // their mean, and the root of 80000 / 3 is 163. The mean difference compares probes sent
        // next to each other if both were answered. The late row, put back in order, is 4000,
        // 2000, 2000 with differences of 2000 and 0, hence 1000. Of a duplicate the first answer
        // counts, so 9000 appears in no figure.
        std::uint32_t minimum, mean, maximum, deviation, meanDifference;
    } cases[] = {
        {"every probe answered", 4, InOrder({1000, 3000, 1000, 3000}), 4, 0, 0, 0, 0, 0, 1000, 2000, 3000, 1000,
         2000},
        {"nothing answered", 3, {}, 0, 3, 10000, 0, 0, 3, 0, 0, 0, 0, 0},
        {"nothing sent", 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // 0 . . 3 . 5: runs of two and one; neighbours answered: none.
        {"losses in runs", 6, {{0, 100}, {3, 300}, {5, 500}}, 3, 3, 5000, 0, 0, 2, 100, 300, 500, 163, 0},
        {"a duplicate counts once", 2, {{0, 1000}, {0, 9000}, {1, 3000}}, 2, 0, 0, 1, 0, 0, 1000, 2000, 3000, 1000,
         2000},
        {"a late answer is out of order", 3, {{1, 2000}, {0, 4000}, {2, 2000}}, 3, 0, 0, 0, 1, 0, 2000, 2667, 4000,
         943, 1000},
        {"numbers past the probes sent are ignored", 1, {{0, 10}, {7, 99999}}, 1, 0, 0, 0, 0, 0, 10, 10, 10, 0, 0},
        {"one lost in three rounds to 33.33%", 3, {{0, 1}, {2, 1}}, 2, 1, 3333, 0, 0, 1, 1, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const Figures f = Summarise(c.sent, c.answers);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sent, f.sent);
        EXPECT_EQ(c.received, f.received);
        EXPECT_EQ(c.lost, f.lost);
        EXPECT_EQ(c.lossHundredths, f.lossHundredths);
        EXPECT_EQ(c.duplicates, f.duplicates);
        EXPECT_EQ(c.outOfOrder, f.outOfOrder);
        EXPECT_EQ(c.longestRun, f.longestLossRun);
        // This flag tells a host without answers from one whose round trips really are 0, since
        // the figures are 0 in both cases.
        EXPECT_EQ(c.received != 0, f.answered);
        EXPECT_EQ(c.minimum, f.minimum);
        EXPECT_EQ(c.mean, f.mean);
        EXPECT_EQ(c.maximum, f.maximum);
        EXPECT_EQ(c.deviation, f.standardDeviation);
        EXPECT_EQ(c.meanDifference, f.jitterMeanDifference);
    }
    // The jitter follows the arrival order, the mean difference the order sent.
    const Figures late = Summarise(3, {{1, 2000}, {0, 4000}, {2, 2000}});
    // The two orders give different figures, so a mix-up shows: arrival order leads to 125 and
    // then about 242, the order sent to 125 and then about 117.
    EXPECT_EQ(quality::Rfc3550Jitter({2000, 4000, 2000}), late.jitterRfc3550);
}

TEST(QualityOptions, HostNames) {
    // One trailing dot is accepted, but an empty label elsewhere is not, so "a." passes while ".",
    // ".a" and "a..b" fail. Characters that belong to ports, paths, brackets or other scripts are
    // refused as well.
    const struct {
        const char16_t* text;
        bool name;
    } cases[] = {{u"gateway.test", true}, {u"a", true},   {u"a.", true},       {u"_x-y.z9", true}, {u"", false},
                 {u".", false},           {u"a..b", false}, {u".a", false},    {u"a b", false},    {u"a\u00e9", false},
                 {u"a/b", false},         {u"a:80", false}, {u"[::1]", false}, {u"a\u3042", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.name, quality::IsHostName(c.text)) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // A label may have 63 characters and no more; the ".b" shows that the limit is per label and
    // not for the whole name.
    EXPECT_TRUE(quality::IsHostName(std::u16string(63, u'a') + u".b"));
    EXPECT_FALSE(quality::IsHostName(std::u16string(64, u'a') + u".b"));
    EXPECT_FALSE(quality::IsHostName(std::u16string(100000, u'a')));
    // The explicit length keeps the embedded null in the string. Without it the string would end
    // after "a", which is a valid name.
    EXPECT_FALSE(quality::IsHostName(std::u16string(u"a\0b", 3)));
}

namespace {

// Options for a TCP run at the shortest interval allowed, which keeps the tests quick. Members not
// set here are zero. The host array is stored as a pointer and has to outlive the options.
KESTRUNE_QUALITY_OPTIONS TcpOptions(const WCHAR* const* hosts, DWORD hostCount, DWORD port, DWORD count) {
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.ppszHosts = hosts;
    options.dwHostCount = hostCount;
    options.dwProbe = KESTRUNE_QUALITY_PROBE_TCP;
    options.dwTcpPort = port;
    options.dwCount = count;
    options.dwIntervalMilliseconds = KESTRUNE_QUALITY_MINIMUM_INTERVAL;
    options.dwTimeoutMilliseconds = 1000;
    return options;
}

// Counts opened ICMP handles rather than requests. An echo needs such a handle first, so a count
// of 0 shows that no echo went out.
std::atomic<int> g_echoSends{0};

HANDLE WINAPI CountingIcmpCreateFile() {
    ++g_echoSends;
    // A made-up value that is neither null nor INVALID_HANDLE_VALUE, so it looks like a successful
    // open.
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5150));
}

}  // namespace

TEST(QualityOptions, HostileOptionsAreRefusedBeforeAnythingIsSent) {
    test::ScopedSystemCalls calls;
    g_echoSends = 0;
    calls->IcmpCreateFile = &CountingIcmpCreateFile;
    calls->Icmp6CreateFile = &CountingIcmpCreateFile;
    const std::wstring huge(1 << 20, L'a');
    const WCHAR* hugeName[] = {huge.c_str()};
    const WCHAR* loopback[] = {L"127.0.0.1"};
    // An array of one-element arrays, so that each entry can serve directly as the host list of
    // one case. It includes things that are close to an address, such as a prefix length and a
    // zone that is not a number.
    const WCHAR* badNames[][1] = {{L"a..b"}, {L""}, {L"host:80"}, {L"http://x/"}, {L"a b"}, {L"\x3042.test"},
                                  {L"192.0.2.1/24"}, {L"fe80::1%zone"}};
    // One host more than the sixteen that a later test measures in a single run.
    const WCHAR* seventeen[17];
    for (auto& host : seventeen) host = L"127.0.0.1";
    const WCHAR* nullHost[] = {nullptr};

    std::vector<std::pair<const char*, KESTRUNE_QUALITY_OPTIONS>> cases;
    // The common start of the echo cases: one valid host and zeros elsewhere. Each case then
    // changes one thing, so that the refusal can be put down to it.
    auto echo = [&](DWORD count) {
        KESTRUNE_QUALITY_OPTIONS options{};
        options.cbSize = sizeof options;
        options.ppszHosts = loopback;
        options.dwHostCount = 1;
        options.dwCount = count;
        return options;
    };
    cases.push_back({"zero count", echo(0)});
    cases.push_back({"huge count", echo(KESTRUNE_QUALITY_MAXIMUM_COUNT + 1)});
    cases.push_back({"count of 2^32 - 1", echo(0xFFFFFFFFu)});
    auto options = echo(3);
    // The echo runs further down use an interval of 10, so the minimum cannot be raised above that
    // without changing them.
    options.dwIntervalMilliseconds = KESTRUNE_QUALITY_MINIMUM_INTERVAL - 1;
    cases.push_back({"interval below the minimum", options});
    options = echo(3);
    options.dwIntervalMilliseconds = 1;
    cases.push_back({"interval of 1 ms", options});
    options = echo(3);
    options.dwIntervalMilliseconds = KESTRUNE_QUALITY_MAXIMUM_INTERVAL + 1;
    cases.push_back({"interval above the maximum", options});
    options = echo(3);
    options.dwPayloadBytes = KESTRUNE_QUALITY_MAXIMUM_PAYLOAD + 1;
    cases.push_back({"payload too big", options});
    options = echo(3);
    options.dwTimeoutMilliseconds = KESTRUNE_QUALITY_MAXIMUM_TIMEOUT + 1;
    cases.push_back({"timeout too long", options});
    options = echo(3);
    options.dwDeadlineMilliseconds = KESTRUNE_QUALITY_MAXIMUM_DEADLINE + 1;
    cases.push_back({"deadline too long", options});
    options = echo(3);
    options.dwProbe = 3;
    cases.push_back({"unknown probe", options});
    options = echo(3);
    // A member that has no meaning for the chosen probe is refused, not ignored. The payload for
    // TCP probes below is the same rule the other way round.
    options.dwTcpPort = 80;
    cases.push_back({"a port for echo requests", options});
    cases.push_back({"TCP port 0", TcpOptions(loopback, 1, 0, 3)});
    // The member is wider than a port. Cut to 16 bits, 65536 would turn into 0, so the range has
    // to be checked on the full value.
    cases.push_back({"TCP port 65536", TcpOptions(loopback, 1, 65536, 3)});
    options = TcpOptions(loopback, 1, 80, 3);
    options.dwPayloadBytes = 100;
    cases.push_back({"a payload for TCP probes", options});
    options = echo(3);
    options.ppszHosts = hugeName;
    cases.push_back({"1 MiB host name", options});
    for (auto& name : badNames) {
        options = echo(3);
        options.ppszHosts = name;
        cases.push_back({"not a host", options});
    }
    options = echo(3);
    options.ppszHosts = seventeen;
    options.dwHostCount = 17;
    cases.push_back({"17 hosts", options});
    options = echo(3);
    // The host count is still 1, so reading the first host would go through a null pointer.
    options.ppszHosts = nullptr;
    cases.push_back({"a count without the array", options});
    options = echo(3);
    options.ppszHosts = nullHost;
    cases.push_back({"a null host", options});
    options = echo(3);
    options.cbSize = KESTRUNE_QUALITY_OPTIONS_V1_SIZE - 1;
    cases.push_back({"cbSize too small", options});

    // Both figures are compared with their values from before the calls, because earlier tests in
    // this process may have left handles or threads behind.
    const std::size_t live = handles::LiveCount();
    const long threads = RunningLibraryThreads();
    for (const auto& c : cases) {
        // A value no call here hands out. Finding it unchanged shows that a refused call does not
        // write to the caller's handle.
        HKESTRUNE_QUALITY handle = reinterpret_cast<HKESTRUNE_QUALITY>(static_cast<std::uintptr_t>(0x77));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureQuality(&c.second, nullptr, nullptr, &handle))
            << c.first;
        EXPECT_EQ(reinterpret_cast<HKESTRUNE_QUALITY>(static_cast<std::uintptr_t>(0x77)), handle) << c.first;
    }
    HKESTRUNE_QUALITY handle = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureQuality(nullptr, nullptr, nullptr, &handle));
    // With these options the missing place for the handle is the one reason to refuse. A run
    // started without it could never be released.
    const KESTRUNE_QUALITY_OPTIONS good = echo(3);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneMeasureQuality(&good, nullptr, nullptr, nullptr));
    EXPECT_EQ(live, handles::LiveCount());
    EXPECT_EQ(threads, RunningLibraryThreads());
    EXPECT_EQ(0, g_echoSends.load());
}

TEST(QualityHandles, OtherKindsNullAndReleasedHandles) {
    // A live handle of another kind: the value is known to the library, so the quality calls have
    // to check the kind and not merely whether the handle exists.
    HKESTRUNE_ROUTES routes = nullptr;
    ASSERT_EQ(0u, KestruneGetRoutes(KESTRUNE_FAMILY_IPV4, &routes));
    const auto asQuality = reinterpret_cast<HKESTRUNE_QUALITY>(routes);
    KESTRUNE_QUALITY_RESULT result{};
    // The sizes are filled in properly so that the error can come from the handle and not from the
    // structure.
    result.cbSize = sizeof result;
    KESTRUNE_QUALITY_HOST host{};
    host.cbSize = sizeof host;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetQualityResult(asQuality, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetQualityHost(asQuality, 0, &host));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneWaitQuality(asQuality, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelQuality(asQuality));
    // A release returns nothing, so whether it was ignored is seen by asking the routes for their
    // count afterwards.
    KestruneReleaseQuality(asQuality);
    DWORD count = 0;
    EXPECT_EQ(0u, KestruneGetRouteCount(routes, &count)) << "a wrong release left the routes alone";
    KestruneReleaseRoutes(routes);
    // Has no result to check and simply must return. The other calls tell null, an invalid
    // parameter, apart from a wrong handle.
    KestruneReleaseQuality(nullptr);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetQualityResult(nullptr, &result));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneCancelQuality(nullptr));
}

namespace {

class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        // A fatal failure here keeps the test body from running, so no test goes on without
        // Winsock.
        ASSERT_EQ(0, ::WSAStartup(MAKEWORD(2, 2), &data));
    }
    void TearDown() override { ::WSACleanup(); }

    // A listener on 127.0.0.1 that the kernel completes connections to
    // (nobody needs to accept them); its port.
    DWORD Listen(SOCKET& listener) {
        // The port stays 0 in the address, so the system picks a free one at bind and getsockname
        // reads it back. The caller closes the listener. The checks are EXPECTs because an ASSERT
        // cannot return from a function that has a result.
        listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, ::listen(listener, SOMAXCONN));
        int length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
};

// The context of the sample callback. The counters are atomic because the callback runs on a
// thread of the library while the test reads them. It has to stay alive for as long as the run may
// call back.
struct Samples {
    std::atomic<int> answered{0}, lost{0};
    std::atomic<DWORD> lastError{0};
    std::atomic<bool> releaseInCallback{false};
    HKESTRUNE_QUALITY handle = nullptr;
};

void WINAPI CountSample(void* context, const KESTRUNE_QUALITY_SAMPLE* sample) {
    auto& samples = *static_cast<Samples*>(context);
    if (sample->dwOutcome == KESTRUNE_QUALITY_SAMPLE_ANSWERED) {
        ++samples.answered;
        EXPECT_NE(KESTRUNE_UNKNOWN, sample->dwRoundTripMicroseconds);
    } else {
        // A probe without an answer must carry the unknown value as its round trip, so that it
        // cannot be mistaken for a very fast one.
        ++samples.lost;
        samples.lastError = sample->dwError;
        EXPECT_EQ(KESTRUNE_UNKNOWN, sample->dwRoundTripMicroseconds);
    }
    // The exchange clears the flag as it reads it, so the handle is released once even if another
    // callback were to follow.
    if (samples.releaseInCallback.exchange(false)) KestruneReleaseQuality(samples.handle);
}

}  // namespace

TEST_F(Sockets, TcpProbesToAnOpenPortMeasureAndToAClosedPortFailClearly) {
    SOCKET open = INVALID_SOCKET, closed = INVALID_SOCKET;
    // Both listeners exist at the same time, which makes their ports differ. Had the second been
    // closed before the first was opened, the system could have given out the same port twice.
    const DWORD openPort = Listen(open), closedPort = Listen(closed);
    ::closesocket(closed);
    const WCHAR* hosts[] = {L"127.0.0.1"};
    for (const DWORD port : {openPort, closedPort}) {
        Samples samples;
        const KESTRUNE_QUALITY_OPTIONS options = TcpOptions(hosts, 1, port, 5);
        ASSERT_EQ(0u, KestruneMeasureQuality(&options, &CountSample, &samples, &samples.handle));
        ASSERT_EQ(0u, KestruneWaitQuality(samples.handle, 10000));
        KESTRUNE_QUALITY_RESULT result{};
        result.cbSize = sizeof result;
        ASSERT_EQ(0u, KestruneGetQualityResult(samples.handle, &result));
        // Holds for the closed port too: refused connections are results of the measurement, not a
        // failure of the run.
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_STATE_COMPLETED), result.dwState);
        EXPECT_EQ(1u, result.dwHostCount);
        KESTRUNE_QUALITY_HOST host{};
        host.cbSize = sizeof host;
        ASSERT_EQ(0u, KestruneGetQualityHost(samples.handle, 0, &host));
        // There is one host, so index 1 is past the end. The checks that follow read the structure
        // filled before, so this failing call must not have changed it.
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetQualityHost(samples.handle, 1, &host));
        EXPECT_STREQ(L"127.0.0.1", host.pszHost);
        EXPECT_STREQ(L"127.0.0.1", host.address.szAddress);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_QUALITY_PROBE_TCP), host.dwProbe);
        EXPECT_EQ(5u, host.dwSent);
        if (port == openPort) {
            EXPECT_EQ(0u, host.dwError);
            EXPECT_EQ(5u, host.dwReceived);
            EXPECT_EQ(5, samples.answered.load());
            EXPECT_LE(host.dwRoundTripMinimum, host.dwRoundTripP50);
            EXPECT_LE(host.dwRoundTripP99, host.dwRoundTripMaximum);
            // A round trip is in microseconds, so this bound equals the timeout of 1000 ms set in
            // TcpOptions.
            EXPECT_LT(host.dwRoundTripMaximum, 1000000u);
        } else {
            EXPECT_EQ(static_cast<DWORD>(WSAECONNREFUSED), host.dwError);
            EXPECT_EQ(0u, host.dwReceived);
            EXPECT_EQ(5u, host.dwLost);
            // In hundredths of a percent, 10000 stands for a loss of 100 %. With nothing received
            // the mean is reported as unknown and not as 0.
            EXPECT_EQ(10000u, host.dwLossHundredthsPercent);
            EXPECT_EQ(KESTRUNE_UNKNOWN, host.dwRoundTripMean);
            EXPECT_EQ(5, samples.lost.load());
            EXPECT_EQ(static_cast<DWORD>(WSAECONNREFUSED), samples.lastError.load());
        }
        // Cancel only cancels: the figures stay readable until the release.
        EXPECT_EQ(0u, KestruneCancelQuality(samples.handle));
        EXPECT_EQ(0u, KestruneGetQualityHost(samples.handle, 0, &host));
        KestruneReleaseQuality(samples.handle);
        // The old value of a released handle is recognised as no longer valid, so a late call gets
        // an error instead of old figures.
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetQualityHost(samples.handle, 0, &host));
    }
    ::closesocket(open);
}

TEST_F(Sockets, AnOlderCallerStructureIsFilledOnlyAsFarAsItReaches) {
    SOCKET open = INVALID_SOCKET;
    const DWORD port = Listen(open);
    const WCHAR* hosts[] = {L"127.0.0.1"};
    const KESTRUNE_QUALITY_OPTIONS options = TcpOptions(hosts, 1, port, 2);
    HKESTRUNE_QUALITY handle = nullptr;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &handle));
    ASSERT_EQ(0u, KestruneWaitQuality(handle, 10000));
    // The guard lies directly behind the structure, so bytes written past its end land there.
    struct {
        KESTRUNE_QUALITY_HOST host;
        unsigned char guard[16];
    } block;
    // Comes before cbSize is set, since it overwrites that member as well. The pattern makes any
    // later write to the guard visible.
    std::memset(&block, 0xA5, sizeof block);
    block.host.cbSize = KESTRUNE_QUALITY_HOST_V1_SIZE;
    ASSERT_EQ(0u, KestruneGetQualityHost(handle, 0, &block.host));
    for (const unsigned char b : block.guard) EXPECT_EQ(0xA5, b);
    // One byte less than the first version of the structure is refused outright; there is no
    // smaller form to fill.
    block.host.cbSize = KESTRUNE_QUALITY_HOST_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetQualityHost(handle, 0, &block.host));
    KestruneReleaseQuality(handle);
    ::closesocket(open);
}

TEST_F(Sockets, AReleaseFromTheRunsOwnCallbackEndsTheRun) {
    SOCKET open = INVALID_SOCKET;
    const DWORD port = Listen(open);
    // Sixteen hosts: their answers come in together, so that a callback
    // after the release would show.
    const WCHAR* hosts[16];
    for (auto& host : hosts) host = L"127.0.0.1";
    // A thousand probes for each host leave plenty still to come when the first callback releases
    // the run.
    const KESTRUNE_QUALITY_OPTIONS options = TcpOptions(hosts, 16, port, 1000);
    const long threads = RunningLibraryThreads();
    const std::size_t live = handles::LiveCount();
    Samples samples;
    // Set before the run starts, because the first sample may arrive at any time after that.
    samples.releaseInCallback = true;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, &CountSample, &samples, &samples.handle));
    // The handle is gone after the release and cannot be waited on, so the end of the run is seen
    // from the number of library threads. The loop gives up after 500 * 10 ms, about five seconds,
    // and the check below then fails.
    for (int i = 0; i < 500 && RunningLibraryThreads() != threads; ++i) ::Sleep(10);
    EXPECT_EQ(threads, RunningLibraryThreads());
    EXPECT_EQ(live, handles::LiveCount());
    // The one sample is the one whose callback made the release. Answers of the other hosts that
    // were already in must be dropped.
    EXPECT_EQ(1, samples.answered.load() + samples.lost.load()) << "nothing is called back after the release";
    ::closesocket(open);
}

namespace {

// Echo calls that never complete: the request stays pending for ever.
HANDLE WINAPI FakeIcmpCreateFile() { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5150)); }
// The handle is made up, so closing it must not reach the system either.
BOOL WINAPI FakeIcmpCloseHandle(HANDLE) { return TRUE; }
// Returning 0 with ERROR_IO_PENDING is how an asynchronous send says that it has started. The
// event is never set, so the library has to end the probe by its own timeout.
DWORD WINAPI NeverCompletes(HANDLE, HANDLE, void*, void*, ULONG, void*, WORD, void*, void*, DWORD, DWORD) {
    ::SetLastError(ERROR_IO_PENDING);
    return 0;
}
// Any code other than ERROR_IO_PENDING means that the request was not started and that nothing
// will complete later.
DWORD WINAPI FailsAtOnce(HANDLE, HANDLE, void*, void*, ULONG, void*, WORD, void*, void*, DWORD, DWORD) {
    ::SetLastError(ERROR_NETWORK_UNREACHABLE);
    return 0;
}

}  // namespace

TEST(QualityEchoes, ASystemThatNeverCompletesAnEchoStillEndsEachProbeAndTheRun) {
    test::ScopedSystemCalls calls;
    calls->IcmpCreateFile = &FakeIcmpCreateFile;
    calls->IcmpCloseHandle = &FakeIcmpCloseHandle;
    calls->IcmpSendEcho2 = &NeverCompletes;
    const WCHAR* hosts[] = {L"192.0.2.1"};
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.ppszHosts = hosts;
    options.dwHostCount = 1;
    options.dwCount = 3;
    // Shorter than the timeout of 50 ms, so all three probes may be pending together, and each
    // still has to end separately.
    options.dwIntervalMilliseconds = 10;
    options.dwTimeoutMilliseconds = 50;
    Samples samples;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, &CountSample, &samples, &samples.handle));
    ASSERT_EQ(0u, KestruneWaitQuality(samples.handle, 10000));
    KESTRUNE_QUALITY_HOST host{};
    host.cbSize = sizeof host;
    ASSERT_EQ(0u, KestruneGetQualityHost(samples.handle, 0, &host));
    EXPECT_EQ(3u, host.dwSent);
    EXPECT_EQ(3u, host.dwLost);
    EXPECT_EQ(3u, host.dwLongestLossRun);
    EXPECT_EQ(3, samples.lost.load());
    // The library reports the same status that the system would give for an echo without a reply,
    // although here no reply was ever written.
    EXPECT_EQ(static_cast<DWORD>(IP_REQ_TIMED_OUT), samples.lastError.load());
    KestruneReleaseQuality(samples.handle);

    // Echo calls that fail at once: the host is not measured, with the code.
    calls->IcmpSendEcho2 = &FailsAtOnce;
    HKESTRUNE_QUALITY handle = nullptr;
    ASSERT_EQ(0u, KestruneMeasureQuality(&options, nullptr, nullptr, &handle));
    ASSERT_EQ(0u, KestruneWaitQuality(handle, 10000));
    ASSERT_EQ(0u, KestruneGetQualityHost(handle, 0, &host));
    // A request that could not be started does not count as sent, so it does not appear as a lost
    // probe either; the host carries the error instead.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE), host.dwError);
    EXPECT_EQ(0u, host.dwSent);
    KestruneReleaseQuality(handle);
}

namespace {

// Echo calls that complete as Wine's do: a moment later, from another
// thread, the reply is written, the event set and the request's completion
// routine queued to the thread that sent it. Wine keeps the request's status
// block until that routine has run, and frees it at once when no routine is
// given, although the completion still writes into it.
struct LateCompletions {
    // These counters are shared by the run's thread, which sends and runs the routines, the helper
    // threads that complete the requests, and the test that reads them.
    std::atomic<int> sent{0};
    std::atomic<int> withoutRoutine{0};
    std::atomic<int> routinesRun{0};
    // Helper threads not yet finished. The test waits for 0 so that none of them still works on a
    // request after it has ended.
    std::atomic<int> completing{0};
} g_late;

using CompletionRoutine = void(WINAPI*)(void*, void*, ULONG);

// One pending request. It is created by CompletesLater, handed to Complete and, if a routine was
// queued, on to RunRoutine; whoever holds it last deletes it. The event and the reply belong to
// the sender and are merely borrowed.
struct LateCompletion {
    HANDLE sender = nullptr;
    HANDLE event = nullptr;
    void* reply = nullptr;
    CompletionRoutine routine = nullptr;
    void* context = nullptr;
};

// Runs on the thread that sent the request, and not before that thread waits alertably. If the
// thread ended without such a wait, routinesRun would stay behind sent.
void CALLBACK RunRoutine(ULONG_PTR parameter) {
    auto* completion = reinterpret_cast<LateCompletion*>(parameter);
    completion->routine(completion->context, nullptr, 0);
    ++g_late.routinesRun;
    delete completion;
}

DWORD WINAPI Complete(void* parameter) {
    auto* completion = static_cast<LateCompletion*>(parameter);
    ::Sleep(20);
    // Written 20 ms after the send, and before the event is set. The sender therefore has to keep
    // the reply buffer until the completion, even if it has given up on the probe.
    static_cast<ICMP_ECHO_REPLY*>(completion->reply)->Status = IP_REQ_TIMED_OUT;
    // Copied out first: once the routine is queued, the sender's thread may run it and delete the
    // completion at any moment, so it must not be read after that. The event is copied for the
    // same reason.
    const HANDLE sender = completion->sender;
    if (completion->routine != nullptr) {
        // The system queues the routine before it sets the event (both in
        // one step of the server under Wine): a thread that sees the event
        // set finds the routine queued at its next alertable wait.
        const HANDLE event = completion->event;
        // Queuing fails when the sender's thread has already ended. The routine will then never
        // run, so the completion has to be deleted here.
        if (::QueueUserAPC(&RunRoutine, sender, reinterpret_cast<ULONG_PTR>(completion)) == 0) delete completion;
        ::SetEvent(event);
    } else {
        ::SetEvent(completion->event);
        delete completion;
    }
    ::CloseHandle(sender);
    // The last step of the thread, so a count of 0 means that no helper is still using a handle or
    // a completion.
    --g_late.completing;
    return 0;
}

// Starts a helper thread for each request and reports it as pending, as an asynchronous send does.
// The handle, address, payload and timeout are not used, so nothing leaves the machine.
DWORD WINAPI CompletesLater(HANDLE, HANDLE event, void* routine, void* context, ULONG, void*, WORD, void*,
                            void* reply, DWORD, DWORD) {
    ++g_late.sent;
    if (routine == nullptr) ++g_late.withoutRoutine;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it. It has to be
    // duplicated into a real one, or the helper would queue the routine to itself.
    auto* completion = new LateCompletion;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &completion->sender, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    completion->event = event;
    completion->reply = reply;
    completion->routine = reinterpret_cast<CompletionRoutine>(routine);
    completion->context = context;
    // Counted before the thread is created; otherwise the thread could finish first, and the test
    // could see 0 while a request is still on its way.
    ++g_late.completing;
    const HANDLE thread = ::CreateThread(nullptr, 0, &Complete, completion, 0, nullptr);
    // Closing the handle does not stop the thread. It runs on by itself and is tracked through the
    // counter.
    if (thread != nullptr) ::CloseHandle(thread);
    ::SetLastError(ERROR_IO_PENDING);
    return 0;
}

}  // namespace

// Every echo request is sent with a completion routine, and every routine
// queued runs on the run's thread before that thread ends: the system's
// status block is neither freed while pending nor left behind.
TEST(QualityEchoes, EveryEchoCarriesACompletionRoutineThatRunsBeforeTheThreadEnds) {
    test::ScopedSystemCalls calls;
    calls->IcmpCreateFile = &FakeIcmpCreateFile;
    calls->IcmpCloseHandle = &FakeIcmpCloseHandle;
    calls->IcmpSendEcho2 = &CompletesLater;
    const WCHAR* hosts[] = {L"192.0.2.1", L"192.0.2.2"};
    KESTRUNE_QUALITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.ppszHosts = hosts;
    options.dwHostCount = 2;
    options.dwCount = 4;
    options.dwIntervalMilliseconds = 10;
    // Well above the 20 ms that a completion takes, so in the run that is waited for the requests
    // normally complete before their timeout.
    options.dwTimeoutMilliseconds = 200;
    // The threads of earlier runs of this program end first.
    for (int i = 0; i < 500 && RunningLibraryThreads() != 0; ++i) ::Sleep(10);
    const long threads = RunningLibraryThreads();
    // Covers both ways for a run to end: by itself, and by a release while the system still owes
    // completions. In both, the run's thread has to stay until the queued routines have run.
    for (const bool releaseWhilePending : {false, true}) {
        SCOPED_TRACE(releaseWhilePending ? "released while requests are pending" : "waited for");
        Samples samples;
        ASSERT_EQ(0u, KestruneMeasureQuality(&options, &CountSample, &samples, &samples.handle));
        // The pause of 15 ms is shorter than the 20 ms of a completion, so requests are usually
        // still pending when the release comes.
        if (releaseWhilePending) {
            ::Sleep(15);
        } else {
            ASSERT_EQ(0u, KestruneWaitQuality(samples.handle, 10000));
        }
        KestruneReleaseQuality(samples.handle);
        // Waits for the library's threads and the helpers alike, for about five seconds at most.
        // The counters are compared after both runs, and a helper still at work would make them
        // differ.
        for (int i = 0; i < 500 && (RunningLibraryThreads() != threads || g_late.completing.load() != 0); ++i)
            ::Sleep(10);
        EXPECT_EQ(threads, RunningLibraryThreads());
    }
    // Without this check the other two would also pass if no echo had been sent at all.
    EXPECT_LT(0, g_late.sent.load());
    EXPECT_EQ(0, g_late.withoutRoutine.load());
    // The counters are not reset between the two runs, so this covers both: a routine skipped in
    // either one leaves the numbers unequal.
    EXPECT_EQ(g_late.sent.load(), g_late.routinesRun.load());
}
