// kestrune-info adapters [--json] and traffic [--watch SECONDS] [--json]:
// the adapters with IPv4 and IPv6, state and link speed, and the 64-bit
// traffic counters, through the C interface.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Kestrune.h>
#include <KestruneApi.h>

#include "json_document.h"
#include "network_readings.h"
#include "state_names.h"
#include "wide_console.h"

namespace {

std::string Utf8Or(const std::wstring& text, const char* absent) { return text.empty() ? absent : Utf8(text); }

// Gives the name when there is one, else the number in parentheses, so a state without a name
// still shows as, say, "(9)".
std::string NameOr(const char* name, unsigned long number) {
    return name != nullptr ? name : "(" + std::to_string(number) + ")";
}

// Takes bits per second and gives decimal units. Zero counts as not known. Only whole multiples of
// 10^9 are printed as Gbit/s: 1000000000 gives "1 Gbit/s", while 2500000000 leaves a remainder of
// 500000000 and gives "2500.0 Mbit/s".
std::string Speed(ULONG64 bitsPerSecond) {
    if (bitsPerSecond == 0) return "unknown";
    char text[32];
    if (bitsPerSecond % 1000000000ull == 0)
        std::snprintf(text, sizeof text, "%llu Gbit/s", bitsPerSecond / 1000000000ull);
    else
        std::snprintf(text, sizeof text, "%.1f Mbit/s", bitsPerSecond / 1e6);
    return text;
}

// Joins the bytes as two-digit hex with hyphens, as in "00-1A-2B". A length of zero gives an empty
// string, which the text form turns into "(none)" and the JSON form into null.
std::string HardwareAddress(const KESTRUNE_ADAPTER& adapter) {
    std::string text;
    for (DWORD i = 0; i < adapter.cbPhysicalAddress; ++i) {
        // Room for a hyphen, two hex digits and the terminating null.
        char part[4];
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", adapter.abPhysicalAddress[i]);
        text += part;
    }
    return text;
}

// Prints one row with its label padded to 28 characters. An empty label marks a further value of
// the row above: it is padded with spaces alone and gets a space where the colon would be, so the
// values stay in one column.
void Line(const char* label, const std::string& value) {
    // A space is added at odd lengths and a dot at even ones, so the dots of all rows fall in the
    // same columns whatever the label's length. "MTU" has length 3 and goes on as "MTU . . .",
    // "Type" has length 4 and goes on as "Type. . .". The last character added is the 28th, a
    // space. A label of 28 characters or more is left as it is.
    std::string dotted = label;
    while (dotted.size() < 28) dotted += *label == '\0' || dotted.size() % 2 ? ' ' : '.';
    std::printf("   %s%s %s\n", dotted.c_str(), *label == '\0' ? " " : ":", value.c_str());
}

// The text form of one adapter; AdapterJson is its JSON counterpart, so a field added to one
// usually belongs in the other as well.
void ShowAdapterText(const AdapterView& view) {
    const KESTRUNE_ADAPTER& a = view.adapter;
    std::printf("\"%s\"\n\n", Utf8(view.friendlyName).c_str());
    Line("Description", Utf8(view.description));
    Line("Adapter name", Utf8(view.adapterName));
    Line("Index (IPv4 / IPv6)", std::to_string(a.dwIfIndex) + " / " + std::to_string(a.dwIpv6IfIndex));
    // "0x", 16 hex digits and the terminating null take 19 of the 24 characters.
    char luid[24];
    std::snprintf(luid, sizeof luid, "0x%016llx", a.ullLuid);
    Line("LUID", luid);
    Line("Type", std::to_string(a.dwIfType));
    Line("Physical address", HardwareAddress(a).empty() ? "(none)" : HardwareAddress(a));
    Line("State", NameOr(names::OperStatus(a.dwOperStatus), a.dwOperStatus) + ", media " +
                      NameOr(names::MediaConnectState(a.dwMediaConnectState), a.dwMediaConnectState));
    Line("Link speed (out / in)", Speed(a.ullTransmitLinkSpeed) + " / " + Speed(a.ullReceiveLinkSpeed));
    Line("MTU", std::to_string(a.dwMtu));
    Line("DHCP enabled", a.bDhcpEnabled ? "Yes" : "No");
    Line("DNS suffix", Utf8Or(view.dnsSuffix, "(none)"));
    // The order must match AdapterView::lists: unicast addresses, gateways, DNS servers. The loop
    // uses one index for both arrays.
    const char* labels[] = {"Addresses", "Gateways", "DNS servers"};
    for (int list = 0; list < 3; ++list) {
        if (view.lists[list].empty()) Line(labels[list], "(none)");
        for (size_t i = 0; i < view.lists[list].size(); ++i) {
            const KESTRUNE_ADDRESS& address = view.lists[list][i];
            std::string text = Utf8(address.szAddress);
            // Only the adapter's own unicast addresses, list 0, carry a prefix length here;
            // gateways and DNS servers are shown bare.
            if (list == 0) text += "/" + std::to_string(address.bPrefixLength);
            // The label stands on the first entry alone; the following ones pass an empty label
            // and line up under it.
            Line(i == 0 ? labels[list] : "", text);
        }
    }
    std::puts("");
}

// An enumerated state: its name under `key` and its number under `key`Code.
void AddState(json::Object& object, const char* key, const char* name, unsigned long number) {
    object.Named(key, name, number);
}

}  // namespace

// An address entry (unicast, gateway or DNS server) as JSON; also the
// address of a change that the watch reports.
std::string AddressJson(const KESTRUNE_ADDRESS& address, bool unicast) {
    // The scope fields are given for IPv6 only. For any other family they are null rather than 0,
    // so a reader can tell "does not apply" from a real zero.
    const bool ipv6 = address.wFamily == KESTRUNE_FAMILY_IPV6;
    json::Object object;
    object.Add("address", json::Text(address.szAddress));
    AddState(object, "family", names::Family(address.wFamily), address.wFamily);
    // Add takes finished JSON, so the bare word null goes in without quotes. The caller says
    // whether the entry is a unicast address, since the entry itself is not asked; gateways and
    // DNS servers get a null prefix length.
    object.Add("prefixLength", unicast ? json::Number(address.bPrefixLength) : "null")
        .Add("scopeId", ipv6 ? json::Number(address.dwScopeId) : "null");
    object.Add("scopeLevel", ipv6 ? json::Name(names::ScopeLevel(address.dwScopeLevel)) : "null")
        .Add("scopeLevelCode", ipv6 ? json::Number(address.dwScopeLevel) : "null");
    return object.Json();
}

namespace {

// The members that name an adapter, shared by the adapter objects and the
// traffic rows; null where a traffic row has no adapter.
void AddAdapterNames(json::Object& object, const AdapterView* view) {
    object.Add("adapterName", view ? json::Text(view->adapterName) : "null")
        .Add("friendlyName", view ? json::Text(view->friendlyName) : "null")
        .Add("description", view ? json::Text(view->description) : "null");
}

std::string AdapterJson(const AdapterView& view) {
    const KESTRUNE_ADAPTER& a = view.adapter;
    json::Object object;
    AddAdapterNames(object, &view);
    object.Add("dnsSuffix", json::TextOrNull(view.dnsSuffix.c_str()))
        .Add("ifIndex", json::NumberOrNull(a.dwIfIndex))
        .Add("ipv6IfIndex", json::NumberOrNull(a.dwIpv6IfIndex))
        .Add("luid", json::Identifier(a.ullLuid))
        .Add("ifType", json::Number(a.dwIfType));
    AddState(object, "operStatus", names::OperStatus(a.dwOperStatus), a.dwOperStatus);
    AddState(object, "mediaConnectState", names::MediaConnectState(a.dwMediaConnectState), a.dwMediaConnectState);
    // Add does not quote its value, so the quotes are put on by hand below. Hex digits and hyphens
    // need no escaping.
    const std::string hardware = HardwareAddress(a);
    object.Add("mtu", json::Number(a.dwMtu))
        .Add("transmitLinkSpeed", json::NumberOrNull(a.ullTransmitLinkSpeed))
        .Add("receiveLinkSpeed", json::NumberOrNull(a.ullReceiveLinkSpeed))
        .Add("dhcpEnabled", json::Boolean(a.bDhcpEnabled != FALSE))
        .Add("physicalAddress", hardware.empty() ? "null" : "\"" + hardware + "\"");
    // In the order of AdapterView::lists, like the labels of the text form. An empty list still
    // adds its key, with an array of no entries.
    const char* keys[] = {"unicastAddresses", "gateways", "dnsServers"};
    for (int list = 0; list < 3; ++list) {
        std::vector<std::string> entries;
        for (const KESTRUNE_ADDRESS& address : view.lists[list]) entries.push_back(AddressJson(address, list == 0));
        object.Add(keys[list], json::Array(entries));
    }
    return object.Json();
}

// The row must come from the given reading: its adapter field is an index into that reading's own
// adapter vector and means nothing in another one.
std::string TrafficRowJson(const TrafficReading& reading, const TrafficRow& row) {
    const KESTRUNE_INTERFACE_TRAFFIC& r = row.counters;
    json::Object object;
    object.Add("ifIndex", json::NumberOrNull(r.dwIfIndex)).Add("luid", json::Identifier(r.ullLuid));
    // The test for a negative index has to come before the cast, which would turn -1 into a huge
    // index. A null view makes the three names null, so each row keeps the same members.
    AddAdapterNames(object, row.adapter < 0 ? nullptr : &reading.adapters[static_cast<std::size_t>(row.adapter)]);
    object.Add("ifType", json::Number(r.dwIfType));
    AddState(object, "operStatus", names::OperStatus(r.dwOperStatus), r.dwOperStatus);
    AddState(object, "mediaConnectState", names::MediaConnectState(r.dwMediaConnectState), r.dwMediaConnectState);
    object.Add("inOctets", json::Number(r.ullInOctets))
        .Add("outOctets", json::Number(r.ullOutOctets))
        .Add("inUnicastPackets", json::Number(r.ullInUnicastPackets))
        .Add("outUnicastPackets", json::Number(r.ullOutUnicastPackets))
        .Add("inNonUnicastPackets", json::Number(r.ullInNonUnicastPackets))
        .Add("outNonUnicastPackets", json::Number(r.ullOutNonUnicastPackets))
        .Add("inErrors", json::Number(r.ullInErrors))
        .Add("outErrors", json::Number(r.ullOutErrors))
        .Add("inDiscards", json::Number(r.ullInDiscards))
        .Add("outDiscards", json::Number(r.ullOutDiscards));
    return object.Json();
}

// Octets per second over a measured interval: 3000 octets in 1500 ms give 2000. The conversion to
// double comes before the multiplication, so large counts cannot overflow 64 bits. An interval of
// zero gives 0 instead of a division by zero.
double PerSecond(ULONG64 octets, DWORD milliseconds) {
    return milliseconds == 0 ? 0.0 : static_cast<double>(octets) * 1000.0 / milliseconds;
}

}  // namespace

// Returns the exit code: 0 when the adapters were printed, 1 when they could not be read. The
// error goes to stderr, so stdout holds either a whole JSON document or nothing.
int ShowNetworkAdapters(bool json) {
    std::vector<AdapterView> views;
    json::Object document = JsonDocument("adapters");
    const DWORD result = ReadAdapters(views);
    if (result != ERROR_SUCCESS) {
        Failed("KestruneGetAdapters", result);
        return 1;
    }
    if (json) {
        std::vector<std::string> adapters;
        for (const AdapterView& view : views) adapters.push_back(AdapterJson(view));
        std::printf("%s\n", document.Add("adapters", json::Array(adapters)).Json().c_str());
        return 0;
    }
    UseUtf8Console();
    std::printf("%zu adapter(s), IPv4 and IPv6\n\n", views.size());
    for (const AdapterView& view : views) ShowAdapterText(view);
    return 0;
}

// Prints one reading and then, in text form, one line of rates per second watched. The JSON form
// returns after its single document, so watchSeconds has no effect there. Only a failure of the
// first reading gives exit code 1; later ones are reported in their line and the watch goes on.
int ShowNetworkTraffic(int watchSeconds, bool json) {
    // The reading printed first is also the baseline of the first rate.
    TrafficReading last;
    json::Object document = JsonDocument("traffic");
    const DWORD result = ReadTraffic(last);
    if (result != ERROR_SUCCESS) {
        Failed("KestruneGetTraffic", result);
        return 1;
    }
    if (json) {
        std::vector<std::string> rows;
        for (const TrafficRow& row : last.rows) rows.push_back(TrafficRowJson(last, row));
        json::Object totals;
        totals.Add("receivedOctets", json::Number(last.totals.ullReceivedOctets))
            .Add("sentOctets", json::Number(last.totals.ullSentOctets));
        document.Add("totals", totals.Json()).Add("interfaces", json::Array(rows));
        std::printf("%s\n", document.Json().c_str());
        return 0;
    }
    UseUtf8Console();
    std::printf("64-bit octet counters of %zu interface(s)\n\n", last.rows.size());
    std::printf("%6s %5s %-15s %20s %20s %12s %12s  %s\n", "index", "type", "state", "received", "sent",
                "errors in/out", "discards", "adapter");
    for (const TrafficRow& row : last.rows) {
        const KESTRUNE_INTERFACE_TRAFFIC& r = row.counters;
        // Two 64-bit numbers of up to 20 digits, the slash and the terminating null take 42
        // characters at most.
        char errors[48], discards[48];
        std::snprintf(errors, sizeof errors, "%llu/%llu", r.ullInErrors, r.ullOutErrors);
        std::snprintf(discards, sizeof discards, "%llu/%llu", r.ullInDiscards, r.ullOutDiscards);
        const std::string adapter =
            row.adapter < 0 ? "" : Utf8(last.adapters[static_cast<std::size_t>(row.adapter)].friendlyName);
        std::printf("%6lu %5lu %-15s %20llu %20llu %12s %12s  %s\n", r.dwIfIndex, r.dwIfType,
                    NameOr(names::OperStatus(r.dwOperStatus), r.dwOperStatus).c_str(), r.ullInOctets, r.ullOutOctets,
                    errors, discards, adapter.c_str());
    }
    // An unsigned long has 32 bits on Windows, so these two figures cannot follow the 64-bit
    // totals above 4294967295.
    unsigned long in32 = 0, out32 = 0;
    CNetworkFlux::GetNetworkFlux(in32, out32);
    std::printf("\nTotals of the Ethernet and PPP interfaces that the adapter list knows\n\n");
    std::printf("   Received (Ethernet) . . . . : %llu\n", last.totals.ullReceivedOctets);
    std::printf("   Sent (Ethernet and PPP) . . : %llu\n", last.totals.ullSentOctets);
    std::printf("   GetNetworkFlux (32 bits)  . : received %lu, sent %lu\n", in32, out32);
    if (watchSeconds == 0) return 0;

    // Rates are plain differences of 64-bit readings: nothing wraps.
    std::printf("\nWatching for %d second(s):\n\n", watchSeconds);
    std::printf("%8s %14s %14s %20s %20s\n", "second", "received B/s", "sent B/s", "received", "sent");
    for (int second = 1; second <= watchSeconds; ++second) {
        ::Sleep(1000);
        // A fresh reading each time. When it fails, last stays as it was, so the next good line
        // covers the whole gap: after one failed second it divides the difference by about 2000
        // ms, and the rate is still an average per second.
        TrafficReading now;
        const DWORD code = ReadTraffic(now);
        if (code != ERROR_SUCCESS) {
            std::printf("%8d error %lu\n", second, code);
            continue;
        }
        // The real interval is used because the sleep and the reading together take longer than
        // 1000 ms. Unsigned subtraction also holds when the tick count wraps: from 0xFFFFFF00 to
        // 0x000002E8 it gives 1000.
        const DWORD elapsed = now.tick - last.tick;
        std::printf("%8d %14.0f %14.0f %20llu %20llu\n", second,
                    PerSecond(now.totals.ullReceivedOctets - last.totals.ullReceivedOctets, elapsed),
                    PerSecond(now.totals.ullSentOctets - last.totals.ullSentOctets, elapsed),
                    now.totals.ullReceivedOctets, now.totals.ullSentOctets);
        // Shows each line at once even when stdout is a pipe or a file, which the C library would
        // buffer.
        std::fflush(stdout);
        // Moves the baseline on, counters and tick together; the next rate would be wrong if only
        // one of them changed.
        last = now;
    }
    return 0;
}

int ShowAdapterRecords(bool stored);

// adapters: the C interface's snapshot; adapters --stored: the stored records.
int ShowAdapters(bool stored) { return stored ? ShowAdapterRecords(true) : ShowNetworkAdapters(false); }

int ShowTraffic(int watchSeconds) { return ShowNetworkTraffic(watchSeconds, false); }
