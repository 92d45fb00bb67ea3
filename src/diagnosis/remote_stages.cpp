// The diagnosis's remote stages: the adapter's name servers asked
// directly, the system resolver, and the caller's target (a TCP connection
// or a GET of a URL).
#include "diagnosis_run.h"

#include <windns.h>

#include <cstring>
#include <memory>

#include "../frame/system_calls.h"
#include "../frame/unique_network.h"
#include "../net/dns_message.h"
#include "../net/http_request.h"

namespace kestrune::diagnosis {

namespace {

// WinHTTP's code for a request that timed out (ERROR_WINHTTP_TIMEOUT).
constexpr DWORD kWinHttpTimeout = 12002;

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
    const std::uint16_t senderPort = ntohs(reinterpret_cast<const sockaddr_in*>(&from)->sin_port);
    if (!DecodeSocketAddress(reinterpret_cast<sockaddr*>(&from), static_cast<std::size_t>(fromLength), sender) ||
        !dns::IsFromServerAsked(sender, senderPort, query.server))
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

}  // namespace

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
        const int length = SocketAddressOf(query.server, 53, address);
        // Blocking is fine: a datagram goes out at once, and an answer is
        // read only once select says it is there.
        query.socket.reset(::socket(address.ss_family, SOCK_DGRAM, IPPROTO_UDP));
        if (!query.socket ||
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
        if (readable.fd_count == 0 || run.Cancelled()) break;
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
    std::vector<bool> failed;
    for (const ServerQuery& query : queries) {
        finding.evidence += (finding.evidence.empty() ? L"" : L"; ") + query.text;
        if (query.answered) {
            ++finding.answered;
            finding.roundTrips.push_back(static_cast<std::uint32_t>(query.sentAt));
        }
        failed.push_back(query.error != 0);
    }
    const ServerQuery& named = queries[ServerToName(failed)];
    finding.About(named.server);
    if (named.error == 0) return;
    if (timedOut && !named.answered)
        return DeadlinePassed(run, finding, L"while waiting for the name servers: " + finding.evidence);
    finding.Fail(named.error, finding.evidence);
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
    const std::wstring name = WidenAscii(run.name);
    const INT result = getAddrInfo(name.c_str(), nullptr, &hints, &list);
    const UniqueAddrInfo owner(list);
    if (result != 0) return finding.Fail(static_cast<DWORD>(result), name + L" not resolved (" + Number(result) + L")");
    std::wstring addresses;
    int count = 0;
    for (const auto* entry = static_cast<const ADDRINFOW*>(owner.get()); entry != nullptr; entry = entry->ai_next) {
        IpAddress ip;
        if (!DecodeSocketAddress(entry->ai_addr, entry->ai_addrlen, ip)) continue;
        if (count++ == 0) finding.About(ip);
        if (count <= 4) addresses += (addresses.empty() ? L"" : L", ") + AddressText(ip);
    }
    finding.evidence = name + L" is " + (addresses.empty() ? std::wstring(L"(no address)") : addresses);
}

namespace {

// ---- Stage 7: the target -----------------------------------------------

// A GET of the caller's URL, through the system's proxy settings. The
// request runs on a thread of its own that this stage stops waiting for at
// the deadline or a cancel: Wine's WinHTTP keeps neither its own timeouts
// nor a handle closed from another thread.
void CheckUrl(Run& run, Finding& finding) {
    const DWORD remaining = run.RemainingMilliseconds();
    const DWORD wait = remaining < kConnectWait ? remaining : kConnectWait;
    HttpOutcome outcome;
    ++finding.sent;
    switch (BoundedRequestUrl(run.url, run.urlText, wait, run.CancelEvent(), outcome)) {
        case BoundedEnd::Done:
            break;
        case BoundedEnd::Cancelled:
            return;
        case BoundedEnd::NotStarted:
            return finding.Fail(::GetLastError(), L"the request to " + run.urlText + L" cannot be started");
        case BoundedEnd::TimedOut:
            if (wait == remaining)
                return DeadlinePassed(run, finding, L"during the request to " + run.urlText + L": no response");
            return finding.Fail(kWinHttpTimeout, run.urlText + L": no response within " + Number(wait) + L" ms");
    }
    if (outcome.status != 0) {
        ++finding.answered;
        finding.roundTrips.push_back(outcome.roundTripMicroseconds);
    }
    finding.Set(outcome.outcome, outcome.evidence);
    finding.error = outcome.error;
    if (outcome.outcome == KESTRUNE_OUTCOME_FAILED && outcome.status == 0 && run.RemainingMilliseconds() == 0)
        DeadlinePassed(run, finding, L"during the request: " + outcome.evidence);
}

}  // namespace

void CheckTarget(Run& run, Finding& finding) {
    if (run.haveUrl) return CheckUrl(run, finding);
    if (run.targetHost.host.empty()) return finding.Set(KESTRUNE_OUTCOME_SKIPPED, L"no target named");
    const auto getAddrInfo = sys::GetAddrInfoWEntry();
    if (getAddrInfo == nullptr) return finding.Set(KESTRUNE_OUTCOME_NOT_AVAILABLE, L"this system has no resolver call");
    const std::wstring& host = run.targetHost.host;
    const std::wstring target = host + L":" + run.targetPort;
    ADDRINFOW hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    void* list = nullptr;
    const INT result = getAddrInfo(host.c_str(), run.targetPort.c_str(), &hints, &list);
    const UniqueAddrInfo owner(list);
    if (result != 0 || owner.get() == nullptr)
        return finding.Fail(static_cast<DWORD>(result), host + L" not resolved (" + Number(result) + L")");
    const auto* entry = static_cast<const ADDRINFOW*>(owner.get());
    IpAddress ip;
    if (DecodeSocketAddress(entry->ai_addr, entry->ai_addrlen, ip)) finding.About(ip);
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
        if (run.Cancelled()) return;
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

}  // namespace kestrune::diagnosis
