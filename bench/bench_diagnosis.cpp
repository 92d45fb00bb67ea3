// The diagnosis against the same platform calls made bare, stage by stage,
// on a healthy network: a careful caller who reads the adapter list into a
// buffer it keeps, the interface table and the routing table once, sends
// the echo requests, asks both name servers at once with a query of its
// own, calls the resolver, and connects to the target or GETs the URL
// through WinHTTP after reading the user's proxy settings. Both sides run
// in one process, one after the other, the order alternating each round;
// every round checks that both saw the same healthy network. Reported per
// stage (the library's own stage times, in microseconds) and for the whole
// (from the start call to the verdict): min / median / max of the per-round
// ratios library / bare, with the verdict against a median of at most 1.2.
// Run by diagnosis_namespace_bench.sh inside a private namespace whose test
// host is the gateway, both name servers, a TCP listener and a web server.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <winhttp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "bench_timing.h"

using kestrune::bench::Now;
using kestrune::bench::SpreadOf;

namespace {

constexpr int kRounds = 41;
constexpr DWORD kEchoCount = 4;
constexpr double kRatioTarget = 1.2;
const wchar_t* const kName = L"www.example.test";
const wchar_t* const kTcpTarget = L"192.0.2.1:8080";
const wchar_t* const kUrl = L"http://192.0.2.1:8000/";

// Microseconds of one diagnosis's parts: the adapter, address and route
// stages together ("local"), the gateway, the name servers, the resolver,
// the target, and the whole.
enum Part { kLocal, kGateway, kServers, kResolution, kTarget, kWhole, kParts };
const char* const kPartNames[kParts] = {"adapter+address+route", "gateway", "name servers", "resolution", "target",
                                        "whole diagnosis"};

struct Times {
    double part[kParts] = {};
    bool healthy = false;
};

double Micro(double seconds) { return seconds * 1e6; }

// ---- The library --------------------------------------------------------

KESTRUNE_DIAGNOSIS_STAGE_RESULT StageOf(HKESTRUNE_DIAGNOSIS handle, DWORD stage) {
    KESTRUNE_DIAGNOSIS_STAGE_RESULT result{};
    result.cbSize = sizeof result;
    KestruneGetDiagnosisStage(handle, stage, &result);
    return result;
}

Times Library(const wchar_t* target) {
    Times times;
    KESTRUNE_DIAGNOSIS_OPTIONS options{};
    options.cbSize = sizeof options;
    options.pszName = kName;
    options.pszTarget = target;
    options.dwEchoCount = kEchoCount;
    HKESTRUNE_DIAGNOSIS handle = nullptr;
    const double start = Now();
    if (KestruneDiagnoseConnection(&options, nullptr, nullptr, &handle) != ERROR_SUCCESS) return times;
    const bool ended = KestruneWaitDiagnosis(handle, 30000) == ERROR_SUCCESS;
    times.part[kWhole] = Micro(Now() - start);
    KESTRUNE_DIAGNOSIS_STAGE_RESULT stages[KESTRUNE_DIAGNOSIS_STAGE_COUNT + 1];
    for (DWORD stage = 1; stage <= KESTRUNE_DIAGNOSIS_STAGE_VERDICT; ++stage) stages[stage] = StageOf(handle, stage);
    KestruneReleaseDiagnosis(handle);
    times.part[kLocal] = stages[1].dwElapsedMicroseconds + stages[2].dwElapsedMicroseconds +
                         double(stages[3].dwElapsedMicroseconds);
    times.part[kGateway] = stages[4].dwElapsedMicroseconds;
    times.part[kServers] = stages[5].dwElapsedMicroseconds;
    times.part[kResolution] = stages[6].dwElapsedMicroseconds;
    times.part[kTarget] = stages[7].dwElapsedMicroseconds;
    times.healthy = ended && stages[8].dwFailedStage == 0 && stages[4].dwProbesAnswered == kEchoCount &&
                    stages[5].dwProbesAnswered == 2 && stages[7].dwOutcome == KESTRUNE_OUTCOME_PASSED;
    return times;
}

// ---- The same calls, bare ------------------------------------------------

struct Bare {
    std::vector<unsigned char> adapters = std::vector<unsigned char>(16384);
};

// A standard A query for www.example.test, recursion desired.
std::vector<char> Query(unsigned short id) {
    const unsigned char header[] = {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 1, 0, 0, 1,
                                    0, 0, 0, 0, 0, 0};
    const char name[] = "\3www\7example\4test";
    std::vector<char> query(header, header + sizeof header);
    query.insert(query.end(), name, name + sizeof name);  // with the root's 0
    const char tail[] = {0, 1, 0, 1};
    query.insert(query.end(), tail, tail + 4);
    return query;
}

bool Connect(const sockaddr_in& to) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval wait = {5, 0};
    bool connected = ::select(0, nullptr, &writable, nullptr, &wait) == 1;
    int error = 0, length = sizeof error;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    ::closesocket(s);
    return connected && error == 0;
}

// A GET through the user's proxy settings: a PAC file named or found
// automatically is run for the URL, its proxy (if any) set on the request.
bool Get() {
    HINTERNET session = ::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    WINHTTP_PROXY_INFO chosen{};
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        if (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr) {
            WINHTTP_AUTOPROXY_OPTIONS options{};
            options.dwFlags = config.lpszAutoConfigUrl != nullptr ? WINHTTP_AUTOPROXY_CONFIG_URL
                                                                  : WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                config.lpszAutoConfigUrl != nullptr ? 0 : WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
            options.fAutoLogonIfChallenged = TRUE;
            ::WinHttpGetProxyForUrl(session, kUrl, &options, &chosen);
        }
        for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
            if (text != nullptr) ::GlobalFree(text);
    }
    HINTERNET connection = ::WinHttpConnect(session, L"192.0.2.1", 8000, 0);
    HINTERNET request = ::WinHttpOpenRequest(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0);
    if (chosen.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && chosen.lpszProxy != nullptr)
        ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &chosen, sizeof chosen);
    if (chosen.lpszProxy != nullptr) ::GlobalFree(chosen.lpszProxy);
    if (chosen.lpszProxyBypass != nullptr) ::GlobalFree(chosen.lpszProxyBypass);
    DWORD status = 0, length = sizeof status;
    const bool ok = ::WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
                    ::WinHttpReceiveResponse(request, nullptr) &&
                    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                                          &status, &length, nullptr) &&
                    status == 200;
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    ::WinHttpCloseHandle(session);
    return ok;
}

Times BareCalls(Bare& bare, bool url) {
    Times times;
    const double start = Now();
    // The adapter list into the buffer kept from last time.
    ULONG size = static_cast<ULONG>(bare.adapters.size());
    const ULONG flags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
    ULONG result;
    while ((result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(bare.adapters.data()),
                                            &size)) == ERROR_BUFFER_OVERFLOW)
        bare.adapters.resize(size);
    if (result != NO_ERROR) return times;
    // The default route of the lowest metric, and its adapter.
    MIB_IPFORWARD_TABLE2* routes = nullptr;
    if (::GetIpForwardTable2(AF_UNSPEC, &routes) != NO_ERROR) return times;
    const MIB_IPFORWARD_ROW2* best = nullptr;
    for (ULONG i = 0; i < routes->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2& row = routes->Table[i];
        if (row.DestinationPrefix.PrefixLength == 0 && (best == nullptr || row.Metric < best->Metric)) best = &row;
    }
    const IP_ADAPTER_ADDRESSES* adapter = nullptr;
    for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(bare.adapters.data()); entry != nullptr;
         entry = entry->Next)
        if (best != nullptr && entry->IfIndex == best->InterfaceIndex) adapter = entry;
    sockaddr_in gateway{};
    if (best != nullptr) gateway = best->NextHop.Ipv4;
    ::FreeMibTable(routes);
    if (adapter == nullptr || adapter->OperStatus != IfOperStatusUp || adapter->FirstUnicastAddress == nullptr)
        return times;
    MIB_IF_TABLE2* interfaces = nullptr;
    if (::GetIfTable2(&interfaces) != NO_ERROR) return times;
    bool up = false;
    for (ULONG i = 0; i < interfaces->NumEntries; ++i)
        if (interfaces->Table[i].InterfaceLuid.Value == adapter->Luid.Value)
            up = interfaces->Table[i].AdminStatus == NET_IF_ADMIN_STATUS_UP;
    ::FreeMibTable(interfaces);
    if (!up) return times;
    double mark = Now();
    times.part[kLocal] = Micro(mark - start);

    // The echo requests, one after another.
    HANDLE icmp = ::IcmpCreateFile();
    char payload[32];
    std::memset(payload, 'k', sizeof payload);
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64];
    DWORD answered = 0;
    for (DWORD i = 0; i < kEchoCount; ++i)
        if (::IcmpSendEcho2(icmp, nullptr, nullptr, nullptr, gateway.sin_addr.s_addr, payload, sizeof payload, nullptr,
                            reply, sizeof reply, 1000) != 0 &&
            reinterpret_cast<ICMP_ECHO_REPLY*>(reply)->Status == IP_SUCCESS)
            ++answered;
    ::IcmpCloseHandle(icmp);
    double next = Now();
    times.part[kGateway] = Micro(next - mark);
    mark = next;

    // Both name servers at once.
    std::vector<SOCKET> sockets;
    unsigned short id = 0x4242;
    for (auto* server = adapter->FirstDnsServerAddress; server != nullptr; server = server->Next) {
        if (server->Address.lpSockaddr->sa_family != AF_INET) continue;
        sockaddr_in to = *reinterpret_cast<sockaddr_in*>(server->Address.lpSockaddr);
        to.sin_port = htons(53);
        SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        const std::vector<char> query = Query(id++);
        ::sendto(s, query.data(), static_cast<int>(query.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        sockets.push_back(s);
    }
    std::vector<bool> heard(sockets.size());
    std::size_t servers = 0;
    while (servers < sockets.size()) {
        fd_set readable;
        FD_ZERO(&readable);
        for (std::size_t i = 0; i < sockets.size(); ++i)
            if (!heard[i]) FD_SET(sockets[i], &readable);
        timeval wait = {2, 0};
        if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (heard[i] || !FD_ISSET(sockets[i], &readable)) continue;
            char answer[512];
            if (::recv(sockets[i], answer, sizeof answer, 0) > 12) {
                heard[i] = true;
                ++servers;
            }
        }
    }
    for (SOCKET s : sockets) ::closesocket(s);
    next = Now();
    times.part[kServers] = Micro(next - mark);
    mark = next;

    // The system resolver.
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* resolved = nullptr;
    const bool named = ::GetAddrInfoW(kName, nullptr, &hints, &resolved) == 0;
    if (resolved != nullptr) ::FreeAddrInfoW(resolved);
    next = Now();
    times.part[kResolution] = Micro(next - mark);
    mark = next;

    // The target.
    bool reached;
    if (url) {
        reached = Get();  // kUrl, as the library is given it
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(8080);
        to.sin_addr.s_addr = gateway.sin_addr.s_addr;
        reached = Connect(to);
    }
    next = Now();
    times.part[kTarget] = Micro(next - mark);
    times.part[kWhole] = Micro(next - start);
    times.healthy = answered == kEchoCount && servers == 2 && named && reached;
    return times;
}

bool Measure(const char* what, const wchar_t* target, bool url, Bare& bare) {
    std::vector<double> ratios[kParts], library[kParts], bareTimes[kParts];
    for (int round = 0; round <= kRounds; ++round) {
        Times ours, theirs;
        if (round % 2 == 0) {
            ours = Library(target);
            theirs = BareCalls(bare, url);
        } else {
            theirs = BareCalls(bare, url);
            ours = Library(target);
        }
        if (!ours.healthy || !theirs.healthy) {
            std::printf("%s: the network is not healthy (library %d, bare %d)\n", what, ours.healthy, theirs.healthy);
            return false;
        }
        if (round == 0) continue;  // the first round loads what the others find loaded
        for (int part = 0; part < kParts; ++part) {
            library[part].push_back(ours.part[part]);
            bareTimes[part].push_back(theirs.part[part]);
            ratios[part].push_back(theirs.part[part] > 0 ? ours.part[part] / theirs.part[part] : 0);
        }
    }
    bool met = true;
    std::printf("diagnosis with %s (%d rounds, %lu echo requests, 2 name servers): library / bare\n", what, kRounds,
                kEchoCount);
    for (int part = 0; part < kParts; ++part) {
        const auto r = SpreadOf(ratios[part]);
        const bool pass = r.median <= kRatioTarget;
        met = met && pass;
        std::printf("  %-22s ratio min %5.2f  median %5.2f  max %6.2f   median us: library %9.1f  bare %9.1f  %s\n",
                    kPartNames[part], r.min, r.median, r.max, SpreadOf(library[part]).median,
                    SpreadOf(bareTimes[part]).median, pass ? "PASS" : "MISS");
    }
    std::printf("  verdict (median <= %.1f at every stage and for the whole): %s\n", kRatioTarget, met ? "PASS" : "MISS");
    return met;
}

}  // namespace

int main() {
    // A diagnosis asks the gateway and the name servers: only inside the
    // script's namespace, whose test host they are.
    char inside[4] = {};
    if (::GetEnvironmentVariableA("KESTRUNE_DIAGNOSIS_BENCH_INSIDE", inside, sizeof inside) == 0) {
        std::puts("run by bench/diagnosis_namespace_bench.sh only");
        return 2;
    }
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    Bare bare;
    const bool tcp = Measure("a TCP target", kTcpTarget, false, bare);
    const bool web = Measure("a URL", kUrl, true, bare);
    ::WSACleanup();
    return tcp && web ? 0 : 1;
}
