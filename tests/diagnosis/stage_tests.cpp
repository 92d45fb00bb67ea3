// The diagnosis's stages and lifetime through the seam, in a second each:
// the adapter list, interface and routing tables, echo requests, the
// system resolver and WinHTTP are the test's. What each stage fails with
// and how the verdict names it; the choice of adapter and route by metric;
// a literal target against an on-link prefix; the deadline across a stage
// that does not watch the clock; a cancel against a callback or a call
// that blocks; a request whose platform call never returns. Nothing here
// sends a packet: no case reaches the name servers' sockets or a TCP
// connection (a case that would is cancelled before).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "capi/network_fake_platform.h"
#include "frame/handle_table.h"

using kestrune::test::FakeAdapterAddresses;
using kestrune::test::FakeNetworkPlatform;
using kestrune::test::InterfaceRow;
using kestrune::test::Ipv4;
using kestrune::test::ScopedSystemCalls;

namespace {

// Puts fakes in the place of system calls and runs complete diagnoses through the public API, so
// that failures, delays and hangs can be staged without a network. Each test starts from the
// fixture's working setup, changes `platform` or `fake`, and starts a diagnosis; the fakes reach
// that state through two global pointers, on whichever thread calls them. Record copies the
// reported stages into a Seen, which the test examines once the diagnosis has ended or been
// cancelled. A request can outlive its diagnosis, so a test that holds one back must let it finish
// before the fixture goes.
constexpr ULONG64 kLuid = 0x0006000004000000ull;

// What the test's platform answers besides the adapter list.
struct FakeStages {
    std::vector<MIB_IPFORWARD_ROW2> routes;  // IPv4 only
    int routeReads = 0;
    // When false, FakeIcmpSend reports a timeout for each echo instead of a reply.
    bool echoAnswers = true;
    // Any value but 0 is returned as the resolver's error, and no address list is handed out.
    INT resolverResult = 0;
    DWORD resolverDelay = 0;            // milliseconds before the resolver answers
    HANDLE resolverEntered = nullptr;   // set when the resolver is called
    HANDLE resolverRelease = nullptr;   // the resolver waits for it when set
    DWORD httpStatus = 200;
    HANDLE receiveRelease = nullptr;    // WinHttpReceiveResponse waits for it when set
    // Set on entry to WinHttpReceiveResponse, so a test can tell that the request has reached the
    // call that blocks.
    HANDLE receiveEntered = nullptr;
    // Atomic, like `received`, because the request's thread changes it while the test reads it.
    std::atomic<int> httpOpen{0};       // WinHTTP handles not yet closed
    std::atomic<bool> received{false};  // WinHttpReceiveResponse has returned
    HANDLE httpAllClosed = nullptr;     // set when the last one is closed after that
};

// The fakes have the signatures of the system calls, which leave no room for a context, so they
// find the running test's state here. The fixture sets both pointers in its constructor and clears
// them in its destructor; no fake may be called outside that span.
FakeStages* g_stages = nullptr;
FakeNetworkPlatform* g_platform = nullptr;

MIB_IPFORWARD_ROW2 Route4(BYTE a, BYTE b, BYTE c, BYTE d, BYTE prefix, BYTE h1, BYTE h2, BYTE h3, BYTE h4,
                          ULONG metric, NET_IFINDEX index = 4) {
    MIB_IPFORWARD_ROW2 row;
    std::memset(&row, 0, sizeof row);
    row.InterfaceIndex = index;
    // The same sum is used in HealthyAdapter and for the interface rows, so that route, adapter
    // and row name one interface: index 4 gives 0x0006000004000004 in all three.
    row.InterfaceLuid.Value = kLuid + index;
    row.DestinationPrefix.Prefix.Ipv4.sin_family = AF_INET;
    const BYTE destination[4] = {a, b, c, d}, hop[4] = {h1, h2, h3, h4};
    // The bytes are copied in the order they are written, which is already network order, so no
    // conversion is needed.
    std::memcpy(&row.DestinationPrefix.Prefix.Ipv4.sin_addr, destination, 4);
    row.DestinationPrefix.PrefixLength = prefix;
    row.NextHop.Ipv4.sin_family = AF_INET;
    std::memcpy(&row.NextHop.Ipv4.sin_addr, hop, 4);
    row.Metric = metric;
    row.Protocol = RouteProtocolNetMgmt;
    return row;
}

DWORD WINAPI FakeForwardTable2(ADDRESS_FAMILY family, void** table) {
    ++g_stages->routeReads;
    std::vector<MIB_IPFORWARD_ROW2> rows;
    // AF_UNSPEC asks for both families in one call and gets the IPv4 routes, the only ones there
    // are; a call for IPv6 alone succeeds with an empty table.
    if (family == AF_INET || family == AF_UNSPEC) rows = g_stages->routes;
    // The table's declaration already contains one row, so one more than needed is allocated: with
    // no routes the block is still as large as the declared struct, and with two it has room for
    // three.
    const size_t size = offsetof(MIB_IPFORWARD_TABLE2, Table) + sizeof(MIB_IPFORWARD_ROW2) * (rows.size() + 1);
    auto* block = static_cast<MIB_IPFORWARD_TABLE2*>(::operator new(size));
    std::memset(static_cast<void*>(block), 0, size);
    block->NumEntries = static_cast<ULONG>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) block->Table[i] = rows[i];
    *table = block;
    ++g_platform->tablesGiven;  // freed through the platform's FreeMibTable, which counts
    return NO_ERROR;
}

HANDLE WINAPI FakeIcmpCreate() { return reinterpret_cast<HANDLE>(0x1C3); }
BOOL WINAPI FakeIcmpClose(HANDLE) { return TRUE; }
// Returns the number of replies, as the real call does: 1 with the status and time filled in, or 0
// with the reason left in the last error. That last error is the code the "gateway silent" case
// expects from the gateway stage.
DWORD WINAPI FakeIcmpSend(HANDLE, HANDLE, void*, void*, ULONG, void*, WORD, void*, void* reply, DWORD, DWORD) {
    if (!g_stages->echoAnswers) {
        ::SetLastError(IP_REQ_TIMED_OUT);
        return 0;
    }
    auto* echo = static_cast<ICMP_ECHO_REPLY*>(reply);
    echo->Status = IP_SUCCESS;
    echo->RoundTripTime = 1;
    return 1;
}

// One address, 192.0.2.80, in a block the fake frees.
INT WSAAPI FakeGetAddrInfo(PCWSTR, PCWSTR, const void*, void** result) {
    // The signal comes before the wait and the delay, so a test that has seen it knows the
    // resolver is being called and has not yet answered.
    if (g_stages->resolverEntered != nullptr) ::SetEvent(g_stages->resolverEntered);
    // Bounded at 10 seconds, so that a test which fails before setting the event does not hang the
    // run.
    if (g_stages->resolverRelease != nullptr) ::WaitForSingleObject(g_stages->resolverRelease, 10000);
    if (g_stages->resolverDelay != 0) ::Sleep(g_stages->resolverDelay);
    if (g_stages->resolverResult != 0) return g_stages->resolverResult;
    struct Block {
        ADDRINFOW info;
        sockaddr_in address;
    };
    // The braces zero the whole block, which leaves ai_next null and so ends the list after this
    // one address.
    auto* block = new Block{};
    block->info.ai_family = AF_INET;
    block->info.ai_socktype = SOCK_STREAM;
    block->info.ai_addrlen = sizeof block->address;
    block->info.ai_addr = reinterpret_cast<sockaddr*>(&block->address);
    block->address.sin_family = AF_INET;
    const BYTE bytes[4] = {192, 0, 2, 80};
    std::memcpy(&block->address.sin_addr, bytes, 4);
    *result = &block->info;
    return 0;
}
VOID WSAAPI FakeFreeAddrInfo(void* list) { delete reinterpret_cast<ADDRINFOW*>(list); }

// Makes a non-null handle value and counts it as open: the session, connection and request of one
// fetch become 0x4001, 0x4002 and 0x4003. None of the fakes looks a handle up, so the value need
// not be unique once handles have been closed.
void* Opened() {
    ++g_stages->httpOpen;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x4000 + g_stages->httpOpen.load()));
}
void* WINAPI FakeHttpOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) { return Opened(); }
void* WINAPI FakeHttpConnect(void*, LPCWSTR, WORD, DWORD) { return Opened(); }
void* WINAPI FakeHttpOpenRequest(void*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD) { return Opened(); }
BOOL WINAPI FakeHttpSend(void*, LPCWSTR, DWORD, void*, DWORD, DWORD, DWORD_PTR) { return TRUE; }
BOOL WINAPI FakeHttpReceive(void*, void*) {
    if (g_stages->receiveEntered != nullptr) ::SetEvent(g_stages->receiveEntered);
    // As Wine's does against a server that never answers: no timeout, no
    // return when the handle is closed elsewhere.
    if (g_stages->receiveRelease != nullptr) ::WaitForSingleObject(g_stages->receiveRelease, 20000);
    // Set after the wait and before the return, so that by the time the caller can close its
    // handles FakeHttpClose already sees it.
    g_stages->received = true;
    return TRUE;
}
// Answers with `httpStatus` as a number whichever header is asked for, so the caller's buffer must
// hold a DWORD.
BOOL WINAPI FakeHttpQuery(void*, DWORD, LPCWSTR, void* buffer, DWORD* length, DWORD*) {
    std::memcpy(buffer, &g_stages->httpStatus, sizeof(DWORD));
    *length = sizeof(DWORD);
    return TRUE;
}
BOOL WINAPI FakeHttpClose(void*) {
    // The decrement is atomic, so just one close sees the count reach 0. With three handles open
    // the third close sets the event, and then only if the receive call has returned; handles
    // closed before that set nothing.
    if (--g_stages->httpOpen == 0 && g_stages->received.load()) ::SetEvent(g_stages->httpAllClosed);
    return TRUE;
}
BOOL WINAPI FakeHttpTimeouts(void*, int, int, int, int) { return TRUE; }
BOOL WINAPI FakeHttpProxyConfig(void*) { return FALSE; }  // no settings: direct

FakeAdapterAddresses HealthyAdapter(DWORD index = 4, const char* name = "{00000000-0000-0000-0000-000000000004}") {
    FakeAdapterAddresses adapter;
    adapter.name = name;
    adapter.friendlyName = L"Ethernet " + std::to_wstring(index);
    adapter.ifIndex = index;
    adapter.luid = kLuid + index;
    adapter.unicast = {Ipv4(192, 0, 2, static_cast<BYTE>(10 + index), 24)};
    adapter.gateways = {Ipv4(192, 0, 2, 1)};
    return adapter;
}

// Filled by Record on the diagnosis's thread. The two vectors have no lock, so a test reads them
// after the wait, cancel or release that ends the callbacks; `calls` is atomic. Entry i of
// `results` and entry i of `evidence` belong to the same stage.
struct Seen {
    std::vector<KESTRUNE_DIAGNOSIS_STAGE_RESULT> results;
    std::vector<std::wstring> evidence;
    HKESTRUNE_DIAGNOSIS handle = nullptr;
    // 0 matches no stage, so the default neither cancels here nor blocks through `blockAt`.
    DWORD cancelAfter = 0;        // cancel from the callback after this stage
    DWORD blockAt = 0;            // the callback of this stage blocks until `release`
    HANDLE blocked = nullptr;     // set when it blocks
    HANDLE release = nullptr;
    std::atomic<int> calls{0};
};

// The result is stored before the callback blocks or releases, so the stage at which either
// happens is itself among the results.
void WINAPI Record(void* context, const KESTRUNE_DIAGNOSIS_STAGE_RESULT* result) {
    auto* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->results.push_back(*result);
    // The result copied above holds just a pointer to the text; this keeps the text itself, which
    // can be read after the diagnosis is released.
    seen->evidence.push_back(result->pszEvidence);
    if (result->dwStage == seen->blockAt) {
        ::SetEvent(seen->blocked);
        ::WaitForSingleObject(seen->release, 10000);
    }
    // Releasing from inside the callback must also stop the callbacks, which makes this stage the
    // last one recorded.
    if (result->dwStage == seen->cancelAfter) KestruneReleaseDiagnosis(seen->handle);
}

// Supplies the working setup and checks, as each test ends, that the code under test gave back
// what it took. The events in `fake` are created by the tests that need them and closed by the
// destructor; those in a Seen are closed by the test itself.
class DiagnosisStages : public ::testing::Test {
protected:
    DiagnosisStages() {
        g_stages = &fake;
        g_platform = &platform;
        platform.adapters = {HealthyAdapter()};
        platform.rows = {InterfaceRow(4, kLuid + 4, IF_TYPE_ETHERNET_CSMACD, 0, 0)};
        fake.routes = {Route4(0, 0, 0, 0, 0, 192, 0, 2, 1, 25), Route4(192, 0, 2, 0, 24, 0, 0, 0, 0, 25)};
        calls->GetIpForwardTable2 = &FakeForwardTable2;
        calls->IcmpCreateFile = &FakeIcmpCreate;
        calls->IcmpCloseHandle = &FakeIcmpClose;
        calls->IcmpSendEcho2 = &FakeIcmpSend;
        calls->GetAddrInfoW = &FakeGetAddrInfo;
        calls->FreeAddrInfoW = &FakeFreeAddrInfo;
        calls->WinHttpOpen = &FakeHttpOpen;
        calls->WinHttpConnect = &FakeHttpConnect;
        calls->WinHttpOpenRequest = &FakeHttpOpenRequest;
        calls->WinHttpSendRequest = &FakeHttpSend;
        calls->WinHttpReceiveResponse = &FakeHttpReceive;
        calls->WinHttpQueryHeaders = &FakeHttpQuery;
        calls->WinHttpCloseHandle = &FakeHttpClose;
        calls->WinHttpSetTimeouts = &FakeHttpTimeouts;
        calls->WinHttpGetIEProxyConfigForCurrentUser = &FakeHttpProxyConfig;
        // Manual reset: it stays set after a wait, so a test that runs a second request has to
        // reset it.
        fake.httpAllClosed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~DiagnosisStages() override {
        EXPECT_EQ(platform.tablesGiven, platform.tablesFreed) << "a table of the platform was not freed";
        // A request still held in FakeHttpReceive would be counted here, and its thread would go
        // on to use the fixture. Tests that block one wait for `httpAllClosed` first.
        EXPECT_EQ(0, fake.httpOpen.load()) << "a WinHTTP handle was not closed";
        for (HANDLE event : {fake.httpAllClosed, fake.resolverEntered, fake.resolverRelease, fake.receiveRelease,
                             fake.receiveEntered})
            if (event != nullptr) ::CloseHandle(event);
        g_stages = nullptr;
        g_platform = nullptr;
    }

    // Two echo requests of at most 10 ms each keep a silent gateway from slowing the tests. `name`
    // and `target` may be null, which leaves out the lookup or the connection.
    static KESTRUNE_DIAGNOSIS_OPTIONS Options(const wchar_t* name, const wchar_t* target, DWORD deadline = 5000) {
        KESTRUNE_DIAGNOSIS_OPTIONS options{};
        options.cbSize = sizeof options;
        options.pszName = name;
        options.pszTarget = target;
        options.dwDeadlineMilliseconds = deadline;
        options.dwEchoCount = 2;
        options.dwEchoTimeoutMilliseconds = 10;
        return options;
    }

    // Runs a diagnosis to its end (or its cancel from the callback) and
    // releases it; what was called back is in `seen`.
    void Diagnose(const KESTRUNE_DIAGNOSIS_OPTIONS& options, Seen& seen) {
        // A failed ASSERT leaves this helper but not the test that called it, so callers check the
        // results themselves before they use them.
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &seen, &seen.handle));
        if (seen.cancelAfter == 0) {
            ASSERT_EQ(0u, KestruneWaitDiagnosis(seen.handle, 10000));
            KestruneReleaseDiagnosis(seen.handle);
        } else {
            // The callback has already released the handle, so it can no longer be waited on. The
            // count of live handles is polled instead until it is back to where the test began,
            // for 1000 sleeps of 5 ms, about 5 seconds, at most.
            for (int i = 0; i < 1000 && kestrune::handles::LiveCount() > live_; ++i) ::Sleep(5);
        }
    }

    // Returns null for a stage that was not reported. The pointer leads into `seen.results` and
    // holds until that vector changes or goes away.
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT* StageOf(const Seen& seen, DWORD stage) {
        for (const auto& result : seen.results)
            if (result.dwStage == stage) return &result;
        return nullptr;
    }
    // The placeholder for a missing stage matches none of the expected texts, so the comparison
    // fails with a readable message.
    std::wstring EvidenceOf(const Seen& seen, DWORD stage) {
        for (size_t i = 0; i < seen.results.size(); ++i)
            if (seen.results[i].dwStage == stage) return seen.evidence[i];
        return L"(not reported)";
    }

    // Counted before the test starts any diagnosis, so it is the level Diagnose waits to return
    // to.
    const std::size_t live_ = kestrune::handles::LiveCount();
    FakeNetworkPlatform platform;
    ScopedSystemCalls calls;
    FakeStages fake;
};

// Cuts each character to one byte, which is enough for the ASCII texts printed in failure
// messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct Canceller {
    HKESTRUNE_DIAGNOSIS handle = nullptr;
    std::atomic<bool> returned{false};
    // Starts at a value that is not success, so a cancel that never ran cannot pass for one that
    // returned 0. It is written before `returned` is set, so whoever sees `returned` true also
    // sees the result.
    DWORD result = 0xFFFFFFFF;
};

DWORD WINAPI CancelOnThread(void* parameter) {
    auto* canceller = static_cast<Canceller*>(parameter);
    canceller->result = KestruneCancelDiagnosis(canceller->handle);
    canceller->returned = true;
    return 0;
}

// Run on its own thread, to release a blocked fake while the test's thread is inside a cancel.
DWORD WINAPI SetAfterAMoment(void* event) {
    ::Sleep(100);
    ::SetEvent(static_cast<HANDLE>(event));
    return 0;
}

}  // namespace

// Each case breaks one thing in the working setup. The last one breaks nothing, since that setup
// has no name servers; in the five before it the verdict must therefore name the earlier fault and
// not that one.
TEST_F(DiagnosisStages, EachFailureIsReportedByItsStageAndNamedByTheVerdict) {
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and receive the state to change
        // as arguments.
        void (*breakIt)(FakeNetworkPlatform&, FakeStages&);
        const wchar_t* target;
        DWORD stage;
        DWORD error;
        const wchar_t* evidence;
        const wchar_t* verdict;
    } cases[] = {
        {"adapter down", [](FakeNetworkPlatform& p, FakeStages&) { p.adapters[0].operStatus = IfOperStatusDown; },
         nullptr, KESTRUNE_DIAGNOSIS_STAGE_ADAPTER, ERROR_NOT_CONNECTED, L"not up", L"the adapter stage failed: "},
        {"media disconnected",
         [](FakeNetworkPlatform& p, FakeStages&) { p.rows[0].MediaConnectState = MediaConnectStateDisconnected; },
         nullptr, KESTRUNE_DIAGNOSIS_STAGE_ADAPTER, ERROR_NOT_CONNECTED, L"media disconnected", L"the adapter stage failed: "},
        {"no address", [](FakeNetworkPlatform& p, FakeStages&) { p.adapters[0].unicast.clear(); }, nullptr,
         KESTRUNE_DIAGNOSIS_STAGE_ADDRESS, WSAEADDRNOTAVAIL, L"no address", L"the address stage failed: "},
        {"no default route", [](FakeNetworkPlatform&, FakeStages& f) { f.routes.erase(f.routes.begin()); }, nullptr,
         KESTRUNE_DIAGNOSIS_STAGE_ROUTE, ERROR_NETWORK_UNREACHABLE, L"no default route", L"the route stage failed: "},
        {"gateway silent", [](FakeNetworkPlatform&, FakeStages& f) { f.echoAnswers = false; }, nullptr,
         KESTRUNE_DIAGNOSIS_STAGE_GATEWAY, IP_REQ_TIMED_OUT, L"2 sent, 0 answered", L"the gateway stage failed: "},
        {"no name servers", [](FakeNetworkPlatform&, FakeStages&) {}, nullptr, KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS,
         DNS_ERROR_NO_DNS_SERVERS, L"no name servers", L"the name servers stage failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so what the previous case broke is restored first.
        platform.adapters = {HealthyAdapter()};
        platform.rows = {InterfaceRow(4, kLuid + 4, IF_TYPE_ETHERNET_CSMACD, 0, 0)};
        fake.routes = {Route4(0, 0, 0, 0, 0, 192, 0, 2, 1, 25), Route4(192, 0, 2, 0, 24, 0, 0, 0, 0, 25)};
        fake.echoAnswers = true;
        fake.httpStatus = 200;
        c.breakIt(platform, fake);
        Seen seen;
        Diagnose(Options(L"www.example.test", c.target), seen);
        // All eight stages are reported even when the first one fails.
        ASSERT_EQ(8u, seen.results.size());
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT* failed = StageOf(seen, c.stage);
        ASSERT_NE(nullptr, failed);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OUTCOME_FAILED), failed->dwOutcome);
        EXPECT_EQ(c.error, failed->dwError);
        EXPECT_NE(std::wstring::npos, EvidenceOf(seen, c.stage).find(c.evidence)) << Narrow(EvidenceOf(seen, c.stage));
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT& verdict = seen.results.back();
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_DIAGNOSIS_STAGE_VERDICT), verdict.dwStage);
        EXPECT_EQ(c.stage, verdict.dwFailedStage);
        EXPECT_EQ(c.error, verdict.dwError);
        const std::wstring verdictText = seen.evidence.back();
        // Found at position 0: the verdict must begin with the stage's name. The next check wants
        // the failed stage's evidence quoted in it as well.
        EXPECT_EQ(0u, verdictText.find(c.verdict)) << Narrow(verdictText);
        EXPECT_NE(std::wstring::npos, verdictText.find(c.evidence)) << Narrow(verdictText);
        // The microseconds agree with the milliseconds.
        for (const auto& result : seen.results)
            EXPECT_EQ(result.dwElapsedMilliseconds, result.dwElapsedMicroseconds / 1000) << result.dwStage;
    }
}

TEST_F(DiagnosisStages, TheTargetStageReportsTheServersErrorAndTheRoutingTableIsReadOnce) {
    // The adapter chosen by the default route, then the route stage: one reading.
    fake.httpStatus = 503;
    Seen seen;
    // The name is null, so the adapter's lack of name servers does not count as a failure and the
    // target is the stage the verdict names.
    Diagnose(Options(nullptr, L"http://192.0.2.80:8000/broken"), seen);
    ASSERT_EQ(8u, seen.results.size());
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_DIAGNOSIS_STAGE_TARGET), seen.results.back().dwFailedStage);
    // For an HTTP target the error is the status code itself, not a system error code.
    EXPECT_EQ(503u, seen.results.back().dwError);
    EXPECT_NE(std::wstring::npos, EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_TARGET).find(L"HTTP 503"));
    EXPECT_EQ(0u, seen.evidence.back().find(L"the target stage failed: "));
    EXPECT_EQ(1, fake.routeReads) << "one reading of the routing table, both families at once";
}

TEST_F(DiagnosisStages, EvidenceIsBoundedWhateverThePlatformNames) {
    // A friendly name of 1,000,000 characters, in the adapter's evidence
    // and in the verdict that quotes it.
    platform.adapters[0].friendlyName = std::wstring(1000000, L'n');
    // The adapter stage has to fail for the verdict to quote its evidence, and with it the long
    // name.
    platform.adapters[0].operStatus = IfOperStatusDown;
    Seen seen;
    Diagnose(Options(nullptr, nullptr), seen);
    ASSERT_EQ(8u, seen.results.size());
    for (size_t i = 0; i < seen.results.size(); ++i) {
        EXPECT_LE(seen.evidence[i].size(), 1024u) << seen.results[i].dwStage;
    }
    // The adapter stage is reported first, so its evidence is entry 0; the dots at its end show
    // that the text was cut.
    EXPECT_EQ(L"...", seen.evidence[0].substr(seen.evidence[0].size() - 3));
    EXPECT_EQ(0u, seen.evidence.back().find(L"the adapter stage failed: \"nnn"));
}

TEST_F(DiagnosisStages, OfTwoDefaultRoutesTheLowerMetricIsTaken) {
    // Two adapters, each with a default route: the one of the lower metric
    // (listed last) is the adapter of the diagnosis.
    platform.adapters = {HealthyAdapter(4), HealthyAdapter(5, "{00000000-0000-0000-0000-000000000005}")};
    platform.adapters[1].gateways = {Ipv4(192, 0, 2, 2)};
    platform.rows = {InterfaceRow(4, kLuid + 4, IF_TYPE_ETHERNET_CSMACD, 0, 0),
                     InterfaceRow(5, kLuid + 5, IF_TYPE_ETHERNET_CSMACD, 0, 0)};
    fake.routes = {Route4(0, 0, 0, 0, 0, 192, 0, 2, 1, 50, 4), Route4(0, 0, 0, 0, 0, 192, 0, 2, 2, 10, 5),
                   Route4(0, 0, 0, 0, 0, 192, 0, 2, 3, 30, 5)};
    Seen seen;
    Diagnose(Options(nullptr, nullptr), seen);
    EXPECT_NE(std::wstring::npos, EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ADAPTER).find(L"Ethernet 5"))
        << Narrow(EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ADAPTER));
    // On that adapter, of its two default routes the lower metric's gateway.
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT* route = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ROUTE);
    ASSERT_NE(nullptr, route);
    EXPECT_STREQ(L"192.0.2.2", route->address.szAddress) << Narrow(EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ROUTE));
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT* gateway = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_GATEWAY);
    ASSERT_NE(nullptr, gateway);
    EXPECT_STREQ(L"192.0.2.2", gateway->address.szAddress);
}

TEST_F(DiagnosisStages, ALiteralTargetTakesTheOnLinkRouteOnlyWhereEveryPrefixBitMatches) {
    // No default route; the link carries 192.0.2.0/25 only.
    fake.routes = {Route4(192, 0, 2, 0, 25, 0, 0, 0, 0, 25)};
    const struct {
        const wchar_t* target;
        DWORD outcome;
    } cases[] = {{L"192.0.2.127:80", KESTRUNE_OUTCOME_PASSED},
                 {L"192.0.2.128:80", KESTRUNE_OUTCOME_FAILED},
                 {L"http://192.0.2.126/", KESTRUNE_OUTCOME_PASSED},
                 {L"http://192.0.2.129:8000/", KESTRUNE_OUTCOME_FAILED},
                 {L"192.0.3.1:80", KESTRUNE_OUTCOME_FAILED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.target));
        Seen seen;
        seen.cancelAfter = KESTRUNE_DIAGNOSIS_STAGE_ROUTE;  // nothing is sent
        Diagnose(Options(nullptr, c.target), seen);
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT* route = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ROUTE);
        ASSERT_NE(nullptr, route);
        EXPECT_EQ(c.outcome, route->dwOutcome) << Narrow(EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_ROUTE));
        if (c.outcome == KESTRUNE_OUTCOME_FAILED) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_NETWORK_UNREACHABLE), route->dwError);
        }
        // Adapter, address and route, the last of which released the diagnosis.
        EXPECT_EQ(3u, seen.results.size()) << "a callback after the cancel";
    }
}

TEST_F(DiagnosisStages, ADeadlinePassedInAStageThatDoesNotWatchTheClockFailsTheNextStage) {
    // The resolver does not watch the deadline; the target stage finds it passed.
    platform.adapters[0].dnsServers.clear();
    fake.resolverDelay = 600;
    Seen seen;
    // The resolver takes 600 ms against a deadline of 400 ms, so the deadline passes while it
    // runs. The resolution still counts as passed because it got its answer, and the target stage
    // is the one that fails.
    Diagnose(Options(L"www.example.test", L"192.0.2.80:80", 400), seen);
    ASSERT_EQ(8u, seen.results.size());
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT* resolution = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_RESOLUTION);
    ASSERT_NE(nullptr, resolution);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OUTCOME_PASSED), resolution->dwOutcome);
    const KESTRUNE_DIAGNOSIS_STAGE_RESULT* target = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_TARGET);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OUTCOME_FAILED), target->dwOutcome);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), target->dwError);
    EXPECT_EQ(L"the deadline passed before this stage", EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_TARGET));
    EXPECT_EQ(0u, target->dwProbesSent) << "the target was tried after the deadline";
}

TEST_F(DiagnosisStages, CancelWaitsForARunningCallbackAndNothingIsCalledAfterIt) {
    Seen seen;
    seen.blockAt = KESTRUNE_DIAGNOSIS_STAGE_ADDRESS;
    seen.blocked = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    seen.release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const KESTRUNE_DIAGNOSIS_OPTIONS options = Options(nullptr, nullptr);
    ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &seen, &seen.handle));
    // The cancel may start only once the callback is known to be running, or it could get in
    // before the callback and have nothing to wait for.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(seen.blocked, 10000));
    Canceller canceller;
    canceller.handle = seen.handle;
    // The cancel needs a thread of its own: called from here it would wait for the callback, while
    // the event that frees the callback is set further down.
    HANDLE thread = ::CreateThread(nullptr, 0, &CancelOnThread, &canceller, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // This wait is meant to time out. 300 ms without a return shows that the cancel is held up
    // while the callback is blocked.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(thread, 300));
    EXPECT_FALSE(canceller.returned.load()) << "the cancel returned while a callback was running";
    ::SetEvent(seen.release);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread, 10000));
    EXPECT_EQ(0u, canceller.result);
    KestruneReleaseDiagnosis(seen.handle);
    ::Sleep(50);
    // The adapter's callback and the blocked one of the address stage.
    EXPECT_EQ(2, seen.calls.load()) << "called back after the cancel";
    ::CloseHandle(thread);
    ::CloseHandle(seen.blocked);
    ::CloseHandle(seen.release);
}

TEST_F(DiagnosisStages, ACancelDuringAStageLeavesThatStageUnreported) {
    fake.resolverEntered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    fake.resolverRelease = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    platform.adapters[0].dnsServers.clear();
    Seen seen;
    const KESTRUNE_DIAGNOSIS_OPTIONS options = Options(L"www.example.test", nullptr);
    ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &seen, &seen.handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(fake.resolverEntered, 10000));
    // The resolver's own wait is not cut: it returns a moment after the cancel.
    HANDLE releaser = ::CreateThread(nullptr, 0, &SetAfterAMoment, fake.resolverRelease, 0, nullptr);
    // The releasing thread is started before this call, because a cancel that waits for the
    // resolver would otherwise sit out the fake's 10 seconds.
    EXPECT_EQ(0u, KestruneCancelDiagnosis(seen.handle));
    KestruneReleaseDiagnosis(seen.handle);
    ::WaitForSingleObject(releaser, 10000);
    ::CloseHandle(releaser);
    // The five stages before the resolution. The resolver does answer with success in the end, but
    // after the cancel that result must not be reported.
    EXPECT_EQ(5, seen.calls.load()) << "the cancelled stage or a later one reported";
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS), seen.results.back().dwStage);
}

TEST_F(DiagnosisStages, ARequestThatNeverReturnsKeepsTheDeadlineAndTheCancel) {
    fake.receiveRelease = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    fake.receiveEntered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The deadline: the stage fails when it passes, the verdict follows.
    {
        Seen seen;
        const KESTRUNE_DIAGNOSIS_OPTIONS options = Options(nullptr, L"http://192.0.2.80:8000/", 600);
        const ULONGLONG start = ::GetTickCount64();
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &seen, &seen.handle));
        // Waits well past the deadline, so that a diagnosis held up by the blocked request fails
        // here instead of hanging the test.
        ASSERT_EQ(0u, KestruneWaitDiagnosis(seen.handle, 5000)) << "no verdict within 5 s of a 600 ms deadline";
        EXPECT_LT(::GetTickCount64() - start, 1500u);
        KestruneReleaseDiagnosis(seen.handle);
        ASSERT_EQ(8u, seen.results.size());
        const KESTRUNE_DIAGNOSIS_STAGE_RESULT* target = StageOf(seen, KESTRUNE_DIAGNOSIS_STAGE_TARGET);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OUTCOME_FAILED), target->dwOutcome);
        EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), target->dwError);
        EXPECT_NE(std::wstring::npos, EvidenceOf(seen, KESTRUNE_DIAGNOSIS_STAGE_TARGET).find(L"deadline passed"));
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_DIAGNOSIS_STAGE_TARGET), seen.results.back().dwFailedStage);
    }
    // The request still runs, holding its handles; it ends when the call returns.
    EXPECT_GT(fake.httpOpen.load(), 0);
    ::SetEvent(fake.receiveRelease);
    // Comes when the receive call has returned and the last handle is closed, so the second half
    // starts with no request running and a count of 0.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(fake.httpAllClosed, 10000));
    ::ResetEvent(fake.receiveRelease);
    ::ResetEvent(fake.httpAllClosed);
    // Cleared only after the first request has finished. Left true, it would let the second
    // request's handles set `httpAllClosed` before its own receive call had returned.
    fake.received = false;
    ::ResetEvent(fake.receiveEntered);

    // The cancel: it returns within the stage's slice, nothing more is called back.
    {
        Seen seen;
        const KESTRUNE_DIAGNOSIS_OPTIONS options = Options(nullptr, L"http://192.0.2.80:8000/", 20000);
        ASSERT_EQ(0u, KestruneDiagnoseConnection(&options, &Record, &seen, &seen.handle));
        // Waits until the second request is inside the blocking call, so that the cancel meets a
        // request that cannot return. This is why the event was reset above.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(fake.receiveEntered, 10000));
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(0u, KestruneCancelDiagnosis(seen.handle));
        EXPECT_LT(::GetTickCount64() - start, 500u) << "the cancel waited for the request";
        // All the stages before the target; the cancelled target stage and the verdict are not
        // called back.
        EXPECT_EQ(6, seen.calls.load());
        KestruneReleaseDiagnosis(seen.handle);
    }
    ::SetEvent(fake.receiveRelease);
    // The request's thread still uses the fixture's state, so the test may not end before its last
    // handle is closed.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(fake.httpAllClosed, 10000));
}
