// Reachability on Wine's real resolver, sockets and WinHTTP, run by
// reachability_test.sh inside its namespace in phases, each a filter of
// this program: Healthy (the test host's name server 192.0.2.53 answers
// 192.0.2.80 for every name; its web server there serves the probe, a
// redirect to a portal and a sign-in page on port 80, and never answers on
// port 81), Inside (the name server answers 10.0.0.80), Hosts (the system
// resolver reads probe.test as 192.0.2.1 from the hosts file while the
// name server still says 192.0.2.80), Silent (the name server never
// answers) and NoRoute (no default route).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "KestruneApi.h"
#include "support/process_resources.h"

namespace {

// Checks the verdict, address, evidence text and timing of reachability checks on prepared
// networks. Options builds a request, and Check starts it, waits, copies the result into an
// Outcome and releases the handle; most tests only compare that Outcome. Tests that cancel,
// release from the callback or abandon a running check use the API directly, because Check waits
// for the end. The suites need different networks: Healthy and Inside expect different addresses
// for the same URL, so one unfiltered run can't pass.
constexpr const WCHAR* kProbe = L"http://probe.test/probe.txt";
// SHA-256 of "success\n".
constexpr const WCHAR* kProbeDigest = L"81b2bd4ea98c8db66554fbc8d7637a1a69a130f331feb732b75caab4c4868fd5";

// A null body drops the comparison by text, which leaves the digest to decide. The served text
// ends in a newline that the default body lacks, and the check still takes it as a match.
KESTRUNE_REACHABILITY_OPTIONS Options(const WCHAR* url, const WCHAR* body = L"success") {
    KESTRUNE_REACHABILITY_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszUrl = url;
    options.pszExpectedBody = body;
    // Well below the 20000 ms that Check waits, so a check that keeps its deadline ends before the
    // wait gives up.
    options.dwDeadlineMilliseconds = 8000;
    return options;
}

// Holds its own copies of the texts, so it stays usable after the check is released. The defaults
// remain when a check could not be started.
struct Outcome {
    DWORD verdict = 0, error = 0, status = 0, state = 0;
    std::wstring portal, evidence, address;
    ULONGLONG milliseconds = 0;
};

Outcome Check(const KESTRUNE_REACHABILITY_OPTIONS& options) {
    Outcome outcome;
    // Read before the start call, so a start that blocks counts in the measured time.
    const ULONGLONG started = ::GetTickCount64();
    HKESTRUNE_REACHABILITY check = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCheckReachability(&options, nullptr, nullptr, &check));
    // The failed EXPECT above doesn't leave the function, so a null handle has to be caught here
    // before it is waited on.
    if (check == nullptr) return outcome;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneWaitReachability(check, 20000));
    outcome.milliseconds = ::GetTickCount64() - started;
    KESTRUNE_REACHABILITY_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetReachabilityResult(check, &result));
    outcome.state = result.dwState;
    outcome.verdict = result.dwVerdict;
    outcome.error = result.dwError;
    outcome.status = result.dwStatus;
    // A std::wstring can't be assigned from a null pointer; an absent text stays empty, which is
    // what the portal tests look for.
    if (result.pszPortalUrl != nullptr) outcome.portal = result.pszPortalUrl;
    if (result.pszEvidence != nullptr) outcome.evidence = result.pszEvidence;
    if (result.address.wFamily == 2)
        outcome.address = std::to_wstring(result.address.abAddress[0]) + L"." + std::to_wstring(result.address.abAddress[1]) +
                          L"." + std::to_wstring(result.address.abAddress[2]) + L"." +
                          std::to_wstring(result.address.abAddress[3]);
    // Comes after the copies above, so the Outcome doesn't depend on how long the check's texts
    // live.
    KestruneReleaseReachability(check);
    return outcome;
}

// Evidence is prose, so the tests look for the part that matters and leave the rest of the wording
// free to change.
bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

TEST(Healthy, TheAnswerExpectedIsReachable) {
    const Outcome seen = Check(Options(kProbe));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_STATE_COMPLETED), seen.state);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_REACHABLE), seen.verdict) << seen.evidence;
    EXPECT_EQ(200u, seen.status);
    EXPECT_EQ(L"192.0.2.80", seen.address);
    EXPECT_TRUE(seen.portal.empty());
    // The evidence names the server that was asked as well as its answer, so a disagreement
    // between resolvers can be traced.
    EXPECT_TRUE(Contains(seen.evidence, L"192.0.2.53 gives 192.0.2.80")) << seen.evidence;
}

TEST(Healthy, ByDigestAndByAddress) {
    auto options = Options(kProbe, nullptr);
    options.pszExpectedSha256 = kProbeDigest;
    Outcome seen = Check(options);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_REACHABLE), seen.verdict) << seen.evidence;
    // Another digest: another answer.
    options.pszExpectedSha256 = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    seen = Check(options);
    // Content that doesn't match counts as a portal even though the server answered and the page
    // was read.
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL), seen.verdict) << seen.evidence;
    // The digest quoted is that of the body received, not the one expected.
    EXPECT_TRUE(Contains(seen.evidence, kProbeDigest)) << seen.evidence;
    // An address in the URL leaves no name to resolve, and the result still reports that address.
    seen = Check(Options(L"http://192.0.2.80/probe.txt"));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_REACHABLE), seen.verdict) << seen.evidence;
    EXPECT_EQ(L"192.0.2.80", seen.address);
}

TEST(Healthy, ARedirectIsAPortalWithItsUrl) {
    const Outcome seen = Check(Options(L"http://probe.test/portal"));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL), seen.verdict) << seen.evidence;
    // The redirect's own status is reported, so the check stops at the 302 instead of following
    // it; the target goes into the portal URL.
    EXPECT_EQ(302u, seen.status);
    EXPECT_EQ(L"http://portal.example.net/login", seen.portal);
}

TEST(Healthy, AnotherBodyOrStatusIsAPortal) {
    Outcome seen = Check(Options(L"http://probe.test/other"));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL), seen.verdict) << seen.evidence;
    EXPECT_EQ(200u, seen.status);
    // Without a redirect there is no address to offer, so a portal verdict can come with an empty
    // URL.
    EXPECT_TRUE(seen.portal.empty());
    EXPECT_TRUE(Contains(seen.evidence, L"Sign in to the hotel")) << seen.evidence;
    auto options = Options(kProbe);
    // The body is the right one here, but 200 is not the expected 204: status and body both have
    // to match.
    options.dwExpectedStatus = 204;
    seen = Check(options);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_CAPTIVE_PORTAL), seen.verdict) << seen.evidence;
}

// A server that takes the request and never answers: the deadline ends the
// check within its bound, whatever WinHTTP's own waits do.
TEST(Healthy, TheDeadlineBoundsASilentServer) {
    auto options = Options(L"http://probe.test:81/probe.txt");
    options.dwDeadlineMilliseconds = 1500;
    const Outcome seen = Check(options);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_NO_ANSWER), seen.verdict) << seen.evidence;
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), seen.error);
    // The lower bound shows that the check waited for the server and didn't fail early; it sits
    // 100 ms under the 1500 ms deadline because tick counts are coarse.
    EXPECT_GE(seen.milliseconds, 1400u);
    EXPECT_LT(seen.milliseconds, 3000u);
}

// A global, since Count is registered with a null context; atomic, since the callback may run on
// another thread than the test.
std::atomic<int> g_callbacks{0};
void WINAPI Count(void*, const KESTRUNE_REACHABILITY_RESULT*) { ++g_callbacks; }

TEST(Healthy, ACancelEndsTheRequestInFlight) {
    auto options = Options(L"http://probe.test:81/probe.txt");
    // Far beyond the 500 ms wait and the 1000 ms bound below, so it is the cancel that ends the
    // check and not the deadline.
    options.dwDeadlineMilliseconds = 30000;
    // Reset so that repeating the test within one process starts from zero again.
    g_callbacks = 0;
    HKESTRUNE_REACHABILITY check = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCheckReachability(&options, &Count, nullptr, &check));
    // The timeout is the expected result: it gives the request time to get under way and shows
    // that the check is still running when the cancel comes.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), KestruneWaitReachability(check, 500));
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelReachability(check));
    EXPECT_LT(::GetTickCount64() - started, 1000u);
    // A zero wait succeeds because the cancel has already brought the check to its end.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneWaitReachability(check, 0));
    KESTRUNE_REACHABILITY_RESULT result{};
    result.cbSize = sizeof result;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneGetReachabilityResult(check, &result));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_STATE_CANCELLED), result.dwState);
    // A cancelled check has no verdict, so readers have to look at the state first.
    EXPECT_EQ(0u, result.dwVerdict);
    KestruneReleaseReachability(check);
    // Read after the release, so a callback made during the cancel or the release would be counted
    // too.
    EXPECT_EQ(0, g_callbacks.load());
}

struct Released {
    HKESTRUNE_REACHABILITY check = nullptr;
    HANDLE called = nullptr;
    DWORD verdict = 0;
    std::wstring evidence;
};
void WINAPI ReleaseFromCallback(void* context, const KESTRUNE_REACHABILITY_RESULT* result) {
    auto* released = static_cast<Released*>(context);
    // Both values are copied before the release below, after which the result may no longer be
    // read.
    released->verdict = result->dwVerdict;
    released->evidence = result->pszEvidence;
    // Has to come before the event is set: the waiting test goes on at once and expects the handle
    // to be invalid by then.
    KestruneReleaseReachability(released->check);
    ::SetEvent(released->called);
}

TEST(Healthy, TheCallbackMayReleaseItsCheck) {
    Released released;
    released.called = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto options = Options(kProbe);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              KestruneCheckReachability(&options, &ReleaseFromCallback, &released, &released.check));
    // Waits on the event and not on the check, whose handle the callback may release at any
    // moment.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(released.called, 20000));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_REACHABLE), released.verdict) << released.evidence;
    KESTRUNE_REACHABILITY_RESULT result{};
    result.cbSize = sizeof result;
    // A stale handle is answered with an error code, so a late query after the callback's release
    // can be told from a result.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetReachabilityResult(released.check, &result));
    ::CloseHandle(released.called);
}

TEST(Healthy, ManyChecksLeaveNothingBehind) {
    using kestrune::test::MeasureProcessMemory;
    using kestrune::test::OpenHandleCount;
    using kestrune::test::ThreadCount;
    using kestrune::test::WaitForThreadCount;
    const auto options = Options(kProbe);
    const auto run = [&options](int i) {
        HKESTRUNE_REACHABILITY check = nullptr;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCheckReachability(&options, nullptr, nullptr, &check));
        // Released at once, while it runs, and once it is done, in turn.
        if (i % 2 == 0) {
            // Only even runs wait; odd ones go straight to the release with the check still under
            // way.
            ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneWaitReachability(check, 20000)) << i;
        }
        KestruneReleaseReachability(check);
    };
    for (int i = 0; i < 10; ++i) run(i);  // the first use's one-time allocations
    const auto settled = [] {
        ::Sleep(300);
        return ThreadCount();
    };
    // The count of threads is taken first because its 300 ms sleep also lets handles of ending
    // threads close.
    const std::size_t threads = settled(), handles = OpenHandleCount();
    const auto memory = MeasureProcessMemory();
    for (int i = 0; i < 200; ++i) run(i);
    // A check released while it runs leaves its request to finish on a
    // thread of its own, and Wine's WinHTTP keeps a little of its own a
    // while: a few threads and handles may still be about, never one per
    // check.
    EXPECT_LE(WaitForThreadCount(threads, 5000), threads + 2);
    // Called for the pause only, so that handles can close before they are counted.
    settled();
    EXPECT_LE(OpenHandleCount(), handles + 4);
    const auto after = MeasureProcessMemory();
    // Over 200 checks this comes to about 1310 bytes each, enough to expose a result or request
    // kept per check.
    EXPECT_LT(after.heapBytes, memory.heapBytes + 256 * 1024)
        << "the heap grew by " << (after.heapBytes - memory.heapBytes) << " bytes";
}

// The system resolver and the name servers never answer: the deadline and
// a cancel end the check within their bound there too.
TEST(Silent, TheDeadlineAndACancelBoundTheResolution) {
    auto options = Options(kProbe);
    // Below the system resolver's own second for the silent server.
    options.dwDeadlineMilliseconds = 300;
    const Outcome seen = Check(options);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_NO_ANSWER), seen.verdict) << seen.evidence;
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), seen.error);
    // Leaves 500 ms over the 300 ms deadline, so a check that waited for the resolver's own
    // timeout would be late.
    EXPECT_LT(seen.milliseconds, 800u);
    // Raised so that neither the 300 ms wait nor the cancel can run into the deadline.
    options.dwDeadlineMilliseconds = 20000;
    HKESTRUNE_REACHABILITY check = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCheckReachability(&options, nullptr, nullptr, &check));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), KestruneWaitReachability(check, 300));
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), KestruneCancelReachability(check));
    // The cancel has to return while the name is still being resolved, before any request exists
    // that could be closed.
    EXPECT_LT(::GetTickCount64() - started, 500u);
    KestruneReleaseReachability(check);
}

TEST(Inside, APrivateAnswerIsHijacked) {
    const Outcome seen = Check(Options(kProbe));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_HIJACKED), seen.verdict) << seen.evidence;
    EXPECT_EQ(L"10.0.0.80", seen.address);
    EXPECT_TRUE(Contains(seen.evidence, L"192.0.2.53 gives 10.0.0.80")) << seen.evidence;
    // The request is withheld once the address is judged, so nothing goes to the host that the
    // false answer names.
    EXPECT_TRUE(Contains(seen.evidence, L"not sent")) << seen.evidence;
    // Half the 8000 ms deadline: the verdict comes from the answer and not from a timeout.
    EXPECT_LT(seen.milliseconds, 4000u);
}

TEST(Hosts, TheNameServersAnsweringOtherwiseIsHijacked) {
    const Outcome seen = Check(Options(kProbe));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_HIJACKED), seen.verdict) << seen.evidence;
    // The address reported is the one the system resolver gave, which programs on this machine
    // would use; the name server's differing answer appears only in the evidence.
    EXPECT_EQ(L"192.0.2.1", seen.address);
    EXPECT_TRUE(Contains(seen.evidence, L"192.0.2.53 gives 192.0.2.80")) << seen.evidence;
}

TEST(NoRoute, AnAddressOffTheLinkHasNoRoute) {
    // An address in the URL keeps name resolution out of the test, so a failure can only come from
    // routing.
    const Outcome seen = Check(Options(L"http://198.51.100.7/probe.txt"));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_REACHABILITY_VERDICT_NO_ROUTE), seen.verdict) << seen.evidence;
    // Some error has to be given, but which code it is depends on the socket layer, so none is
    // fixed here.
    EXPECT_NE(0u, seen.error);
    // The missing route is reported at once, well before the 8000 ms deadline that a silent host
    // would use up.
    EXPECT_LT(seen.milliseconds, 3000u);
}

}  // namespace
