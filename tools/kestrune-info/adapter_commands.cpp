// kestrune-info adapters --stored / --records: the adapter records, laid out much as
// the system's own IP configuration listing lays them out.
#include <cstdio>
#include <string>
#include <vector>

#include <Kestrune.h>

namespace {

// "   Label . . . . . . . . : value", with the dots filling to one column.
// A continuation line (empty label) is indented to the same column.
void Line(const char* label, const std::string& value) {
    // The fill character depends on the length reached so far, a space at an odd length and a dot
    // at an even one, so the dots of all rows fall in the same columns whatever the label's
    // length. "Index" (5 characters) goes on with a space, then a dot, up to 28.
    std::string dotted = label;
    while (dotted.size() < 28) dotted += *label == '\0' || dotted.size() % 2 ? ' ' : '.';
    // A continuation line prints a space where the colon would stand, which keeps its value in the
    // same column.
    std::printf("   %s%s %s\n", dotted.c_str(), *label == '\0' ? " " : ":", value.c_str());
}

// Only the first value carries the label. The others go out with an empty one, which Line takes as
// a continuation. An empty list still gets its row.
void Lines(const char* label, const std::vector<std::string>& values) {
    if (values.empty()) Line(label, "(none)");
    for (size_t i = 0; i < values.size(); ++i) Line(i == 0 ? label : "", values[i]);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void ShowRecord(const _ADAPTER_INFO& record, bool stored) {
    // An empty adapter name marks a record without details, so none of its other fields are read.
    if (record.strAdapterName.empty()) {
        std::puts("Adapter of another type (not listed in detail)\n");
        return;
    }
    std::printf("%s\n\n",
                record.strConnectionName.empty() ? "(no connection name)" : Quoted(record.strConnectionName).c_str());
    Line("Description", record.strDescription);
    Line("Adapter name", record.strAdapterName);
    Line("Index", std::to_string(record.dwIndex));
    Line("Physical address", record.strMacAddress);
    Line("Media subtype", std::to_string(static_cast<unsigned long>(record.eMediaSubType)));
    Line("DHCP enabled", record.bDhcpEnabled ? "Yes" : "No");

    std::vector<std::string> addresses;
    for (const _IP_ADDRESS& address : record.vecIpAddress) {
        std::string text = address.strAddress + "  mask " + (address.strMask.empty() ? "(none)" : address.strMask);
        if (!stored) text += "  context " + std::to_string(address.dwContext);
        addresses.push_back(text);
    }
    Lines("IP addresses", addresses);

    std::vector<std::string> gateways;
    // In a stored record the gateway's strMask holds the metric, not a mask. A live record shows
    // the address alone.
    for (const _IP_ADDRESS& gateway : record.vecGateway)
        gateways.push_back(stored ? gateway.strAddress + "  metric " +
                                        (gateway.strMask.empty() ? "(none)" : gateway.strMask)
                                  : gateway.strAddress);
    Lines("Default gateways", gateways);

    std::vector<std::string> servers;
    for (const _IP_ADDRESS& server : record.vecDnsServer)
        servers.push_back(server.strAddress.empty() ? "(empty)" : server.strAddress);
    Lines("DNS servers", servers);
    Line("DNS automatic", record.bAutoDns ? "Yes" : "No");
    std::puts("");
}

}  // namespace

int ShowAdapterRecords(bool stored) {
    std::vector<_ADAPTER_INFO> records;
    // Both listings answer 0 on success. A list of no records is no failure: the heading then says
    // 0 and the exit code stays 0.
    const long result = stored ? CAdapterInfo::GetAdapterInfoEx(records) : CAdapterInfo::GetAdapterInfo(records);
    if (result != 0) {
        std::fputs("The adapter list cannot be obtained.\n", stderr);
        return 1;
    }
    std::printf("%s settings of %zu adapter(s)\n\n", stored ? "Stored" : "Live", records.size());
    for (const _ADAPTER_INFO& record : records) ShowRecord(record, stored);
    return 0;
}
