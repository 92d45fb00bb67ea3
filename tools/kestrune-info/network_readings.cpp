/*
 * Reads adapters and traffic through the C interface into structures that own their data. Each
 * reader takes a snapshot handle, copies out what it needs entry by entry and then releases the
 * handle, so callers never see a handle. ReadTraffic starts with ReadAdapters, because its rows
 * are joined to those adapters by LUID. An entry that cannot be fetched is left out, while a
 * snapshot that cannot be taken ends the reading with the library's code.
 */
#include "network_readings.h"

#include <cstdio>

namespace {

// The result may be shorter than count, since failed entries are dropped; cbSize is set anew for
// each entry before the call.
std::vector<KESTRUNE_ADDRESS> ListOf(HKESTRUNE_ADAPTERS snapshot, DWORD index, DWORD list, DWORD count) {
    std::vector<KESTRUNE_ADDRESS> entries;
    for (DWORD i = 0; i < count; ++i) {
        KESTRUNE_ADDRESS address{};
        address.cbSize = sizeof address;
        if (KestruneGetAdapterAddress(snapshot, index, list, i, &address) == ERROR_SUCCESS) entries.push_back(address);
    }
    return entries;
}

std::wstring Copy(const WCHAR* text) { return text == nullptr ? std::wstring() : std::wstring(text); }

}  // namespace

void Failed(const char* what, DWORD code) { std::fprintf(stderr, "%s failed: error %lu\n", what, code); }

DWORD ReadAdapters(std::vector<AdapterView>& views) {
    HKESTRUNE_ADAPTERS snapshot = nullptr;
    const DWORD result = KestruneGetAdapters(&snapshot);
    if (result != ERROR_SUCCESS) return result;
    DWORD count = 0;
    KestruneGetAdapterCount(snapshot, &count);
    // Cleared only once the snapshot is there, so a failure leaves the caller's vector untouched.
    views.clear();
    for (DWORD i = 0; i < count; ++i) {
        AdapterView view;
        view.adapter.cbSize = sizeof view.adapter;
        // After a skipped adapter the positions in views no longer equal the snapshot's indexes.
        if (KestruneGetAdapter(snapshot, i, &view.adapter) != ERROR_SUCCESS) continue;
        view.lists[0] = ListOf(snapshot, i, KESTRUNE_LIST_UNICAST, view.adapter.cUnicastAddresses);
        view.lists[1] = ListOf(snapshot, i, KESTRUNE_LIST_GATEWAY, view.adapter.cGateways);
        view.lists[2] = ListOf(snapshot, i, KESTRUNE_LIST_DNS_SERVER, view.adapter.cDnsServers);
        view.adapterName = Copy(view.adapter.pszAdapterName);
        view.friendlyName = Copy(view.adapter.pszFriendlyName);
        view.description = Copy(view.adapter.pszDescription);
        view.dnsSuffix = Copy(view.adapter.pszDnsSuffix);
        // The snapshot's pointers go with it.
        view.adapter.pszAdapterName = view.adapter.pszFriendlyName = nullptr;
        view.adapter.pszDescription = view.adapter.pszDnsSuffix = nullptr;
        views.push_back(std::move(view));
    }
    KestruneReleaseAdapters(snapshot);
    return ERROR_SUCCESS;
}

DWORD ReadTraffic(TrafficReading& reading) {
    DWORD result = ReadAdapters(reading.adapters);
    if (result != ERROR_SUCCESS) return result;
    HKESTRUNE_TRAFFIC snapshot = nullptr;
    result = KestruneGetTraffic(&snapshot);
    if (result != ERROR_SUCCESS) return result;
    // Taken right beside the snapshot, so that differences of ticks match differences of counters.
    reading.tick = ::GetTickCount();
    DWORD count = 0;
    KestruneGetInterfaceTrafficCount(snapshot, &count);
    reading.rows.clear();
    for (DWORD i = 0; i < count; ++i) {
        TrafficRow row;
        row.counters.cbSize = sizeof row.counters;
        if (KestruneGetInterfaceTraffic(snapshot, i, &row.counters) != ERROR_SUCCESS) continue;
        for (std::size_t a = 0; a < reading.adapters.size(); ++a) {
            if (reading.adapters[a].adapter.ullLuid == row.counters.ullLuid) row.adapter = static_cast<int>(a);
        }
        reading.rows.push_back(row);
    }
    reading.totals.cbSize = sizeof reading.totals;
    // The code of the totals becomes the result, but the snapshot is released first either way.
    result = KestruneGetTrafficTotals(snapshot, &reading.totals);
    KestruneReleaseTraffic(snapshot);
    return result;
}
