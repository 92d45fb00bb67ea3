// Reachability: KestruneCheckReachability starts a thread of the library
// that resolves the probe's host through the system resolver and through
// the adapter's name servers asked directly, GETs the probe URL without
// following redirects, and draws the verdict from what it saw (Judge).
// Every wait that the platform may stretch (the resolver's, WinHTTP's) runs
// on a thread of its own that the check stops waiting for at its deadline
// or a cancel (RunBounded). The check is a run of frame/async_run.h: in the
// table of live handles, its thread holding a reference of its own.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../frame/async_run.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/lock.h"
#include "../frame/system_calls.h"
#include "../frame/unique_any.h"
#include "../frame/unique_network.h"
#include "../net/address_entry.h"
#include "../net/address_text.h"
#include "../net/bounded_call.h"
#include "../net/dns_message.h"
#include "../net/evidence_text.h"
#include "../net/http_request.h"
#include "../net/url_text.h"
#include "KestruneApi.h"
#include "reachability_rules.h"

namespace kestrune::quality {

namespace {

// Finds out whether a URL can be reached and keeps a verdict with the evidence for it. Start turns
// the caller's options into a Check and hands it to a thread running Work. Work lets Examine fill
// an Observation step by step (resolver, route, name servers, request), has Judge draw the verdict
// from it, stores the outcome under the Check's lock and then calls the callback.
// KestruneGetReachabilityResult reads that outcome under the same lock, at whatever point the run
// has reached. The steps share one deadline and one cancel.
constexpr DWORD kDefaultDeadline = 10000, kMinimumDeadline = 100;
// The wait for the name servers' answers, and how often a wait looks at
// the cancel.
constexpr DWORD kNameServerWait = 2000;
constexpr DWORD kCancelSlice = 50;
constexpr std::size_t kMaximumNameServers = 8;
// The values of WinHTTP's ERROR_WINHTTP_TIMEOUT and ERROR_WINHTTP_CANNOT_CONNECT, the two request
// errors that Examine tells apart from the rest.
constexpr DWORD kWinHttpTimeout = 12002, kWinHttpCannotConnect = 12029;

// The fields above `lock` are written by Start before the thread exists and only read afterwards,
// so they need no lock. A change to them after StartRun would race with Work.
struct Check : AsyncRun {
    // The caller's options, read when the check started.
    UrlTarget url;
    std::wstring urlText;
    DWORD expectedStatus = 200;
    bool haveBody = false, haveDigest = false;
    std::string expectedBody;
    Digest expectedDigest{};
    DWORD deadline = kDefaultDeadline;
    KESTRUNE_REACHABILITY_CALLBACK callback = nullptr;
    void* context = nullptr;

    // Under `lock`: the outcome.
    Lock lock;
    // Work changes this once, to COMPLETED or CANCELLED. The verdict, status, address and texts
    // below are filled for COMPLETED alone; `elapsed` is set in both cases.
    DWORD state = KESTRUNE_REACHABILITY_STATE_RUNNING;
    Judgement judgement;
    DWORD status = 0;
    bool haveAddress = false;
    IpAddress address;
    // Results hand out pointers into these two strings, so they must not be written again once the
    // state is COMPLETED.
    std::wstring portalUrl, evidence;
    DWORD elapsed = 0;

    // Asked anew before each wait, so that a slow step leaves less time for the next instead of
    // every step having the full deadline.
    DWORD Remaining() const { return RemainingMilliseconds(deadline); }
};

struct Resolution {
    // The code of the resolver call, 0 for success. It can be 0 with an empty list, when no entry
    // could be decoded.
    int result = 0;
    std::vector<IpAddress> addresses;
};

// The system resolver's addresses for `name`, on a thread of its own: the
// resolver's own waits are not the check's to cut.
BoundedEnd ResolveBounded(const std::wstring& name, Check& check, Resolution& resolution) {
    // The thread may still be running when RunBounded gives up on it. It therefore writes into
    // memory it shares, and it captures the name by value; a reference to this function's locals
    // would dangle after a timeout or a cancel.
    const auto written = std::make_shared<Resolution>();
    const BoundedEnd end = RunBounded(
        [written, name] {
            // Sockets are started for this thread itself, since it can outlive the caller's own
            // SocketsStarted. Being declared first, this object is destroyed last, after the
            // address list's owner.
            const SocketsStarted sockets;
            const auto getAddrInfo = sys::GetAddrInfoWEntry();
            if (!sockets.Started() || getAddrInfo == nullptr) {
                // Without sockets or the entry point the step still ends as Done, and this code
                // makes Examine report the name as not resolved.
                written->result = WSANOTINITIALISED;
                return;
            }
            ADDRINFOW hints;
            std::memset(&hints, 0, sizeof hints);
            hints.ai_family = AF_UNSPEC;
            // Naming one socket type keeps the resolver from listing the same address once for
            // each type.
            hints.ai_socktype = SOCK_STREAM;
            void* list = nullptr;
            written->result = getAddrInfo(name.c_str(), nullptr, &hints, &list);
            const UniqueAddrInfo owner(list);
            for (auto* entry = static_cast<const ADDRINFOW*>(owner.get()); entry != nullptr; entry = entry->ai_next) {
                IpAddress ip;
                if (DecodeSocketAddress(entry->ai_addr, entry->ai_addrlen, ip))
                    written->addresses.push_back(ip);
            }
        },
        check.CancelEvent(), check.Remaining());
    // Only after Done has the thread finished writing. In the other cases the result is left as
    // the caller passed it, because reading `written` could race with the thread.
    if (end == BoundedEnd::Done) resolution = *written;
    return end;
}

// The interface that routes to `address`; 0 without a route.
DWORD RouteTo(const IpAddress& address) {
    sockaddr_storage storage;
    SocketAddressOf(address, 0, storage);
    DWORD index = 0;
    // This consults the routing table and sends nothing, so a route found here does not mean that
    // the address answers.
    if (::GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&storage), &index) != NO_ERROR) return 0;
    return index == 0 ? 1 : index;  // a route, whatever its index
}

// The name servers of the adapter with interface `index` (0: of every
// adapter), at most kMaximumNameServers.
std::vector<IpAddress> NameServersOf(DWORD index) {
    std::vector<IpAddress> servers;
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the size it needs into `size`, and the next
    // round uses that. Adapters can appear between two calls, hence more than one retry; if the
    // third is still too small, the list comes back empty.
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        result = sys::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                           reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return servers;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        // An adapter has separate indexes for IPv4 and IPv6, and the route may have named either
        // of them.
        if (index != 0 && adapter->IfIndex != index && adapter->Ipv6IfIndex != index) continue;
        for (auto* server = adapter->FirstDnsServerAddress; server != nullptr; server = server->Next) {
            IpAddress ip;
            if (!DecodeSocketAddress(server->Address.lpSockaddr,
                                              static_cast<std::size_t>(server->Address.iSockaddrLength), ip))
                continue;
            bool known = false;
            // Several adapters may list the same server. Leaving out repeats keeps it from being
            // asked twice and from using up one of the kMaximumNameServers places.
            for (const IpAddress& seen : servers) known = known || SameAddress(seen, ip);
            if (!known && servers.size() < kMaximumNameServers) servers.push_back(ip);
        }
    }
    return servers;
}

// Asks each server for `name` (A, or AAAA for `type`), all at once, and
// gathers the addresses answered, until every server has answered, the wait
// is over, the deadline passes or the check is cancelled.
std::vector<IpAddress> AskNameServers(Check& check, const std::vector<IpAddress>& servers, const std::string& name,
                                      std::uint16_t type, std::wstring& evidence) {
    // One question to one server. `text` holds that server's part of the evidence at every moment,
    // so that the loop below can stop at any time and still have something to report for it.
    struct Query {
        IpAddress server;
        UniqueSocket socket;
        std::uint16_t id = 0;
        bool answered = false;
        std::wstring text;
    };
    std::vector<IpAddress> addresses;
    std::vector<Query> queries(servers.size());
    const std::uint16_t base = static_cast<std::uint16_t>(check.clock.Milliseconds() ^ ::GetCurrentThreadId());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        Query& query = queries[i];
        query.server = servers[i];
        // The sum is cut to 16 bits: base 60000 gives 2383 for the second server, 67919 - 65536.
        // As 7919 is odd and there are at most 8 servers, no two queries of a call share an id.
        query.id = static_cast<std::uint16_t>(base + i * 7919);
        query.text = AddressText(query.server) + L" no answer";
        const std::vector<std::uint8_t> message = dns::EncodeQuery(name, type, query.id);
        sockaddr_storage address;
        const int length = SocketAddressOf(query.server, 53, address);
        query.socket.reset(::socket(address.ss_family, SOCK_DGRAM, IPPROTO_UDP));
        if (!query.socket || message.empty() ||
            ::sendto(query.socket.get(), reinterpret_cast<const char*>(message.data()),
                     static_cast<int>(message.size()), 0, reinterpret_cast<sockaddr*>(&address),
                     length) != static_cast<int>(message.size())) {
            query.text = AddressText(query.server) + L" cannot be asked";
            // An empty socket takes the query out of the wait below, so a server that cannot be
            // asked does not hold up the others.
            query.socket.reset();
        }
    }
    const std::uint64_t waitEnd = check.clock.Milliseconds() + kNameServerWait;
    for (;;) {
        // select overwrites the set with the sockets that are ready, so it has to be built again
        // for every round from the queries still open.
        fd_set readable;
        FD_ZERO(&readable);
        for (Query& query : queries)
            if (query.socket && !query.answered) FD_SET(query.socket.get(), &readable);
        const std::uint64_t now = check.clock.Milliseconds();
        // The empty set is tested before select is called, because Winsock's select fails at once
        // when it has no socket to watch. It also ends the wait early when all servers have
        // answered.
        if (readable.fd_count == 0 || check.Cancelled() || now >= waitEnd || check.Remaining() == 0) break;
        // The shortest of three limits counts: with 1500 ms of the wait and 3000 ms of the
        // deadline left, the slice is 50 ms, passed on as 50000 microseconds. Short slices are
        // what lets a cancel be noticed, as select does not watch the cancel event.
        DWORD slice = static_cast<DWORD>(waitEnd - now);
        if (slice > check.Remaining()) slice = check.Remaining();
        if (slice > kCancelSlice) slice = kCancelSlice;
        timeval wait = {0, static_cast<long>(slice) * 1000};
        // A timeout and an error are treated alike: the next round looks at the clock and the
        // cancel again, so neither can keep the loop running past waitEnd.
        if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        for (Query& query : queries) {
            if (!query.socket || query.answered || !FD_ISSET(query.socket.get(), &readable)) continue;
            unsigned char buffer[dns::kMaximumUdpMessage];
            sockaddr_storage from;
            int fromLength = sizeof from;
            const int received = ::recvfrom(query.socket.get(), reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            IpAddress sender;
            // A datagram that fails this test is dropped without marking the query as answered, so
            // the server's own reply can still arrive in a later round. The port can be read
            // through sockaddr_in for IPv6 too, because both address forms keep it at the same
            // offset.
            if (received <= 0 ||
                !DecodeSocketAddress(reinterpret_cast<sockaddr*>(&from), static_cast<std::size_t>(fromLength),
                                              sender) ||
                !dns::IsFromServerAsked(sender, ntohs(reinterpret_cast<const sockaddr_in*>(&from)->sin_port),
                                              query.server))
                continue;
            dns::Response response;
            // The name, type and id go in with the message so that it is matched against this very
            // question. One that does not decode as its response leaves the query open as well.
            if (dns::DecodeResponse(buffer, static_cast<std::size_t>(received), name, type, query.id, response) !=
                dns::Decoded::Response)
                continue;
            // A response without addresses also counts as an answer. Its response code goes into
            // the evidence, and the server is not waited for any longer.
            query.answered = true;
            std::wstring given;
            for (const auto& bytes : response.addresses) {
                IpAddress ip;
                // Four bytes make an IPv4 address and any other length is taken as IPv6. The copy
                // stops at 16 bytes so that it stays within the address.
                ip.family = bytes.size() == 4 ? kFamilyIpv4 : kFamilyIpv6;
                std::memcpy(ip.bytes, bytes.data(), bytes.size() <= 16 ? bytes.size() : 16);
                addresses.push_back(ip);
                given += (given.empty() ? L"" : L", ") + AddressText(ip);
            }
            query.text = AddressText(query.server) + L" gives " +
                         (given.empty() ? L"response code " + std::to_wstring(response.responseCode) : given);
        }
    }
    for (const Query& query : queries) evidence += (evidence.empty() ? L"" : L", ") + query.text;
    return addresses;
}

// Shows at most four addresses for the evidence; further ones are left out without a mark, though
// the Observation keeps them all.
std::wstring Joined(const std::vector<IpAddress>& addresses) {
    std::wstring text;
    for (std::size_t i = 0; i < addresses.size() && i < 4; ++i) text += (i ? L", " : L"") + AddressText(addresses[i]);
    return text.empty() ? L"(no address)" : text;
}

// Makes a body fit for one line of evidence: bytes outside printable ASCII become dots, and 70
// bytes end up as 64 characters followed by "...".
std::wstring Printable(const std::string& bytes) {
    std::wstring text;
    for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        text += c >= 0x20 && c < 0x7F ? static_cast<wchar_t>(c) : L'.';
    }
    return text + (bytes.size() > 64 ? L"..." : L"");
}

// The check's work; false when it was cancelled.
bool Examine(Check& check, Observation& seen, std::wstring& portalUrl, std::vector<std::wstring>& evidence) {
    // Needed on this thread for the route and the name servers. Whether it worked is looked at
    // only after the resolver step, which starts sockets for itself.
    const SocketsStarted sockets;
    const TargetHost& host = check.url.host;
    seen.expectedStatus = check.expectedStatus;
    seen.literal = host.haveLiteral;
    // A literal address needs no lookup, so it stands as its own resolution and the name server
    // step is skipped too.
    if (host.haveLiteral) {
        seen.systemAddresses.push_back(host.literal);
        seen.resolved = true;
    } else {
        Resolution resolution;
        switch (ResolveBounded(host.host, check, resolution)) {
            // False is kept for a cancel. A timeout or a failure returns true, because it is a
            // finding that Judge still has to weigh.
            case BoundedEnd::Cancelled:
                return false;
            case BoundedEnd::TimedOut:
                seen.deadlinePassed = true;
                evidence.push_back(L"resolver: " + host.host + L" not resolved by the deadline");
                return true;
            case BoundedEnd::NotStarted:
                // Read before the evidence is built, since the allocations there could change the
                // thread's last error.
                seen.resolveError = ::GetLastError();
                evidence.push_back(L"resolver: cannot be started");
                return true;
            case BoundedEnd::Done:
                break;
        }
        seen.resolveError = static_cast<std::uint32_t>(resolution.result);
        // A lookup that succeeds without a usable address counts as not resolved. The front()
        // calls below rely on that: `resolved` means that systemAddresses is not empty.
        seen.resolved = resolution.result == 0 && !resolution.addresses.empty();
        seen.systemAddresses = resolution.addresses;
        evidence.push_back(L"resolver: " + host.host +
                           (seen.resolved ? L" is " + Joined(resolution.addresses)
                                          : L" not resolved (" + std::to_wstring(resolution.result) + L")"));
    }
    if (!sockets.Started()) {
        seen.request = RequestEnd::Failed;
        seen.requestError = ERROR_NOT_READY;
        return true;
    }
    // The route, and the name servers of the adapter it goes through (of
    // every adapter when the name did not resolve).
    DWORD index = 0;
    if (seen.resolved) {
        // The first address stands for all of them, here and for the query type below; it is also
        // the one Work reports.
        index = RouteTo(seen.systemAddresses.front());
        seen.route = index != 0;
        if (!seen.route) evidence.push_back(L"route: none to " + AddressText(seen.systemAddresses.front()));
    }
    if (!host.haveLiteral) {
        // Index 0 asks for the servers of every adapter, which is the choice left when no resolved
        // address points to one.
        const std::vector<IpAddress> servers = NameServersOf(seen.resolved ? index : 0);
        if (!seen.resolved) {
            bool any = false;
            // Without an address to route to, a route to at least one name server is taken as the
            // sign that there is a network at all.
            for (const IpAddress& server : servers) any = any || RouteTo(server) != 0;
            seen.route = any;
            if (!any) evidence.push_back(L"route: none to a name server");
        }
        if (seen.route && !servers.empty()) {
            const std::string name(host.host.begin(), host.host.end());
            // The servers are asked for the family of the first system address, so that their
            // answers are of the same kind as the address they are set against. An unresolved name
            // is asked for as A.
            const std::uint16_t type = seen.resolved && seen.systemAddresses.front().family == kFamilyIpv6
                                           ? dns::kTypeAaaa
                                           : dns::kTypeA;
            std::wstring asked;
            seen.serverAddresses = AskNameServers(check, servers, name, type, asked);
            // AskNameServers returns in the same way for a cancel, a passed deadline and a
            // finished wait, so the first two have to be told apart here. The cancel comes first,
            // as it discards the observation.
            if (check.Cancelled()) return false;
            evidence.push_back(L"name servers: " + asked);
            if (check.Remaining() == 0) {
                seen.deadlinePassed = true;
                return true;
            }
        }
    }
    // The name servers were asked even for an unresolved name, to give Judge their view of it. The
    // request needs both a route and an address.
    if (!seen.route || !seen.resolved) return true;
    // A hijacked name leads to somebody else's server: nothing is asked of it.
    if (ResolutionHijacked(seen)) {
        evidence.push_back(L"request: not sent, the name's resolution is hijacked");
        return true;
    }
    RequestShape shape;
    // A redirect has to stay visible as the response itself: its status and Location are what the
    // code below records, and following it would put another server's page in their place.
    shape.followRedirects = false;
    shape.bodyLimit = KESTRUNE_REACHABILITY_BODY_READ;
    HttpOutcome outcome;
    switch (BoundedRequestUrl(check.url, check.urlText, check.Remaining(), check.CancelEvent(), outcome,
                                         shape)) {
        case BoundedEnd::Cancelled:
            return false;
        case BoundedEnd::TimedOut:
            seen.request = RequestEnd::TimedOut;
            // Sets the deadline flag besides the timeout. When WinHTTP itself times out, further
            // down, the request ends as TimedOut without this flag.
            seen.deadlinePassed = true;
            evidence.push_back(L"request: " + check.urlText + L" no response by the deadline");
            return true;
        case BoundedEnd::NotStarted:
            seen.request = RequestEnd::Failed;
            seen.requestError = ::GetLastError();
            evidence.push_back(L"request: cannot be started");
            return true;
        case BoundedEnd::Done:
            break;
    }
    std::wstring text = L"request: " + outcome.evidence;
    // Status 0 means that no HTTP response came. An outcome that carries no error code either gets
    // ERROR_NOT_SUPPORTED, so that a failed request never shows error 0.
    if (outcome.status == 0) {
        seen.requestError = outcome.error != 0 ? outcome.error : static_cast<DWORD>(ERROR_NOT_SUPPORTED);
        seen.request = outcome.error == kWinHttpCannotConnect ? RequestEnd::CannotConnect
                       : outcome.error == kWinHttpTimeout     ? RequestEnd::TimedOut
                                                              : RequestEnd::Failed;
        evidence.push_back(text);
        return true;
    }
    seen.request = RequestEnd::Response;
    seen.status = outcome.status;
    // Kept whatever the status is. Work passes it on to the caller only if the verdict turns out
    // to be CaptivePortal.
    if (!outcome.location.empty()) {
        portalUrl = outcome.location;
        text += L", Location " + outcome.location;
    }
    // Start refuses options that give both a digest and a body, so the order of these branches
    // hides nothing. With neither given, bodyMatches keeps its initial value.
    if (check.haveDigest) {
        const Digest digest = Sha256(outcome.body.data(), outcome.body.size());
        seen.bodyMatches = digest == check.expectedDigest;
        text += L", body SHA-256 " + DigestText(digest);
    } else if (check.haveBody) {
        seen.bodyMatches = BodyMatches(check.expectedBody, outcome.body);
        text += L", body \"" + Printable(outcome.body) + L"\"";
    }
    evidence.push_back(text + L" (" + std::to_wstring(outcome.body.size()) + L" bytes)");
    return true;
}

// Runs on the check's own thread. The observation is gathered in locals without the lock, so
// callers asking for the result are not held up while the network is slow.
void Work(Check& check) {
    Observation seen;
    std::wstring portalUrl;
    std::vector<std::wstring> evidence;
    // Stays false if Examine throws, which leads to the CANCELLED branch below.
    bool finished = false;
    try {
        finished = Examine(check, seen, portalUrl, evidence);
    } catch (...) {
        // Out of memory: the check ends as cancelled.
    }
    {
        // The whole outcome is stored in one hold of the lock, so a reader cannot meet the state
        // COMPLETED with the verdict or the texts still unset.
        Held guard(check.lock);
        check.elapsed = check.ElapsedMilliseconds();
        // The cancel is looked at once more, because it may have come after Examine's last wait.
        // Such a run ends as CANCELLED although its observation was complete.
        if (finished && !check.Cancelled()) {
            check.state = KESTRUNE_REACHABILITY_STATE_COMPLETED;
            check.judgement = Judge(seen);
            check.status = seen.status;
            check.haveAddress = !seen.systemAddresses.empty();
            if (check.haveAddress) check.address = seen.systemAddresses.front();
            if (check.judgement.verdict == Verdict::CaptivePortal) check.portalUrl = portalUrl;
            std::wstring text;
            for (const std::wstring& part : evidence) text += (text.empty() ? L"" : L"; ") + part;
            if (seen.deadlinePassed) text += L"; the deadline passed";
            check.evidence = BoundedEvidence(text);
        } else {
            check.state = KESTRUNE_REACHABILITY_STATE_CANCELLED;
        }
    }
    // Work is the one writer of the state, so its own thread may read it here without the lock. A
    // cancelled run ends without a callback.
    if (check.state != KESTRUNE_REACHABILITY_STATE_COMPLETED || check.callback == nullptr) return;
    check.CallBack([&check] {
        // This struct lives on the stack and is gone when the callback returns, while its two
        // texts point into the Check. With the lock released by now, a callback that asks for the
        // result does not run into a lock held by its own thread.
        KESTRUNE_REACHABILITY_RESULT shown;
        std::memset(&shown, 0, sizeof shown);
        shown.cbSize = sizeof shown;
        shown.dwState = check.state;
        shown.dwVerdict = static_cast<DWORD>(check.judgement.verdict);
        shown.dwError = check.judgement.error;
        shown.dwStatus = check.status;
        shown.address.cbSize = sizeof shown.address;
        if (check.haveAddress) FillAddress(check.address, 0, shown.address);
        shown.pszPortalUrl = check.portalUrl.empty() ? nullptr : check.portalUrl.c_str();
        shown.pszEvidence = check.evidence.c_str();
        shown.dwElapsedMilliseconds = check.elapsed;
        check.callback(check.context, &shown);
    });
}

// Checks and copies all options before anything is started. Every early return leaves *handleOut
// untouched and drops the half-filled Check with its last reference.
DWORD Start(const KESTRUNE_REACHABILITY_OPTIONS& options, KESTRUNE_REACHABILITY_CALLBACK callback, void* context,
            HKESTRUNE_REACHABILITY* handleOut) {
    auto check = std::make_shared<Check>();
    if (options.pszUrl == nullptr ||
        !capi::ReadCallerText(options.pszUrl, KESTRUNE_REACHABILITY_MAXIMUM_URL_LENGTH, check->urlText) ||
        !ParseUrl(check->urlText, check->url))
        return ERROR_INVALID_PARAMETER;
    // 0 stands for 200; otherwise 100 to 599 is accepted, so 99 and 600 are refused.
    if (options.dwExpectedStatus != 0 && (options.dwExpectedStatus < 100 || options.dwExpectedStatus > 599))
        return ERROR_INVALID_PARAMETER;
    check->expectedStatus = options.dwExpectedStatus != 0 ? options.dwExpectedStatus : 200;
    if (options.pszExpectedBody != nullptr && options.pszExpectedSha256 != nullptr) return ERROR_INVALID_PARAMETER;
    if (options.pszExpectedBody != nullptr) {
        std::wstring body;
        if (!capi::ReadCallerText(options.pszExpectedBody, KESTRUNE_REACHABILITY_MAXIMUM_BODY_LENGTH, body) ||
            !Utf8Of(std::u16string_view(reinterpret_cast<const char16_t*>(body.c_str()), body.size()),
                    check->expectedBody))
            return ERROR_INVALID_PARAMETER;
        check->haveBody = true;
    }
    if (options.pszExpectedSha256 != nullptr) {
        std::wstring digest;
        // A SHA-256 digest has 32 bytes, which take 64 hexadecimal digits.
        if (!capi::ReadCallerText(options.pszExpectedSha256, 64, digest) ||
            !ParseDigest(std::u16string_view(reinterpret_cast<const char16_t*>(digest.c_str()), digest.size()),
                         check->expectedDigest))
            return ERROR_INVALID_PARAMETER;
        check->haveDigest = true;
    }
    // 0 selects the default of 10000 ms. Any other value must lie within the bounds: 99 is refused
    // and 100 accepted.
    if (options.dwDeadlineMilliseconds != 0 && (options.dwDeadlineMilliseconds < kMinimumDeadline ||
                                                options.dwDeadlineMilliseconds > KESTRUNE_REACHABILITY_MAXIMUM_DEADLINE))
        return ERROR_INVALID_PARAMETER;
    check->deadline = options.dwDeadlineMilliseconds != 0 ? options.dwDeadlineMilliseconds : kDefaultDeadline;
    check->callback = callback;
    check->context = context;
    // Must stay the last step: from here on the thread may be reading the Check, so every option
    // has to be in place.
    return StartRun(handles::Kind::Reachability, check, &Work, handleOut);
}

}  // namespace
}  // namespace kestrune::quality

using kestrune::quality::Check;

extern "C" DWORD WINAPI KestruneCheckReachability(const KESTRUNE_REACHABILITY_OPTIONS* pOptions,
                                                  KESTRUNE_REACHABILITY_CALLBACK pfnCallback, void* pContext,
                                                  HKESTRUNE_REACHABILITY* phReachability) {
    if (phReachability == nullptr) return ERROR_INVALID_PARAMETER;
    // The options are copied into a local first, so that the checks in Start and the values it
    // stores come from the same copy.
    return kestrune::capi::Guarded([&]() -> DWORD {
        KESTRUNE_REACHABILITY_OPTIONS options;
        if (const DWORD result =
                kestrune::capi::ReadFromCaller(pOptions, options, KESTRUNE_REACHABILITY_OPTIONS_V1_SIZE);
            result != ERROR_SUCCESS)
            return result;
        return kestrune::quality::Start(options, pfnCallback, pContext, phReachability);
    });
}

extern "C" DWORD WINAPI KestruneWaitReachability(HKESTRUNE_REACHABILITY hReachability, DWORD dwMilliseconds) {
    return kestrune::WaitRun<Check>(hReachability, kestrune::handles::Kind::Reachability, dwMilliseconds);
}

extern "C" DWORD WINAPI KestruneGetReachabilityResult(HKESTRUNE_REACHABILITY hReachability,
                                                      KESTRUNE_REACHABILITY_RESULT* pResult) {
    DWORD result;
    // The shared pointer keeps the Check alive until this function returns, even if another thread
    // releases the handle meanwhile.
    const std::shared_ptr<Check> check =
        kestrune::handles::Lookup<Check>(hReachability, kestrune::handles::Kind::Reachability, result);
    if (!check) return result;
    KESTRUNE_REACHABILITY_RESULT ours;
    std::memset(&ours, 0, sizeof ours);
    ours.cbSize = sizeof ours;
    ours.address.cbSize = sizeof ours.address;
    {
        kestrune::Held guard(check->lock);
        ours.dwState = check->state;
        // Counts on while the check runs and afterwards stays at the time Work stored.
        ours.dwElapsedMilliseconds =
            check->state == KESTRUNE_REACHABILITY_STATE_RUNNING ? check->ElapsedMilliseconds() : check->elapsed;
        if (check->state == KESTRUNE_REACHABILITY_STATE_COMPLETED) {
            ours.dwVerdict = static_cast<DWORD>(check->judgement.verdict);
            ours.dwError = check->judgement.error;
            ours.dwStatus = check->status;
            if (check->haveAddress) kestrune::FillAddress(check->address, 0, ours.address);
            // The texts are not copied: the pointers lead into the Check and are good for as long
            // as it exists. A missing portal address is given as null, not as an empty text.
            ours.pszPortalUrl = check->portalUrl.empty() ? nullptr : check->portalUrl.c_str();
            ours.pszEvidence = check->evidence.c_str();
        }
    }
    // Done after the lock is released, so that writing to the caller's memory cannot hold up Work.
    return kestrune::capi::CopyToCaller(ours, pResult, KESTRUNE_REACHABILITY_RESULT_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneCancelReachability(HKESTRUNE_REACHABILITY hReachability) {
    return kestrune::CancelRun<Check>(hReachability, kestrune::handles::Kind::Reachability);
}

// Texts obtained from KestruneGetReachabilityResult belong to the Check, so a caller that still
// needs them has to copy them before this call.
extern "C" void WINAPI KestruneReleaseReachability(HKESTRUNE_REACHABILITY hReachability) {
    kestrune::ReleaseRun<Check>(hReachability, kestrune::handles::Kind::Reachability);
}
