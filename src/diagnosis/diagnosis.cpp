// The connection diagnosis: KestruneDiagnoseConnection starts a thread of
// the library that checks, stage by stage, the adapter, its address, the
// route, the gateway, the name servers, the system resolver and the
// caller's target, and calls back once per stage and once with the
// verdict. The diagnosis lives in the table of live handles; its thread
// holds a reference of its own, so KestruneReleaseDiagnosis may take the
// handle out at any time, from any thread or from the callback.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "KestruneApi.h"
#include "../adapter/adapter_snapshot.h"
#include "../net/address_text.h"
#include "diagnosis_http.h"
#include "diagnosis_text.h"
#include "dns_message.h"
#include "../tables/network_tables.h"

namespace kestrune::diagnosis {

namespace {

constexpr DWORD kDefaultDeadline = 10000, kMinimumDeadline = 100, kMaximumDeadline = 60000;
constexpr DWORD kDefaultEchoCount = 4, kMaximumEchoCount = 10;
constexpr DWORD kDefaultEchoTimeout = 1000, kMaximumEchoTimeout = 5000;
// The wait for the name servers' answers and for a TCP connection.
constexpr DWORD kNameServerWait = 2000;
constexpr DWORD kConnectWait = 5000;
// How often a wait looks at the cancel.
constexpr DWORD kCancelSlice = 50;
constexpr std::size_t kMaximumNameServers = 8;

struct IcmpTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value handle) {
        if (const auto closeIcmp = sys::IcmpCloseHandleEntry()) closeIcmp(handle);
    }
};
using UniqueIcmp = UniqueAny<IcmpTraits>;

struct SocketTraits {
    using Value = SOCKET;
    static Value invalid() { return INVALID_SOCKET; }
    static void close(Value socket) { ::closesocket(socket); }
};
using UniqueSocket = UniqueAny<SocketTraits>;

struct AddrInfoTraits {
    using Value = ADDRINFOW*;
    static Value invalid() { return nullptr; }
    static void close(Value list) {
        if (const auto freeList = sys::FreeAddrInfoWEntry()) freeList(list);
    }
};
using UniqueAddrInfo = UniqueAny<AddrInfoTraits>;

// Windows Sockets for the length of a diagnosis's thread.
class SocketsStarted {
public:
    SocketsStarted() {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketsStarted() {
        if (started_) ::WSACleanup();
    }
    SocketsStarted(const SocketsStarted&) = delete;
    SocketsStarted& operator=(const SocketsStarted&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring Number(unsigned long long value) { return std::to_wstring(value); }

std::wstring Milliseconds(std::uint32_t microseconds) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%u.%03u ms", microseconds / 1000, microseconds % 1000);
    return text;
}

KESTRUNE_ADDRESS EntryOf(const IpAddress& address) {
    KESTRUNE_ADDRESS entry;
    FillAddress(address, 0, entry);
    return entry;
}

bool AddressOfSockaddr(const sockaddr* socketAddress, std::size_t length, IpAddress& address) {
    return DecodeSocketAddress(reinterpret_cast<const unsigned char*>(socketAddress), length, address);
}

// A socket address for `address` and `port` (host order); its length.
int SockaddrOf(const IpAddress& address, std::uint16_t port, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.family == kFamilyIpv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, address.bytes, 4);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, address.bytes, 16);
    v6->sin6_scope_id = address.scopeId;
    return sizeof(sockaddr_in6);
}

class Clock {
public:
    Clock() {
        ::QueryPerformanceFrequency(&frequency_);
        if (frequency_.QuadPart == 0) frequency_.QuadPart = 1;
    }
    std::uint64_t Microseconds() const {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        return static_cast<std::uint64_t>(now.QuadPart) * 1000000ull / static_cast<std::uint64_t>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_{};
};

// The reply of an IPv6 echo request, which the toolchain does not declare:
// the replying address in a packed block, then status and round trip.
#pragma pack(push, 1)
struct Ipv6AddressEx {
    USHORT port;
    ULONG flowInfo;
    USHORT address[8];
    ULONG scopeId;
};
#pragma pack(pop)
struct Icmp6EchoReply {
    Ipv6AddressEx address;
    ULONG Status;
    unsigned int RoundTripTime;
};

// The adapter under diagnosis, as the adapter list had it.
struct Adapter {
    std::wstring name, friendlyName;
    DWORD ifIndex = 0, ipv6IfIndex = 0;
    ULONG64 luid = 0;
    DWORD operStatus = 0;
    bool loopback = false;
    std::vector<IpAddress> ipv4, ipv6Preferred, autoconfiguration, unusable;
    std::vector<IpAddress> gateways, nameServers;
};

}  // namespace

struct Stage {
    bool completed = false;
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
    std::wstring evidence;
};

// One diagnosis: the caller's options, the results so far, and what its
// thread and the caller share (under `lock`: `stages`, `verdictReady`).
struct Run {
    std::wstring adapterName, targetHost, targetPort, targetUrl;
    std::string name;
    DWORD deadline = 0, echoCount = 0, echoTimeout = 0;
    KESTRUNE_DIAGNOSIS_CALLBACK callback = nullptr;
    void* context = nullptr;

    Lock lock;
    Stage stages[KESTRUNE_DIAGNOSIS_STAGE_COUNT];
    std::atomic<bool> cancelled{false};
    UniqueHandle cancelEvent;  // set by a cancel
    UniqueHandle doneEvent;    // set when the verdict is there, or the thread gave up
    UniqueHandle thread;
    DWORD threadId = 0;

    // The thread's own.
    Clock clock;
    std::uint64_t startedAt = 0;
    Adapter adapter;
    bool haveAdapter = false;
    IpAddress nextHop;
    bool haveNextHop = false;
    bool deadlinePassed = false;

    DWORD RemainingMilliseconds() const {
        const std::uint64_t elapsed = (clock.Microseconds() - startedAt) / 1000;
        return elapsed >= deadline ? 0 : static_cast<DWORD>(deadline - elapsed);
    }
};

namespace {

// What a stage found: filled by the stage, handed out by Report.
struct Finding {
    DWORD outcome = KESTRUNE_OUTCOME_PASSED;
    DWORD error = 0;
    std::wstring evidence;
    IpAddress address;
    bool haveAddress = false;
    DWORD sent = 0, answered = 0;
    std::vector<std::uint32_t> roundTrips;  // microseconds
    DWORD failedStage = 0;                  // the verdict's

    void Fail(DWORD code, std::wstring text) {
        outcome = KESTRUNE_OUTCOME_FAILED;
        error = code;
        evidence = std::move(text);
    }
    void Set(DWORD result, std::wstring text) {
        outcome = result;
        evidence = std::move(text);
    }
    void About(const IpAddress& ip) {
        address = ip;
        haveAddress = true;
    }
};

// Stores the stage's result and calls back; false when the diagnosis was
// cancelled (during the stage or from the callback).
bool Report(Run& run, DWORD stage, const Finding& finding, std::uint64_t stageStart) {
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result;
    std::memset(&result, 0, sizeof result);
    result.cbSize = sizeof result;
    result.dwStage = stage;
    result.dwOutcome = finding.outcome;
    result.dwError = finding.error;
    result.dwElapsedMilliseconds = static_cast<DWORD>((run.clock.Microseconds() - stageStart) / 1000);
    result.dwFailedStage = finding.failedStage;
    result.dwProbesSent = finding.sent;
    result.dwProbesAnswered = finding.answered;
    const RoundTrips trips = Summarise(finding.roundTrips);
    const bool answered = !finding.roundTrips.empty();
    result.dwRoundTripMinimum = answered ? trips.minimum : KESTRUNE_UNKNOWN;
    result.dwRoundTripAverage = answered ? trips.average : KESTRUNE_UNKNOWN;
    result.dwRoundTripMaximum = answered ? trips.maximum : KESTRUNE_UNKNOWN;
    if (finding.haveAddress) {
        result.address = EntryOf(finding.address);
    } else {
        result.address.cbSize = sizeof result.address;
    }
    if (run.cancelled.load()) return false;
    Stage& stored = run.stages[stage - 1];
    {
        Held guard(run.lock);
        stored.evidence = finding.evidence;
        stored.result = result;
        stored.result.pszEvidence = stored.evidence.c_str();
        stored.completed = true;
    }
    if (run.callback != nullptr) {
        // The stored record does not change any more: the callback reads it
        // without the lock, which the accessors take.
        run.callback(run.context, &stored.result);
    }
    return !run.cancelled.load();
}

// The deadline's failure for the stage it interrupted.
void DeadlinePassed(Run& run, Finding& finding, const std::wstring& during) {
    run.deadlinePassed = true;
    finding.Fail(ERROR_TIMEOUT, L"the deadline passed " + during);
}

// ---- Stage 1: the adapter ----------------------------------------------

// Adapter names are GUID texts: ASCII, compared without regard to case.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

Adapter AdapterOf(const IP_ADAPTER_ADDRESSES& entry) {
    Adapter adapter;
    for (const char* c = entry.AdapterName; c != nullptr && *c != '\0'; ++c)
        adapter.name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    adapter.friendlyName = entry.FriendlyName != nullptr ? entry.FriendlyName : L"";
    adapter.ifIndex = entry.IfIndex;
    adapter.ipv6IfIndex = entry.Ipv6IfIndex;
    adapter.operStatus = static_cast<DWORD>(entry.OperStatus);
    adapter.loopback = entry.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    if (Reaches(entry, entry.Luid)) adapter.luid = entry.Luid.Value;
    for (auto* unicast = entry.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
        IpAddress ip;
        if (!DecodeSocketAddress(unicast->Address, ip)) continue;
        if (ip.family == kFamilyIpv4) {
            (IsUsableIpv4(ip)              ? adapter.ipv4
             : IsAutoconfigurationIpv4(ip) ? adapter.autoconfiguration
                                           : adapter.unusable)
                .push_back(ip);
        } else {
            const bool preferred = unicast->DadState == IpDadStatePreferred;
            (preferred && ScopeLevelOf(ip) == kScopeGlobal ? adapter.ipv6Preferred : adapter.unusable).push_back(ip);
        }
    }
    if (Reaches(entry, entry.FirstGatewayAddress)) {
        for (auto* gateway = entry.FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
            IpAddress ip;
            if (DecodeSocketAddress(gateway->Address, ip)) adapter.gateways.push_back(ip);
        }
    }
    for (auto* server = entry.FirstDnsServerAddress; server != nullptr; server = server->Next) {
        IpAddress ip;
        if (DecodeSocketAddress(server->Address, ip) && adapter.nameServers.size() < kMaximumNameServers)
            adapter.nameServers.push_back(ip);
    }
    return adapter;
}

// The interface of the lowest-metric default route that is no loopback.
DWORD DefaultRouteInterface() {
    std::vector<KESTRUNE_ROUTE> routes;
    if (tables::ReadRoutes(tables::NewerCallsOfSystem(), KESTRUNE_FAMILY_ANY, routes) != ERROR_SUCCESS) return 0;
    const KESTRUNE_ROUTE* best = nullptr;
    for (const KESTRUNE_ROUTE& route : routes)
        if (route.destination.bPrefixLength == 0 && !route.bLoopback &&
            (best == nullptr || route.dwMetric < best->dwMetric))
            best = &route;
    return best != nullptr ? best->dwIfIndex : 0;
}

void CheckAdapter(Run& run, Finding& finding) {
    FetchedList fetched;
    const DWORD result = FetchAdapterAddresses(kAdapterListFlags, fetched);
    if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) {
        finding.Fail(result, L"the adapter list cannot be read");
        return;
    }
    std::vector<Adapter> adapters;
    if (result == ERROR_SUCCESS) {
        for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(fetched.block.get()); entry != nullptr;
             entry = entry->Next)
            adapters.push_back(AdapterOf(*entry));
    }
    const Adapter* chosen = nullptr;
    if (!run.adapterName.empty()) {
        for (const Adapter& adapter : adapters)
            if (SameNameIgnoringCase(adapter.name, run.adapterName)) chosen = &adapter;
        if (chosen == nullptr) {
            finding.Fail(ERROR_NOT_FOUND, L"no adapter " + run.adapterName);
            return;
        }
    } else {
        const DWORD routeInterface = DefaultRouteInterface();
        for (const Adapter& adapter : adapters)
            if (chosen == nullptr && routeInterface != 0 && adapter.ifIndex == routeInterface) chosen = &adapter;
        for (const Adapter& adapter : adapters)
            if (chosen == nullptr && !adapter.loopback && adapter.operStatus == IfOperStatusUp &&
                !adapter.gateways.empty())
                chosen = &adapter;
        for (const Adapter& adapter : adapters)
            if (chosen == nullptr && !adapter.loopback) chosen = &adapter;
        if (chosen == nullptr) {
            finding.Fail(ERROR_NOT_FOUND, L"no network adapter");
            return;
        }
    }
    run.adapter = *chosen;
    run.haveAdapter = true;
    const std::wstring who = L"\"" + chosen->friendlyName + L"\" " + chosen->name;

    // Administrative state and media from the interface table, where there is one.
    DWORD media = KESTRUNE_MEDIA_UNKNOWN;
    bool adminDown = false;
    if (const auto getIfTable2 = sys::GetIfTable2Entry()) {
        MIB_IF_TABLE2* table = nullptr;
        const DWORD tableResult = getIfTable2(reinterpret_cast<void**>(&table));
        const UniqueMibTable owner(table);
        for (ULONG i = 0; tableResult == NO_ERROR && table != nullptr && i < table->NumEntries; ++i) {
            if (table->Table[i].InterfaceLuid.Value != chosen->luid) continue;
            media = static_cast<DWORD>(table->Table[i].MediaConnectState);
            adminDown = table->Table[i].AdminStatus == NET_IF_ADMIN_STATUS_DOWN;
        }
    }
    if (adminDown) return finding.Fail(ERROR_NOT_CONNECTED, who + L": switched off (administratively down)");
    if (chosen->operStatus != IfOperStatusUp)
        return finding.Fail(ERROR_NOT_CONNECTED,
                            who + L": not up (operational status " + Number(chosen->operStatus) + L")");
    if (media == KESTRUNE_MEDIA_DISCONNECTED) return finding.Fail(ERROR_NOT_CONNECTED, who + L": media disconnected");
    finding.evidence =
        who + L": up" + (media == KESTRUNE_MEDIA_CONNECTED ? L", media connected" : L", media state unknown");
}

// ---- Stage 2: the address ----------------------------------------------

void CheckAddress(Run& run, Finding& finding) {
    const Adapter& adapter = run.adapter;
    std::wstring usable;
    for (const auto* list : {&adapter.ipv4, &adapter.ipv6Preferred})
        for (const IpAddress& ip : *list) usable += (usable.empty() ? L"" : L", ") + AddressText(ip);
    if (!usable.empty()) {
        finding.About(!adapter.ipv4.empty() ? adapter.ipv4[0] : adapter.ipv6Preferred[0]);
        finding.evidence = L"usable: " + usable;
        return;
    }
    if (!adapter.autoconfiguration.empty()) {
        finding.About(adapter.autoconfiguration[0]);
        return finding.Fail(WSAEADDRNOTAVAIL, L"only an autoconfiguration address (" +
                                                  AddressText(adapter.autoconfiguration[0]) +
                                                  L"): no address was assigned");
    }
    finding.Fail(WSAEADDRNOTAVAIL, adapter.unusable.empty()
                                       ? L"no address"
                                       : L"no usable address (" + AddressText(adapter.unusable[0]) + L" is not)");
}

// ---- Stage 3: the route ------------------------------------------------

bool IsZero(const KESTRUNE_ADDRESS& address) {
    for (const BYTE b : address.abAddress)
        if (b != 0) return false;
    return true;
}

// Whether `route` covers `target` (same family, the prefix's bits equal).
bool Covers(const KESTRUNE_ROUTE& route, const IpAddress& target) {
    if (route.destination.wFamily != target.family) return false;
    const unsigned bits = route.destination.bPrefixLength;
    for (unsigned i = 0; i < bits && i < 128; ++i) {
        const unsigned mask = 0x80u >> (i % 8);
        if ((route.destination.abAddress[i / 8] & mask) != (target.bytes[i / 8] & mask)) return false;
    }
    return true;
}

// The target's address where the caller named a literal one.
bool TargetLiteral(const Run& run, IpAddress& address) {
    if (run.targetHost.empty()) return false;
    sockaddr_storage storage;
    int length = sizeof storage;
    std::wstring host = run.targetHost;
    for (const int family : {AF_INET, AF_INET6}) {
        length = sizeof storage;
        if (::WSAStringToAddressW(&host[0], family, nullptr, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
            return AddressOfSockaddr(reinterpret_cast<sockaddr*>(&storage), static_cast<std::size_t>(length), address);
    }
    return false;
}

// The adapter's best route to `target` (longest prefix, then lowest
// metric), or its best default route for null; IPv4 before IPv6.
const KESTRUNE_ROUTE* BestRoute(const Run& run, const std::vector<KESTRUNE_ROUTE>& routes, const IpAddress* target) {
    const KESTRUNE_ROUTE* best = nullptr;
    for (const KESTRUNE_ROUTE& route : routes) {
        const bool ours = route.dwIfIndex == run.adapter.ifIndex ||
                          (run.adapter.ipv6IfIndex != 0 && route.dwIfIndex == run.adapter.ipv6IfIndex);
        if (!ours || route.bLoopback) continue;
        if (target != nullptr ? !Covers(route, *target) : route.destination.bPrefixLength != 0) continue;
        const bool better =
            best == nullptr ||
            (route.destination.wFamily == KESTRUNE_FAMILY_IPV4 && best->destination.wFamily != KESTRUNE_FAMILY_IPV4) ||
            (route.destination.wFamily == best->destination.wFamily &&
             (route.destination.bPrefixLength > best->destination.bPrefixLength ||
              (route.destination.bPrefixLength == best->destination.bPrefixLength && route.dwMetric < best->dwMetric)));
        if (better) best = &route;
    }
    return best;
}

void CheckRoute(Run& run, Finding& finding) {
    std::vector<KESTRUNE_ROUTE> routes;
    const DWORD result = tables::ReadRoutes(tables::NewerCallsOfSystem(), KESTRUNE_FAMILY_ANY, routes);
    if (result != ERROR_SUCCESS) return finding.Fail(result, L"the routing table cannot be read");
    // The default route; without one, the route to the target where the
    // caller named its address.
    IpAddress target;
    const bool literal = TargetLiteral(run, target);
    const KESTRUNE_ROUTE* best = BestRoute(run, routes, nullptr);
    if (best == nullptr && literal) best = BestRoute(run, routes, &target);
    if (best == nullptr)
        return finding.Fail(ERROR_NETWORK_UNREACHABLE,
                            literal ? L"no default route and no route to " + AddressText(target) + L" on this adapter"
                                    : std::wstring(L"no default route on this adapter"));
    const std::wstring what =
        best->destination.bPrefixLength == 0 ? std::wstring(L"default route") : L"route to " + AddressText(target);
    const std::wstring destination =
        std::wstring(best->destination.szAddress) + L"/" + Number(best->destination.bPrefixLength);
    if (IsZero(best->nextHop)) {
        finding.evidence = what + L" " + destination + L" leads onto the link itself (no gateway)";
        return;
    }
    IpAddress hop;
    hop.family = best->nextHop.wFamily;
    std::memcpy(hop.bytes, best->nextHop.abAddress, 16);
    hop.scopeId = best->nextHop.dwScopeId;
    run.nextHop = hop;
    run.haveNextHop = true;
    finding.About(hop);
    finding.evidence = what + L" " + destination + L" via " + AddressText(hop) + L", metric " + Number(best->dwMetric);
}

// ---- Stage 4: the gateway ----------------------------------------------

void CheckGateway(Run& run, Finding& finding) {
    if (!run.haveNextHop) return finding.Set(KESTRUNE_OUTCOME_SKIPPED, L"no gateway: the route leads onto the link");
    const IpAddress& gateway = run.nextHop;
    finding.About(gateway);
    const bool ipv4 = gateway.family == kFamilyIpv4;
    const auto create = ipv4 ? sys::IcmpCreateFileEntry() : sys::Icmp6CreateFileEntry();
    const auto send4 = sys::IcmpSendEcho2Entry();
    const auto send6 = sys::Icmp6SendEcho2Entry();
    if (create == nullptr || (ipv4 ? send4 == nullptr : send6 == nullptr))
        return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"this system has no echo requests");
    UniqueIcmp icmp(create());
    if (!icmp) {
        finding.error = ::GetLastError();
        return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE,
                           L"echo requests cannot be sent (" + Number(finding.error) + L")");
    }
    char payload[32];
    std::memset(payload, 'k', sizeof payload);
    // Room for the reply, its data and an error message, as the platform asks.
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64];
    sockaddr_storage source, destination;
    std::memset(&source, 0, sizeof source);
    source.ss_family = AF_INET6;
    SockaddrOf(gateway, 0, destination);
    ULONG destination4 = 0;
    std::memcpy(&destination4, gateway.bytes, 4);
    for (DWORD probe = 0; probe < run.echoCount; ++probe) {
        if (run.cancelled.load()) return;
        const DWORD remaining = run.RemainingMilliseconds();
        if (remaining == 0)
            return DeadlinePassed(run, finding,
                                  L"after " + Number(probe) + L" of " + Number(run.echoCount) + L" echo requests");
        const DWORD timeout = remaining < run.echoTimeout ? remaining : run.echoTimeout;
        std::memset(reply, 0, sizeof reply);
        ::SetLastError(0);
        const DWORD replies = ipv4 ? send4(icmp.get(), nullptr, nullptr, nullptr, destination4, payload, sizeof payload,
                                           nullptr, reply, sizeof reply, timeout)
                                   : send6(icmp.get(), nullptr, nullptr, nullptr, &source, &destination, payload,
                                           sizeof payload, nullptr, reply, sizeof reply, timeout);
        const DWORD error = replies == 0 ? ::GetLastError() : 0;
        ++finding.sent;
        // The status of the first reply; IPv4 and IPv6 replies keep it at
        // different places.
        ULONG status = 0, roundTrip = 0;
        if (replies != 0 && ipv4) {
            const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
            status = echo->Status;
            roundTrip = echo->RoundTripTime;
        } else if (replies != 0) {
            const auto* echo = reinterpret_cast<const Icmp6EchoReply*>(reply);
            status = echo->Status;
            roundTrip = echo->RoundTripTime;
        }
        if (replies != 0 && status == IP_SUCCESS) {
            ++finding.answered;
            finding.roundTrips.push_back(roundTrip * 1000);
        } else if (replies == 0 && error != IP_REQ_TIMED_OUT && error != ERROR_TIMEOUT && error != 0 && probe == 0) {
            finding.error = error;
            return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE,
                               L"echo requests cannot be sent (" + Number(error) + L")");
        }
    }
    const DWORD lost = finding.sent - finding.answered;
    std::wstring text = AddressText(gateway) + L": " + Number(finding.sent) + L" sent, " + Number(finding.answered) +
                        L" answered, " + Number(lost * 100 / (finding.sent != 0 ? finding.sent : 1)) + L"% lost";
    if (finding.answered == 0) return finding.Fail(IP_REQ_TIMED_OUT, text);
    const RoundTrips trips = Summarise(finding.roundTrips);
    finding.evidence = text + L", round trip " + Milliseconds(trips.minimum) + L" / " + Milliseconds(trips.average) +
                       L" / " + Milliseconds(trips.maximum);
}

// ---- Stage 5: the name servers -----------------------------------------

struct ServerQuery {
    IpAddress server;
    UniqueSocket socket;
    std::uint16_t id = 0;
    std::uint64_t sentAt = 0;
    bool answered = false;
    DWORD error = ERROR_TIMEOUT;  // until an answer says otherwise
    std::wstring text;
};

DWORD ErrorOfResponseCode(std::uint8_t code) {
    return code == dns::kNoError ? 0 : static_cast<DWORD>(DNS_ERROR_RESPONSE_CODES_BASE + code);
}

std::wstring TextOfResponse(const dns::Response& response) {
    switch (response.responseCode) {
        case dns::kNoError:
            return Number(response.addresses.size()) + L" address(es)";
        case dns::kServerFailure:
            return L"server failure";
        case dns::kNameError:
            return L"no such name";
        case dns::kRefused:
            return L"refused";
        default:
            return L"response code " + Number(response.responseCode);
    }
}

void ReadAnswer(Run& run, ServerQuery& query) {
    unsigned char buffer[dns::kMaximumUdpMessage];
    sockaddr_storage from;
    int fromLength = sizeof from;
    const int received = ::recvfrom(query.socket.get(), reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received <= 0) return;
    IpAddress sender;
    if (!AddressOfSockaddr(reinterpret_cast<sockaddr*>(&from), static_cast<std::size_t>(fromLength), sender) ||
        std::memcmp(sender.bytes, query.server.bytes, 16) != 0)
        return;  // not from the server asked
    dns::Response response;
    if (dns::DecodeResponse(buffer, static_cast<std::size_t>(received), run.name, dns::kTypeA, query.id, response) !=
        dns::Decoded::Response)
        return;
    query.answered = true;
    query.error = ErrorOfResponseCode(response.responseCode);
    const std::uint32_t roundTrip = static_cast<std::uint32_t>(run.clock.Microseconds() - query.sentAt);
    query.text = AddressText(query.server) + L" " + Milliseconds(roundTrip) + L" " + TextOfResponse(response);
    query.sentAt = roundTrip;  // kept as the round trip from here on
}

void CheckNameServers(Run& run, Finding& finding) {
    if (run.name.empty()) return finding.Set(KESTRUNE_OUTCOME_SKIPPED, L"no name to ask for");
    if (run.adapter.nameServers.empty())
        return finding.Fail(DNS_ERROR_NO_DNS_SERVERS, L"the adapter has no name servers");
    std::vector<ServerQuery> queries(run.adapter.nameServers.size());
    const std::uint16_t base = static_cast<std::uint16_t>(run.clock.Microseconds() ^ ::GetCurrentThreadId());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        ServerQuery& query = queries[i];
        query.server = run.adapter.nameServers[i];
        query.id = static_cast<std::uint16_t>(base + i * 7919);
        query.text = AddressText(query.server) + L" no answer";
        const std::vector<std::uint8_t> message = dns::EncodeQuery(run.name, dns::kTypeA, query.id);
        sockaddr_storage address;
        const int length = SockaddrOf(query.server, 53, address);
        query.socket.reset(::socket(address.ss_family, SOCK_DGRAM, IPPROTO_UDP));
        u_long nonBlocking = 1;
        if (!query.socket || ::ioctlsocket(query.socket.get(), FIONBIO, &nonBlocking) != 0 ||
            ::sendto(query.socket.get(), reinterpret_cast<const char*>(message.data()),
                     static_cast<int>(message.size()), 0, reinterpret_cast<sockaddr*>(&address),
                     length) != static_cast<int>(message.size())) {
            query.error = static_cast<DWORD>(::WSAGetLastError());
            query.text = AddressText(query.server) + L" cannot be asked (" + Number(query.error) + L")";
            query.socket.reset();
            continue;
        }
        query.sentAt = run.clock.Microseconds();
        ++finding.sent;
    }
    // Every answer is awaited at once, until all are in, the wait is over
    // or the deadline passes.
    const std::uint64_t waitEnd = run.clock.Microseconds() + kNameServerWait * 1000ull;
    bool timedOut = false;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        for (ServerQuery& query : queries)
            if (query.socket && !query.answered) FD_SET(query.socket.get(), &readable);
        if (readable.fd_count == 0 || run.cancelled.load()) break;
        const std::uint64_t now = run.clock.Microseconds();
        const DWORD remaining = run.RemainingMilliseconds();
        if (now >= waitEnd) break;
        if (remaining == 0) {
            timedOut = true;
            break;
        }
        DWORD slice = static_cast<DWORD>((waitEnd - now) / 1000) + 1;
        if (slice > remaining) slice = remaining;
        if (slice > kCancelSlice) slice = kCancelSlice;
        timeval wait = {0, static_cast<long>(slice) * 1000};
        if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        for (ServerQuery& query : queries)
            if (query.socket && !query.answered && FD_ISSET(query.socket.get(), &readable)) ReadAnswer(run, query);
    }
    const ServerQuery* firstBad = nullptr;
    for (const ServerQuery& query : queries) {
        finding.evidence += (finding.evidence.empty() ? L"" : L"; ") + query.text;
        if (query.answered) {
            ++finding.answered;
            finding.roundTrips.push_back(static_cast<std::uint32_t>(query.sentAt));
        }
        if (query.error != 0 && firstBad == nullptr) firstBad = &query;
    }
    finding.About(firstBad != nullptr ? firstBad->server : queries[0].server);
    if (timedOut && firstBad != nullptr && !firstBad->answered)
        return DeadlinePassed(run, finding, L"while waiting for the name servers: " + finding.evidence);
    if (firstBad != nullptr) finding.Fail(firstBad->error, finding.evidence);
}

// ---- Stage 6: the system resolver --------------------------------------

void CheckResolution(Run& run, Finding& finding) {
    if (run.name.empty()) return finding.Set(KESTRUNE_OUTCOME_SKIPPED, L"no name to resolve");
    const auto getAddrInfo = sys::GetAddrInfoWEntry();
    if (getAddrInfo == nullptr) return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"this system has no resolver call");
    ADDRINFOW hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    void* list = nullptr;
    const std::wstring name = Wide(run.name);
    const INT result = getAddrInfo(name.c_str(), nullptr, &hints, &list);
    const UniqueAddrInfo owner(static_cast<ADDRINFOW*>(list));
    if (result != 0) return finding.Fail(static_cast<DWORD>(result), name + L" not resolved (" + Number(result) + L")");
    std::wstring addresses;
    int count = 0;
    for (const ADDRINFOW* entry = owner.get(); entry != nullptr; entry = entry->ai_next) {
        IpAddress ip;
        if (!AddressOfSockaddr(entry->ai_addr, entry->ai_addrlen, ip)) continue;
        if (count++ == 0) finding.About(ip);
        if (count <= 4) addresses += (addresses.empty() ? L"" : L", ") + AddressText(ip);
    }
    finding.evidence = name + L" is " + (addresses.empty() ? std::wstring(L"(no address)") : addresses);
}

// ---- Stage 7: the target -----------------------------------------------

// A GET of the caller's URL, through the system's proxy settings.
void CheckUrl(Run& run, Finding& finding) {
    const DWORD remaining = run.RemainingMilliseconds();
    const HttpOutcome outcome = RequestUrl(run.targetUrl, remaining < kConnectWait ? remaining : kConnectWait);
    ++finding.sent;
    if (outcome.status != 0) {
        ++finding.answered;
        finding.roundTrips.push_back(outcome.roundTripMicroseconds);
    }
    finding.Set(outcome.outcome, outcome.evidence);
    finding.error = outcome.error;
    if (outcome.outcome == KESTRUNE_OUTCOME_FAILED && outcome.status == 0 && run.RemainingMilliseconds() == 0)
        DeadlinePassed(run, finding, L"during the request: " + outcome.evidence);
}

void CheckTarget(Run& run, Finding& finding) {
    if (!run.targetUrl.empty()) return CheckUrl(run, finding);
    if (run.targetHost.empty()) return finding.Set(KESTRUNE_OUTCOME_SKIPPED, L"no target named");
    const auto getAddrInfo = sys::GetAddrInfoWEntry();
    if (getAddrInfo == nullptr) return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"this system has no resolver call");
    const std::wstring target = run.targetHost + L":" + run.targetPort;
    ADDRINFOW hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    void* list = nullptr;
    const INT result = getAddrInfo(run.targetHost.c_str(), run.targetPort.c_str(), &hints, &list);
    const UniqueAddrInfo owner(static_cast<ADDRINFOW*>(list));
    if (result != 0 || owner.get() == nullptr)
        return finding.Fail(static_cast<DWORD>(result), run.targetHost + L" not resolved (" + Number(result) + L")");
    const ADDRINFOW* entry = owner.get();
    IpAddress ip;
    if (AddressOfSockaddr(entry->ai_addr, entry->ai_addrlen, ip)) finding.About(ip);
    UniqueSocket connection(::socket(entry->ai_family, SOCK_STREAM, IPPROTO_TCP));
    u_long nonBlocking = 1;
    if (!connection || ::ioctlsocket(connection.get(), FIONBIO, &nonBlocking) != 0)
        return finding.Fail(static_cast<DWORD>(::WSAGetLastError()), L"no socket for " + target);
    ++finding.sent;
    const std::uint64_t start = run.clock.Microseconds();
    if (::connect(connection.get(), entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK)
        return finding.Fail(static_cast<DWORD>(::WSAGetLastError()), target + L": connection failed");
    const std::uint64_t waitEnd = start + kConnectWait * 1000ull;
    for (;;) {
        if (run.cancelled.load()) return;
        const DWORD remaining = run.RemainingMilliseconds();
        if (remaining == 0) return DeadlinePassed(run, finding, L"while connecting to " + target);
        const std::uint64_t now = run.clock.Microseconds();
        if (now >= waitEnd) return finding.Fail(WSAETIMEDOUT, target + L": no answer");
        DWORD slice = remaining < kCancelSlice ? remaining : kCancelSlice;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(connection.get(), &writable);
        FD_SET(connection.get(), &failed);
        timeval wait = {0, static_cast<long>(slice) * 1000};
        if (::select(0, nullptr, &writable, &failed, &wait) <= 0) continue;
        int error = 0;
        int length = sizeof error;
        ::getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        if (FD_ISSET(connection.get(), &failed) || error != 0)
            return finding.Fail(static_cast<DWORD>(error != 0 ? error : WSAECONNREFUSED),
                                target + L": connection refused (" + Number(static_cast<DWORD>(error)) + L")");
        const std::uint32_t roundTrip = static_cast<std::uint32_t>(run.clock.Microseconds() - start);
        ++finding.answered;
        finding.roundTrips.push_back(roundTrip);
        finding.evidence =
            L"connected to " + AddressText(ip) + L" port " + run.targetPort + L" in " + Milliseconds(roundTrip);
        return;
    }
}

using StageCheck = void (*)(Run&, Finding&);
const StageCheck kChecks[] = {CheckAdapter,     CheckAddress,    CheckRoute, CheckGateway,
                              CheckNameServers, CheckResolution, CheckTarget};
const wchar_t* const kStageNames[] = {L"adapter",      L"address",    L"route",  L"gateway",
                                      L"name servers", L"resolution", L"target", L"verdict"};

void Diagnose(Run& run) {
    const SocketsStarted sockets;
    DWORD failedStage = 0, failedError = 0;
    std::wstring failedEvidence;
    bool skipRest = false;
    for (DWORD stage = KESTRUNE_DIAGNOSIS_STAGE_ADAPTER; stage <= KESTRUNE_DIAGNOSIS_STAGE_TARGET; ++stage) {
        const std::uint64_t stageStart = run.clock.Microseconds();
        Finding finding;
        if (skipRest || run.deadlinePassed) {
            finding.Set(KESTRUNE_OUTCOME_SKIPPED,
                        run.deadlinePassed ? L"the deadline passed" : L"an earlier stage failed");
        } else if (!sockets.Started() && stage >= KESTRUNE_DIAGNOSIS_STAGE_NAME_SERVERS) {
            finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"Windows Sockets cannot be started");
        } else if (run.RemainingMilliseconds() == 0) {
            DeadlinePassed(run, finding, L"before this stage");
        } else {
            kChecks[stage - 1](run, finding);
        }
        if (run.cancelled.load()) return;
        if (finding.outcome == KESTRUNE_OUTCOME_FAILED && failedStage == 0) {
            failedStage = stage;
            failedError = finding.error;
            failedEvidence = finding.evidence;
        }
        if (finding.outcome == KESTRUNE_OUTCOME_FAILED && stage <= KESTRUNE_DIAGNOSIS_STAGE_ROUTE) skipRest = true;
        if (!Report(run, stage, finding, stageStart)) return;
    }
    Finding verdict;
    verdict.failedStage = failedStage;
    if (failedStage == 0) {
        verdict.evidence = L"no stage failed";
    } else {
        verdict.Fail(failedError,
                     std::wstring(L"the ") + kStageNames[failedStage - 1] + L" stage failed: " + failedEvidence);
    }
    // The verdict's time is the whole diagnosis's.
    Report(run, KESTRUNE_DIAGNOSIS_STAGE_VERDICT, verdict, run.startedAt);
}

struct ThreadStart {
    std::shared_ptr<Run> run;
    HMODULE pinned = nullptr;
};

DWORD WINAPI DiagnosisThread(void* parameter) {
    HMODULE pinned = nullptr;
    {
        std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
        pinned = start->pinned;
        try {
            Diagnose(*start->run);
        } catch (...) {
            // Out of memory: the diagnosis ends without a verdict.
        }
        ::SetEvent(start->run->doneEvent.get());
    }
    // The last reference may have been the thread's: the run is gone now.
    ::FreeLibraryAndExitThread(pinned, 0);
    return 0;
}

// The caller's text as a host name, or empty for null; false when it is
// not one.
bool NameOf(const WCHAR* text, std::string& name) {
    if (text == nullptr) return true;
    const std::wstring wide(text);
    std::string narrow;
    for (const wchar_t c : wide) {
        if (c > 0x7E) return false;
        narrow += static_cast<char>(c);
    }
    if (!dns::IsQueryableName(narrow)) return false;
    name = narrow;
    return true;
}

DWORD Start(const KESTRUNE_DIAGNOSIS_OPTIONS& options, KESTRUNE_DIAGNOSIS_CALLBACK callback, void* context,
            HKESTRUNE_DIAGNOSIS* handleOut) {
    auto run = std::make_shared<Run>();
    if (!NameOf(options.pszName, run->name)) return ERROR_INVALID_PARAMETER;
    if (options.pszTarget != nullptr && IsHttpUrl(options.pszTarget)) {
        run->targetUrl = options.pszTarget;
    } else if (options.pszTarget != nullptr && !ParseTarget(options.pszTarget, run->targetHost, run->targetPort)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (options.pszAdapterName != nullptr) run->adapterName = options.pszAdapterName;
    run->deadline = Bounded(options.dwDeadlineMilliseconds, kDefaultDeadline, kMinimumDeadline, kMaximumDeadline);
    run->echoCount = Bounded(options.dwEchoCount, kDefaultEchoCount, 1, kMaximumEchoCount);
    run->echoTimeout = Bounded(options.dwEchoTimeoutMilliseconds, kDefaultEchoTimeout, 1, kMaximumEchoTimeout);
    run->callback = callback;
    run->context = context;
    // The deadline counts from the call.
    run->startedAt = run->clock.Microseconds();
    run->cancelEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    run->doneEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!run->cancelEvent || !run->doneEvent) return ::GetLastError();

    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&DiagnosisThread)), &module))
        return ::GetLastError();
    UniqueModule pin(module);
    auto start = std::make_unique<ThreadStart>();
    start->run = run;
    start->pinned = module;
    // Registered before the thread runs, so that the first callback can
    // already cancel; taken out again if the thread cannot start.
    const HKESTRUNE_DIAGNOSIS handle = handles::Register<HKESTRUNE_DIAGNOSIS>(
        handles::Kind::Diagnosis, std::unique_ptr<std::shared_ptr<Run>>(new std::shared_ptr<Run>(run)));
    DWORD threadId = 0;
    run->thread.reset(sys::CreateThread(nullptr, 0, &DiagnosisThread, start.get(), CREATE_SUSPENDED, &threadId));
    if (!run->thread) {
        const DWORD error = ::GetLastError();
        handles::Release(handle, handles::Kind::Diagnosis);
        return error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    run->threadId = threadId;
    start.release();
    pin.release();
    *handleOut = handle;
    ::ResumeThread(run->thread.get());
    return ERROR_SUCCESS;
}

// Stops a diagnosis, whether or not it is still in the handle table; any
// number of threads may stop it at once. Every stop but one from the
// diagnosis's own callback waits for its thread to end.
void Stop(Run& run) {
    run.cancelled.store(true);
    ::SetEvent(run.cancelEvent.get());
    // From the diagnosis's own callback: the thread sees the cancel when
    // the callback returns, calls nothing more and lets go of its share.
    if (::GetCurrentThreadId() == run.threadId) return;
    ::WaitForSingleObject(run.thread.get(), INFINITE);
}

std::shared_ptr<Run> RunOf(HKESTRUNE_DIAGNOSIS handle, DWORD& result) {
    const auto holder = handles::Lookup<std::shared_ptr<Run>>(handle, handles::Kind::Diagnosis, result);
    return holder ? *holder : nullptr;
}

}  // namespace
}  // namespace kestrune::diagnosis

using kestrune::diagnosis::Run;

extern "C" DWORD WINAPI KestruneDiagnoseConnection(const KESTRUNE_DIAGNOSIS_OPTIONS* pOptions,
                                                   KESTRUNE_DIAGNOSIS_CALLBACK pfnCallback, void* pContext,
                                                   HKESTRUNE_DIAGNOSIS* phDiagnosis) {
    if (phDiagnosis == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_DIAGNOSIS_OPTIONS options;
        if (const DWORD result = kestrune::capi::ReadFromCaller(pOptions, options, KESTRUNE_DIAGNOSIS_OPTIONS_V1_SIZE);
            result != ERROR_SUCCESS)
            return result;
        return kestrune::diagnosis::Start(options, pfnCallback, pContext, phDiagnosis);
    });
}

extern "C" DWORD WINAPI KestruneWaitDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis, DWORD dwMilliseconds) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::diagnosis::RunOf(hDiagnosis, result);
    if (!run) return result;
    if (::GetCurrentThreadId() == run->threadId) return WAIT_TIMEOUT;  // its own callback: it cannot be done
    if (::WaitForSingleObject(run->doneEvent.get(), dwMilliseconds) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    kestrune::Held guard(run->lock);
    return run->stages[KESTRUNE_DIAGNOSIS_STAGE_VERDICT - 1].completed ? ERROR_SUCCESS : ERROR_CANCELLED;
}

extern "C" DWORD WINAPI KestruneGetDiagnosisStage(HKESTRUNE_DIAGNOSIS hDiagnosis, DWORD dwStage,
                                                  KESTRUNE_DIAGNOSIS_STAGE_RESULT* pResult) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::diagnosis::RunOf(hDiagnosis, result);
    if (!run) return result;
    if (dwStage < KESTRUNE_DIAGNOSIS_STAGE_ADAPTER || dwStage > KESTRUNE_DIAGNOSIS_STAGE_VERDICT || pResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    kestrune::Held guard(run->lock);
    const kestrune::diagnosis::Stage& stage = run->stages[dwStage - 1];
    if (!stage.completed) return ERROR_NOT_FOUND;
    return kestrune::capi::CopyToCaller(stage.result, pResult, KESTRUNE_DIAGNOSIS_STAGE_RESULT_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneCancelDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis) {
    DWORD result;
    const std::shared_ptr<Run> run = kestrune::diagnosis::RunOf(hDiagnosis, result);
    if (!run) return result;
    kestrune::diagnosis::Stop(*run);
    return ERROR_SUCCESS;
}

extern "C" void WINAPI KestruneReleaseDiagnosis(HKESTRUNE_DIAGNOSIS hDiagnosis) {
    const auto holder = std::static_pointer_cast<std::shared_ptr<Run>>(kestrune::handles::UnregisterObject(
        reinterpret_cast<std::uintptr_t>(hDiagnosis), kestrune::handles::Kind::Diagnosis));
    if (holder) kestrune::diagnosis::Stop(**holder);
}
