// kestrune-info routes, neighbours, connections and stats [--json]: the
// routing table, the neighbour cache, the TCP and UDP endpoints and the
// protocol counters of both families, through the C interface. In JSON
// every object has every key (null where the system gives no value), each
// state is a name with its number beside it ("state" and "stateCode"), and
// the document says when it was taken ("takenAt", UTC).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <KestruneApi.h>

#include "json_document.h"
#include "state_names.h"
#include "wide_console.h"

namespace {

// Four commands that take a snapshot through the C interface and print it as one line of JSON or
// as a text table. The three list commands share ReadRows, which copies a snapshot into a vector
// and releases it, and differ in the row type, the library functions and the JSON converter they
// hand on. Statistics has no rows: it reads one structure for each address family and walks tables
// that pair a counter's name with its field. The reading is finished before the output starts, so
// a failed read prints an error on stderr and nothing on stdout. The source recorded in the data
// decides which values are shown as null.
std::string Number(ULONG64 value) { return std::to_string(value); }

// A value the system does not give is null in JSON, "-" in text.
std::string KnownNumber(DWORD value) { return value == KESTRUNE_UNKNOWN ? "null" : Number(value); }

std::string AddressText(const KESTRUNE_ADDRESS& address) { return Utf8(address.szAddress); }

std::string FamilyName(WORD family) {
    return family == KESTRUNE_FAMILY_IPV4 ? "ipv4" : family == KESTRUNE_FAMILY_IPV6 ? "ipv6" : "none";
}

// "family": "IPv4", "familyCode": 2, as the adapters document gives them.
json::Object Family(WORD family) {
    json::Object object;
    object.Named("family", names::Family(family), family);
    return object;
}

// The LUID where the source gives one, as a string of digits.
std::string LuidJson(DWORD source, ULONG64 luid) {
    // Other sources give null and not a LUID of 0, which could be taken for a real value. Digits
    // in a string also survive readers that hold numbers as doubles, exact only up to 2 to the
    // power 53.
    return source == KESTRUNE_SOURCE_TABLE2 ? json::Identifier(luid) : "null";
}

// Does not return nullptr, so the result can go straight to printf: a number not listed reads as
// "none".
const char* SourceName(DWORD source) {
    switch (source) {
        case KESTRUNE_SOURCE_TABLE2:
            return "table2";
        case KESTRUNE_SOURCE_IPV4_TABLE:
            return "ipv4-table";
        case KESTRUNE_SOURCE_EXTENDED:
            return "extended";
        case KESTRUNE_SOURCE_BASIC:
            return "basic";
        case KESTRUNE_SOURCE_STATISTICS_EX:
            return "statistics-ex";
        case KESTRUNE_SOURCE_STATISTICS:
            return "statistics";
        default:
            return "none";
    }
}

// The number is the index into the table, so the order of the names matters: 3 gives
// "router-advertisement", while 5 and above give "unknown". The bound must grow with the table.
const char* OriginName(DWORD origin) {
    static const char* const kNames[] = {"manual", "well-known", "dhcp", "router-advertisement", "6to4"};
    return origin < 5 ? kNames[origin] : "unknown";
}

// Indexed by the state number from 0: 5 gives "reachable", and 7 or more is "unknown" without
// touching the array.
const char* NeighbourStateName(DWORD state) {
    static const char* const kNames[] = {"unreachable", "incomplete", "probe",    "delay",
                                         "stale",       "reachable",  "permanent"};
    return state < 7 ? kNames[state] : "unknown";
}

// The states count from 1, and the "?" fills index 0 to keep the rest in place: 2 is "listen", 5
// is "established", 13 and above are "unknown".
const char* TcpStateName(DWORD state) {
    static const char* const kNames[] = {"?",           "closed",    "listen",    "syn-sent",   "syn-received",
                                         "established", "fin-wait1", "fin-wait2", "close-wait", "closing",
                                         "last-ack",    "time-wait", "delete-tcb"};
    return state < 13 ? kNames[state] : "unknown";
}

// As the adapter documents and PowerShell write it: "00-15-5D-01-02-03".
std::string HardwareAddress(const BYTE* bytes, DWORD length) {
    std::string text;
    for (DWORD i = 0; i < length; ++i) {
        // Room for a dash, two hex digits and the terminator, the longest piece a single byte can
        // give.
        char part[4];
        // Only the first byte goes without a dash, so 00 15 5D becomes "00-15-5D" with none at
        // either end. A length of 0 gives an empty text.
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", bytes[i]);
        text += part;
    }
    return text;
}

// Goes to stderr so that a script reading the JSON from stdout does not get the message mixed in.
void Failed(const char* what, DWORD code) { std::fprintf(stderr, "%s failed: error %lu\n", what, code); }

// Prints the document `kind` (begun before the reading) with its `rows`
// under the member of the same name, on one line.
template <class Row, class RowJson>
void PrintDocument(json::Object document, const char* kind, const std::vector<Row>& rows, RowJson rowJson) {
    // The rows keep the order in which the snapshot gave them. The document was passed by value,
    // so adding the member here leaves the caller's object alone.
    std::vector<std::string> items;
    for (const Row& row : rows) items.push_back(rowJson(row));
    document.Add(kind, json::Array(items));
    std::printf("%s\n", document.Json().c_str());
}

// Every row of a snapshot: Get(family, &h), Count, Row, Release.
template <class Row, class Handle, class Get, class Count, class At, class Release>
DWORD ReadRows(Get get, Count count, At at, Release release, std::vector<Row>& rows, const char* what) {
    Handle snapshot = nullptr;
    // Asks for both families in one snapshot. On failure the function reports the error itself and
    // returns before the release, so callers only need to turn the code into an exit code.
    const DWORD result = get(KESTRUNE_FAMILY_ANY, &snapshot);
    if (result != ERROR_SUCCESS) {
        Failed(what, result);
        return result;
    }
    // Starts at 0, so the loop does not run if the count call leaves n unwritten.
    DWORD n = 0;
    count(snapshot, &n);
    for (DWORD i = 0; i < n; ++i) {
        Row row{};
        // Each row is a fresh, zeroed structure, so its size has to be filled in again before
        // every call.
        row.cbSize = sizeof row;
        // A row that cannot be read is dropped without a message. The vector may therefore hold
        // fewer rows than n, and the totals printed by the commands count the rows actually read.
        if (at(snapshot, i, &row) == ERROR_SUCCESS) rows.push_back(row);
    }
    // Callers work on the copied rows after this point and never see the handle.
    release(snapshot);
    return ERROR_SUCCESS;
}

std::string RouteJson(const KESTRUNE_ROUTE& r) {
    json::Object route = Family(r.destination.wFamily);
    route.Add("destination", json::Text(r.destination.szAddress))
        .Add("prefixLength", Number(r.destination.bPrefixLength))
        .Add("nextHop", json::Text(r.nextHop.szAddress))
        .Add("ifIndex", Number(r.dwIfIndex))
        .Add("luid", LuidJson(r.dwSource, r.ullLuid))
        .Add("metric", Number(r.dwMetric))
        .Add("protocol", Number(r.dwProtocol));
    // OriginName would turn the unknown marker into "unknown" with the marker itself as its code,
    // so that case is written as null instead.
    if (r.dwOrigin == KESTRUNE_UNKNOWN)
        route.NamedNull("origin");
    else
        route.Named("origin", OriginName(r.dwOrigin), r.dwOrigin);
    return route.Add("ageSeconds", KnownNumber(r.dwAgeSeconds))
        .Add("loopback", json::Boolean(r.bLoopback))
        .Named("source", SourceName(r.dwSource), r.dwSource)
        .Json();
}

// Builds one neighbour's object in a single chain. An entry without a hardware address gets null
// rather than an empty string, and the router flag is given only for the source that LuidJson also
// requires; for others it is null, not false.
std::string NeighbourJson(const KESTRUNE_NEIGHBOUR& n) {
    return Family(n.address.wFamily)
        .Add("address", json::Text(n.address.szAddress))
        .Add("physicalAddress",
             n.cbPhysicalAddress == 0 ? "null"
                                      : json::Name(HardwareAddress(n.abPhysicalAddress, n.cbPhysicalAddress).c_str()))
        .Add("ifIndex", Number(n.dwIfIndex))
        .Add("luid", LuidJson(n.dwSource, n.ullLuid))
        .Named("state", NeighbourStateName(n.dwState), n.dwState)
        .Add("router", n.dwSource == KESTRUNE_SOURCE_TABLE2 ? json::Boolean(n.bRouter) : "null")
        .Named("source", SourceName(n.dwSource), n.dwSource)
        .Json();
}

std::string EndpointJson(const KESTRUNE_ENDPOINT& e) {
    // Anything that is not TCP is written as UDP. UDP has no connection, so its remote address,
    // remote port and state are null, but the keys stay and both kinds of row have the same shape.
    const bool tcp = e.dwProtocol == KESTRUNE_PROTOCOL_TCP;
    json::Object endpoint;
    endpoint.Add("protocol", json::Name(tcp ? "tcp" : "udp"))
        .Named("family", names::Family(e.localAddress.wFamily), e.localAddress.wFamily)
        .Add("localAddress", json::Text(e.localAddress.szAddress))
        .Add("localPort", Number(e.wLocalPort))
        .Add("remoteAddress", tcp ? json::Text(e.remoteAddress.szAddress) : "null")
        .Add("remotePort", tcp ? Number(e.wRemotePort) : "null");
    if (tcp)
        endpoint.Named("state", TcpStateName(e.dwState), e.dwState);
    else
        endpoint.NamedNull("state");
    return endpoint
        .Add("owningPid", e.dwSource == KESTRUNE_SOURCE_EXTENDED && e.dwOwningPid != 0 ? Number(e.dwOwningPid) : "null")
        .Named("source", SourceName(e.dwSource), e.dwSource)
        .Json();
}

}  // namespace

int ShowRoutes(bool json) {
    // The document is begun before the snapshot is taken, here and in the other commands, so
    // whatever it records at creation does not include the time the reading took.
    json::Object document = JsonDocument("routes");
    std::vector<KESTRUNE_ROUTE> rows;
    // Row and handle types are named because they cannot be deduced: the handle appears in no
    // parameter. The function types follow from the arguments.
    if (ReadRows<KESTRUNE_ROUTE, HKESTRUNE_ROUTES>(KestruneGetRoutes, KestruneGetRouteCount, KestruneGetRoute,
                                                   KestruneReleaseRoutes, rows, "KestruneGetRoutes") != ERROR_SUCCESS)
        return 1;
    if (json) {
        PrintDocument(document, "routes", rows, RouteJson);
        return 0;
    }
    // The column widths here and in the row format below have to be changed together, or the
    // headings drift away from their columns.
    std::printf("%zu route(s)\n\n%-44s %-26s %7s %7s %-10s\n", rows.size(), "destination", "next hop", "index",
                "metric", "source");
    for (const KESTRUNE_ROUTE& r : rows) {
        const std::string destination = AddressText(r.destination) + "/" + Number(r.destination.bPrefixLength);
        std::printf("%-44s %-26s %7lu %7lu %-10s\n", destination.c_str(), AddressText(r.nextHop).c_str(), r.dwIfIndex,
                    r.dwMetric, SourceName(r.dwSource));
    }
    return 0;
}

// Follows the same path as ShowRoutes with the neighbour types. An entry without a hardware
// address leaves that column blank in the table, where the JSON has null.
int ShowNeighbours(bool json) {
    json::Object document = JsonDocument("neighbours");
    std::vector<KESTRUNE_NEIGHBOUR> rows;
    if (ReadRows<KESTRUNE_NEIGHBOUR, HKESTRUNE_NEIGHBOURS>(KestruneGetNeighbours, KestruneGetNeighbourCount,
                                                           KestruneGetNeighbour, KestruneReleaseNeighbours, rows,
                                                           "KestruneGetNeighbours") != ERROR_SUCCESS)
        return 1;
    if (json) {
        PrintDocument(document, "neighbours", rows, NeighbourJson);
        return 0;
    }
    std::printf("%zu neighbour(s)\n\n%-40s %-20s %7s %-12s %-10s\n", rows.size(), "address", "hardware address",
                "index", "state", "source");
    for (const KESTRUNE_NEIGHBOUR& n : rows)
        std::printf("%-40s %-20s %7lu %-12s %-10s\n", AddressText(n.address).c_str(),
                    HardwareAddress(n.abPhysicalAddress, n.cbPhysicalAddress).c_str(), n.dwIfIndex,
                    NeighbourStateName(n.dwState), SourceName(n.dwSource));
    return 0;
}

// Lists TCP and UDP endpoints together. The JSON member is called "endpoints", after the library's
// term and not the command's.
int ShowConnections(bool json) {
    json::Object document = JsonDocument("endpoints");
    std::vector<KESTRUNE_ENDPOINT> rows;
    if (ReadRows<KESTRUNE_ENDPOINT, HKESTRUNE_ENDPOINTS>(KestruneGetEndpoints, KestruneGetEndpointCount,
                                                         KestruneGetEndpoint, KestruneReleaseEndpoints, rows,
                                                         "KestruneGetEndpoints") != ERROR_SUCCESS)
        return 1;
    if (json) {
        PrintDocument(document, "endpoints", rows, EndpointJson);
        return 0;
    }
    std::printf("%zu endpoint(s)\n\n%-5s %-46s %-46s %-12s %7s\n", rows.size(), "proto", "local", "remote", "state",
                "pid");
    for (const KESTRUNE_ENDPOINT& e : rows) {
        const bool tcp = e.dwProtocol == KESTRUNE_PROTOCOL_TCP;
        const std::string local = AddressText(e.localAddress) + " " + Number(e.wLocalPort);
        // A UDP endpoint has no peer, so the remote column shows "*" and the state column stays
        // empty.
        const std::string remote = tcp ? AddressText(e.remoteAddress) + " " + Number(e.wRemotePort) : "*";
        std::printf("%-5s %-46s %-46s %-12s %7s\n", tcp ? "tcp" : "udp", local.c_str(), remote.c_str(),
                    tcp ? TcpStateName(e.dwState) : "", e.dwOwningPid != 0 ? Number(e.dwOwningPid).c_str() : "-");
    }
    return 0;
}

namespace {

// Pairs a printed name with a pointer to a member of the statistics structure. The same table
// serves the JSON and the text, so a counter added to it appears in both.
struct Counter {
    const char* name;
    ULONG64 KESTRUNE_PROTOCOL_STATISTICS::*member;
};

// The names are JSON keys as well as text labels, so renaming one changes the document that
// scripts read. The order here is the order of output.
const Counter kIpCounters[] = {
    {"inReceives", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInReceives},
    {"inHeaderErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInHeaderErrors},
    {"inAddressErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInAddressErrors},
    {"forwardedDatagrams", &KESTRUNE_PROTOCOL_STATISTICS::ullIpForwardedDatagrams},
    {"inUnknownProtocols", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInUnknownProtocols},
    {"inDiscards", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInDiscards},
    {"inDelivers", &KESTRUNE_PROTOCOL_STATISTICS::ullIpInDelivers},
    {"outRequests", &KESTRUNE_PROTOCOL_STATISTICS::ullIpOutRequests},
    {"outDiscards", &KESTRUNE_PROTOCOL_STATISTICS::ullIpOutDiscards},
    {"outNoRoutes", &KESTRUNE_PROTOCOL_STATISTICS::ullIpOutNoRoutes},
    {"reassemblyRequired", &KESTRUNE_PROTOCOL_STATISTICS::ullIpReassemblyRequired},
    {"reassembled", &KESTRUNE_PROTOCOL_STATISTICS::ullIpReassembled},
    {"reassemblyFailures", &KESTRUNE_PROTOCOL_STATISTICS::ullIpReassemblyFailures},
    {"fragmented", &KESTRUNE_PROTOCOL_STATISTICS::ullIpFragmented},
    {"fragmentFailures", &KESTRUNE_PROTOCOL_STATISTICS::ullIpFragmentFailures},
    {"fragmentsCreated", &KESTRUNE_PROTOCOL_STATISTICS::ullIpFragmentsCreated},
};
// Names need to be unique only within a table: "inErrors" occurs here, for UDP and for ICMP, and
// each protocol gets an object of its own.
const Counter kTcpCounters[] = {
    {"activeOpens", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpActiveOpens},
    {"passiveOpens", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpPassiveOpens},
    {"attemptFails", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpAttemptFails},
    {"establishedResets", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpEstablishedResets},
    {"currentEstablished", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpCurrentEstablished},
    {"inSegments", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpInSegments},
    {"outSegments", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpOutSegments},
    {"retransmittedSegments", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpRetransmittedSegments},
    {"inErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpInErrors},
    {"outResets", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpOutResets},
    {"connections", &KESTRUNE_PROTOCOL_STATISTICS::ullTcpConnections},
};
const Counter kUdpCounters[] = {
    {"inDatagrams", &KESTRUNE_PROTOCOL_STATISTICS::ullUdpInDatagrams},
    {"noPorts", &KESTRUNE_PROTOCOL_STATISTICS::ullUdpNoPorts},
    {"inErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullUdpInErrors},
    {"outDatagrams", &KESTRUNE_PROTOCOL_STATISTICS::ullUdpOutDatagrams},
    {"listeners", &KESTRUNE_PROTOCOL_STATISTICS::ullUdpListeners},
};
// Used for both families, so the IPv6 figures appear under the same names as the IPv4 ones.
const Counter kIcmpCounters[] = {
    {"inMessages", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpInMessages},
    {"inErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpInErrors},
    {"outMessages", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpOutMessages},
    {"outErrors", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpOutErrors},
    {"inEchoRequests", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpInEchoRequests},
    {"inEchoReplies", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpInEchoReplies},
    {"outEchoRequests", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpOutEchoRequests},
    {"outEchoReplies", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpOutEchoReplies},
    {"inDestinationUnreachables", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpInDestinationUnreachables},
    {"outDestinationUnreachables", &KESTRUNE_PROTOCOL_STATISTICS::ullIcmpOutDestinationUnreachables},
};

// One protocol's counters as a JSON object: null values where the source
// gave none.
template <size_t N>
json::Object ProtocolJson(const KESTRUNE_PROTOCOL_STATISTICS& s, DWORD source, const Counter (&counters)[N]) {
    json::Object protocol;
    // The source is written even when there are no counters, so a reader can tell why the values
    // are null. A counter that really is 0 stays 0.
    protocol.Named("source", SourceName(source), source);
    for (const Counter& counter : counters)
        protocol.Add(counter.name, source == KESTRUNE_SOURCE_NONE ? "null" : Number(s.*counter.member));
    return protocol;
}

// The table's length N is deduced from the array, so a new counter needs no count changed
// anywhere.
template <size_t N>
void ProtocolText(const char* label, const KESTRUNE_PROTOCOL_STATISTICS& s, DWORD source,
                  const Counter (&counters)[N]) {
    std::printf("  %s (%s)\n", label, SourceName(source));
    // Without a source the text stops after the heading, while the JSON still lists every counter
    // as null.
    if (source == KESTRUNE_SOURCE_NONE) return;
    for (const Counter& counter : counters) std::printf("    %-28s %llu\n", counter.name, s.*counter.member);
}

}  // namespace

int ShowStatistics(bool json) {
    json::Object document = JsonDocument("statistics");
    HKESTRUNE_STATISTICS snapshot = nullptr;
    const DWORD result = KestruneGetStatistics(&snapshot);
    if (result != ERROR_SUCCESS) {
        Failed("KestruneGetStatistics", result);
        return 1;
    }
    // Zeroed, so a counter the library leaves unwritten reads as 0 and not as leftover memory.
    KESTRUNE_PROTOCOL_STATISTICS families[2] = {};
    const DWORD numbers[2] = {KESTRUNE_FAMILY_IPV4, KESTRUNE_FAMILY_IPV6};
    for (int i = 0; i < 2; ++i) {
        // The size is set in each element before the call that fills it.
        families[i].cbSize = sizeof families[i];
        KestruneGetProtocolStatistics(snapshot, numbers[i], &families[i]);
    }
    // The snapshot can go now, since both families have been copied into the local array.
    KestruneReleaseStatistics(snapshot);
    if (json) {
        for (const KESTRUNE_PROTOCOL_STATISTICS& s : families) {
            json::Object protocols;
            // Each protocol carries its own source, so within one family some may have figures
            // while others are null.
            protocols.Add("ip", ProtocolJson(s, s.dwIpSource, kIpCounters))
                .Add("tcp", ProtocolJson(s, s.dwTcpSource, kTcpCounters))
                .Add("udp", ProtocolJson(s, s.dwUdpSource, kUdpCounters))
                .Add("icmp", ProtocolJson(s, s.dwIcmpSource, kIcmpCounters));
            document.Add(s.dwFamily == KESTRUNE_FAMILY_IPV4 ? "ipv4" : "ipv6", protocols);
        }
        std::printf("%s\n", document.Json().c_str());
        return 0;
    }
    for (const KESTRUNE_PROTOCOL_STATISTICS& s : families) {
        std::printf("%s\n", s.dwFamily == KESTRUNE_FAMILY_IPV4 ? "IPv4" : "IPv6");
        ProtocolText("IP", s, s.dwIpSource, kIpCounters);
        ProtocolText("TCP", s, s.dwTcpSource, kTcpCounters);
        ProtocolText("UDP", s, s.dwUdpSource, kUdpCounters);
        // Only this label depends on the family; in the JSON the key is "icmp" for both.
        ProtocolText(s.dwFamily == KESTRUNE_FAMILY_IPV4 ? "ICMP" : "ICMPv6", s, s.dwIcmpSource, kIcmpCounters);
    }
    return 0;
}
