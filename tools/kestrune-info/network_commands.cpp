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

namespace {

std::string Utf8(const WCHAR* text) {
    if (text == nullptr || *text == L'\0') return "";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

// A JSON string of a UTF-16 text; everything outside printable ASCII escaped.
std::string Json(const WCHAR* text) {
    std::string json = "\"";
    for (; text != nullptr && *text != L'\0'; ++text) {
        const unsigned c = *text;
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            json += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        }
    }
    return json + "\"";
}

std::string Number(ULONG64 value) { return std::to_string(value); }

const char* OperStatusText(DWORD status) {
    static const char* const kTexts[] = {"?", "up", "down", "testing", "unknown", "dormant", "not present",
                                         "lower layer down"};
    return status < sizeof kTexts / sizeof kTexts[0] ? kTexts[status] : "?";
}

const char* MediaText(DWORD state) {
    return state == KESTRUNE_MEDIA_CONNECTED ? "connected" : state == KESTRUNE_MEDIA_DISCONNECTED ? "disconnected" : "unknown";
}

std::string Speed(ULONG64 bitsPerSecond) {
    if (bitsPerSecond == 0) return "unknown";
    char text[32];
    if (bitsPerSecond % 1000000000ull == 0)
        std::snprintf(text, sizeof text, "%llu Gbit/s", bitsPerSecond / 1000000000ull);
    else
        std::snprintf(text, sizeof text, "%.1f Mbit/s", bitsPerSecond / 1e6);
    return text;
}

std::string HardwareAddress(const KESTRUNE_ADAPTER& adapter) {
    std::string text;
    for (DWORD i = 0; i < adapter.cbPhysicalAddress; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : "-%02X", adapter.abPhysicalAddress[i]);
        text += part;
    }
    return text;
}

void Line(const char* label, const std::string& value) {
    std::string dotted = label;
    while (dotted.size() < 28) dotted += *label == '\0' || dotted.size() % 2 ? ' ' : '.';
    std::printf("   %s%s %s\n", dotted.c_str(), *label == '\0' ? " " : ":", value.c_str());
}

struct AdapterView {
    KESTRUNE_ADAPTER adapter{};
    std::vector<KESTRUNE_ADDRESS> lists[3];  // unicast, gateways, DNS servers
};

std::vector<KESTRUNE_ADDRESS> ListOf(HKESTRUNE_ADAPTERS snapshot, DWORD index, DWORD list, DWORD count) {
    std::vector<KESTRUNE_ADDRESS> entries;
    for (DWORD i = 0; i < count; ++i) {
        KESTRUNE_ADDRESS address{};
        address.cbSize = sizeof address;
        if (KestruneGetAdapterAddress(snapshot, index, list, i, &address) == ERROR_SUCCESS) entries.push_back(address);
    }
    return entries;
}

void ShowAdapterText(const AdapterView& view) {
    const KESTRUNE_ADAPTER& a = view.adapter;
    std::printf("\"%s\"\n\n", Utf8(a.pszFriendlyName).c_str());
    Line("Description", Utf8(a.pszDescription));
    Line("Adapter name", Utf8(a.pszAdapterName));
    Line("Index (IPv4 / IPv6)", std::to_string(a.dwIfIndex) + " / " + std::to_string(a.dwIpv6IfIndex));
    char luid[24];
    std::snprintf(luid, sizeof luid, "0x%016llx", a.ullLuid);
    Line("LUID", luid);
    Line("Type", std::to_string(a.dwIfType));
    Line("Physical address", HardwareAddress(a).empty() ? "(none)" : HardwareAddress(a));
    Line("State", OperStatusText(a.dwOperStatus) + std::string(", media ") + MediaText(a.dwMediaConnectState));
    Line("Link speed (out / in)", Speed(a.ullTransmitLinkSpeed) + " / " + Speed(a.ullReceiveLinkSpeed));
    Line("MTU", std::to_string(a.dwMtu));
    Line("DHCP enabled", a.bDhcpEnabled ? "Yes" : "No");
    Line("DNS suffix", Utf8(a.pszDnsSuffix).empty() ? "(none)" : Utf8(a.pszDnsSuffix));
    const char* labels[] = {"Addresses", "Gateways", "DNS servers"};
    for (int list = 0; list < 3; ++list) {
        if (view.lists[list].empty()) Line(labels[list], "(none)");
        for (size_t i = 0; i < view.lists[list].size(); ++i) {
            const KESTRUNE_ADDRESS& address = view.lists[list][i];
            std::string text = Utf8(address.szAddress);
            if (list == 0) text += "/" + std::to_string(address.bPrefixLength);
            Line(i == 0 ? labels[list] : "", text);
        }
    }
    std::puts("");
}

std::string AddressJson(const KESTRUNE_ADDRESS& address, bool unicast) {
    std::string json = "{\"address\": " + Json(address.szAddress) +
                       ", \"family\": " + (address.wFamily == KESTRUNE_FAMILY_IPV6 ? "\"ipv6\"" : "\"ipv4\"");
    if (unicast) json += ", \"prefixLength\": " + std::to_string(address.bPrefixLength);
    if (address.wFamily == KESTRUNE_FAMILY_IPV6)
        json += ", \"scopeId\": " + Number(address.dwScopeId) + ", \"scopeLevel\": " + Number(address.dwScopeLevel);
    return json + "}";
}

std::string AdapterJson(const AdapterView& view) {
    const KESTRUNE_ADAPTER& a = view.adapter;
    std::string json = "    {\"adapterName\": " + Json(a.pszAdapterName) + ", \"friendlyName\": " + Json(a.pszFriendlyName) +
                       ", \"description\": " + Json(a.pszDescription) + ", \"dnsSuffix\": " + Json(a.pszDnsSuffix) +
                       ",\n     \"ifIndex\": " + Number(a.dwIfIndex) + ", \"ipv6IfIndex\": " + Number(a.dwIpv6IfIndex) +
                       ", \"luid\": " + Number(a.ullLuid) + ", \"ifType\": " + Number(a.dwIfType) +
                       ", \"operStatus\": \"" + OperStatusText(a.dwOperStatus) + "\", \"mediaConnectState\": \"" +
                       MediaText(a.dwMediaConnectState) + "\", \"mtu\": " + Number(a.dwMtu) +
                       ", \"transmitLinkSpeed\": " + Number(a.ullTransmitLinkSpeed) +
                       ", \"receiveLinkSpeed\": " + Number(a.ullReceiveLinkSpeed) +
                       ", \"dhcpEnabled\": " + (a.bDhcpEnabled ? "true" : "false") + ", \"physicalAddress\": \"" +
                       HardwareAddress(a) + "\"";
    const char* names[] = {"unicastAddresses", "gateways", "dnsServers"};
    for (int list = 0; list < 3; ++list) {
        json += ",\n     \"" + std::string(names[list]) + "\": [";
        for (size_t i = 0; i < view.lists[list].size(); ++i)
            json += (i == 0 ? "" : ", ") + AddressJson(view.lists[list][i], list == 0);
        json += "]";
    }
    return json + "}";
}

// The traffic snapshot's rows and totals.
struct TrafficReading {
    std::vector<KESTRUNE_INTERFACE_TRAFFIC> rows;
    KESTRUNE_TRAFFIC_TOTALS totals{};
    DWORD tick = 0;
};

DWORD ReadTraffic(TrafficReading& reading) {
    HKESTRUNE_TRAFFIC snapshot = nullptr;
    DWORD result = KestruneGetTraffic(&snapshot);
    if (result != ERROR_SUCCESS) return result;
    reading.tick = ::GetTickCount();
    DWORD count = 0;
    KestruneGetTrafficCount(snapshot, &count);
    reading.rows.clear();
    for (DWORD i = 0; i < count; ++i) {
        KESTRUNE_INTERFACE_TRAFFIC row{};
        row.cbSize = sizeof row;
        if (KestruneGetInterfaceTraffic(snapshot, i, &row) == ERROR_SUCCESS) reading.rows.push_back(row);
    }
    reading.totals.cbSize = sizeof reading.totals;
    result = KestruneGetTrafficTotals(snapshot, &reading.totals);
    KestruneReleaseTraffic(snapshot);
    return result;
}

std::string RowJson(const KESTRUNE_INTERFACE_TRAFFIC& r) {
    return "    {\"ifIndex\": " + Number(r.dwIfIndex) + ", \"luid\": " + Number(r.ullLuid) + ", \"ifType\": " +
           Number(r.dwIfType) + ", \"operStatus\": \"" + OperStatusText(r.dwOperStatus) +
           "\", \"mediaConnectState\": \"" + MediaText(r.dwMediaConnectState) + "\",\n     \"inOctets\": " +
           Number(r.ullInOctets) + ", \"outOctets\": " + Number(r.ullOutOctets) + ", \"inUnicastPackets\": " +
           Number(r.ullInUnicastPackets) + ", \"outUnicastPackets\": " + Number(r.ullOutUnicastPackets) +
           ", \"inNonUnicastPackets\": " + Number(r.ullInNonUnicastPackets) + ", \"outNonUnicastPackets\": " +
           Number(r.ullOutNonUnicastPackets) + ", \"inErrors\": " + Number(r.ullInErrors) + ", \"outErrors\": " +
           Number(r.ullOutErrors) + ", \"inDiscards\": " + Number(r.ullInDiscards) + ", \"outDiscards\": " +
           Number(r.ullOutDiscards) + "}";
}

double PerSecond(ULONG64 octets, DWORD milliseconds) {
    return milliseconds == 0 ? 0.0 : static_cast<double>(octets) * 1000.0 / milliseconds;
}

void Failed(const char* what, DWORD code) { std::fprintf(stderr, "%s failed: error %lu\n", what, code); }

}  // namespace

int ShowNetworkAdapters(bool json) {
    HKESTRUNE_ADAPTERS snapshot = nullptr;
    const DWORD result = KestruneGetAdapters(&snapshot);
    if (result != ERROR_SUCCESS) {
        Failed("KestruneGetAdapters", result);
        return 1;
    }
    DWORD count = 0;
    KestruneGetAdapterCount(snapshot, &count);
    std::vector<AdapterView> views;
    for (DWORD i = 0; i < count; ++i) {
        AdapterView view;
        view.adapter.cbSize = sizeof view.adapter;
        if (KestruneGetAdapter(snapshot, i, &view.adapter) != ERROR_SUCCESS) continue;
        view.lists[0] = ListOf(snapshot, i, KESTRUNE_LIST_UNICAST, view.adapter.cUnicastAddresses);
        view.lists[1] = ListOf(snapshot, i, KESTRUNE_LIST_GATEWAY, view.adapter.cGateways);
        view.lists[2] = ListOf(snapshot, i, KESTRUNE_LIST_DNS_SERVER, view.adapter.cDnsServers);
        views.push_back(view);
    }
    if (json) {
        std::printf("{\"adapters\": [\n");
        for (size_t i = 0; i < views.size(); ++i)
            std::printf("%s%s\n", AdapterJson(views[i]).c_str(), i + 1 < views.size() ? "," : "");
        std::printf("]}\n");
    } else {
        std::printf("%lu adapter(s), IPv4 and IPv6\n\n", count);
        for (const AdapterView& view : views) ShowAdapterText(view);
    }
    KestruneReleaseAdapters(snapshot);
    return 0;
}

int ShowNetworkTraffic(int watchSeconds, bool json) {
    TrafficReading last;
    const DWORD result = ReadTraffic(last);
    if (result != ERROR_SUCCESS) {
        Failed("KestruneGetTraffic", result);
        return 1;
    }
    if (json) {
        std::printf("{\"totals\": {\"receivedOctets\": %llu, \"sentOctets\": %llu},\n \"interfaces\": [\n",
                    last.totals.ullReceivedOctets, last.totals.ullSentOctets);
        for (size_t i = 0; i < last.rows.size(); ++i)
            std::printf("%s%s\n", RowJson(last.rows[i]).c_str(), i + 1 < last.rows.size() ? "," : "");
        std::printf("]}\n");
        return 0;
    }
    std::printf("64-bit octet counters of %zu interface(s)\n\n", last.rows.size());
    std::printf("%6s %5s %-17s %20s %20s %12s %12s\n", "index", "type", "state", "received", "sent", "errors in/out",
                "discards");
    for (const KESTRUNE_INTERFACE_TRAFFIC& r : last.rows) {
        char errors[32], discards[32];
        std::snprintf(errors, sizeof errors, "%llu/%llu", r.ullInErrors, r.ullOutErrors);
        std::snprintf(discards, sizeof discards, "%llu/%llu", r.ullInDiscards, r.ullOutDiscards);
        std::printf("%6lu %5lu %-17s %20llu %20llu %12s %12s\n", r.dwIfIndex, r.dwIfType, OperStatusText(r.dwOperStatus),
                    r.ullInOctets, r.ullOutOctets, errors, discards);
    }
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
        TrafficReading now;
        const DWORD code = ReadTraffic(now);
        if (code != ERROR_SUCCESS) {
            std::printf("%8d error %lu\n", second, code);
            continue;
        }
        const DWORD elapsed = now.tick - last.tick;
        std::printf("%8d %14.0f %14.0f %20llu %20llu\n", second,
                    PerSecond(now.totals.ullReceivedOctets - last.totals.ullReceivedOctets, elapsed),
                    PerSecond(now.totals.ullSentOctets - last.totals.ullSentOctets, elapsed), now.totals.ullReceivedOctets,
                    now.totals.ullSentOctets);
        std::fflush(stdout);
        last = now;
    }
    return 0;
}

int ShowAdapterRecords(bool stored);

// adapters: the C interface's snapshot; adapters --stored: the stored records.
int ShowAdapters(bool stored) { return stored ? ShowAdapterRecords(true) : ShowNetworkAdapters(false); }

int ShowTraffic(int watchSeconds) { return ShowNetworkTraffic(watchSeconds, false); }
