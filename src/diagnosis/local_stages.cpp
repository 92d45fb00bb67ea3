// The diagnosis's local stages: the adapter (present, enabled, up, media
// connected), its address, the route, and the gateway's answer to echo
// requests.
#include "diagnosis_run.h"

#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <cstring>

#include "../adapter/adapter_snapshot.h"
#include "../frame/system_calls.h"
#include "../frame/unique_network.h"
#include "../net/icmp6_reply.h"
#include "../tables/network_tables.h"

namespace kestrune::diagnosis {

namespace {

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
    if (entry.AdapterName != nullptr) adapter.name = WidenAscii(entry.AdapterName);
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
DWORD DefaultRouteInterface(Run& run) {
    if (run.Routes() != ERROR_SUCCESS) return 0;
    const KESTRUNE_ROUTE* best = nullptr;
    for (const KESTRUNE_ROUTE& route : run.routes)
        if (route.destination.bPrefixLength == 0 && !route.bLoopback &&
            (best == nullptr || route.dwMetric < best->dwMetric))
            best = &route;
    return best != nullptr ? best->dwIfIndex : 0;
}

}  // namespace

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
        const DWORD routeInterface = DefaultRouteInterface(run);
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

namespace {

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
    const TargetHost& host = run.haveUrl ? run.url.host : run.targetHost;
    if (!host.haveLiteral) return false;
    address = host.literal;
    return true;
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

}  // namespace

void CheckRoute(Run& run, Finding& finding) {
    const DWORD result = run.Routes();
    if (result != ERROR_SUCCESS) return finding.Fail(result, L"the routing table cannot be read");
    const std::vector<KESTRUNE_ROUTE>& routes = run.routes;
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
    SocketAddressOf(gateway, 0, destination);
    ULONG destination4 = 0;
    std::memcpy(&destination4, gateway.bytes, 4);
    for (DWORD probe = 0; probe < run.echoCount; ++probe) {
        if (run.Cancelled()) return;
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

}  // namespace kestrune::diagnosis
