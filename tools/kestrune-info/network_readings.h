// kestrune-info's readings of the network through the C interface: the
// adapters with their address lists, and the traffic rows with the adapter
// each belongs to. Shared by the text and JSON commands and the metrics.
#ifndef KESTRUNE_INFO_NETWORK_READINGS_H
#define KESTRUNE_INFO_NETWORK_READINGS_H

#include <windows.h>

#include <string>
#include <vector>

#include <KestruneApi.h>

struct AdapterView {
    KESTRUNE_ADAPTER adapter{};
    std::vector<KESTRUNE_ADDRESS> lists[3];  // unicast, gateways, DNS servers
    // The texts, copied: they outlive the snapshot.
    std::wstring adapterName, friendlyName, description, dnsSuffix;
};

// Every adapter of one snapshot; the library's code when it cannot be taken.
DWORD ReadAdapters(std::vector<AdapterView>& views);

struct TrafficRow {
    KESTRUNE_INTERFACE_TRAFFIC counters{};
    int adapter = -1;  // the index of the adapter of the same LUID in the reading; -1 when it has none
};

struct TrafficReading {
    std::vector<AdapterView> adapters;
    std::vector<TrafficRow> rows;
    KESTRUNE_TRAFFIC_TOTALS totals{};
    DWORD tick = 0;
};

// The traffic snapshot's rows and totals, each row joined with its adapter
// (read just before); the library's code when either cannot be taken.
DWORD ReadTraffic(TrafficReading& reading);

void Failed(const char* what, DWORD code);

#endif  // KESTRUNE_INFO_NETWORK_READINGS_H
