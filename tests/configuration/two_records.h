// Two records that differ in every value of both interface keys: what the
// killed process applies in turn, and what its killer expects to find.
#ifndef KESTRUNE_TEST_TWO_RECORDS_H
#define KESTRUNE_TEST_TWO_RECORDS_H

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "KestruneApi.h"

namespace kestrune::test {

// Fills a pair of configuration records with fixed sample values: TwoRecords clears both, marks
// all their fields as present and writes each list entry through PutAddress, so whatever it does
// not set reads as zero.
inline void PutAddress(KESTRUNE_CONFIG_ADDRESS& entry, const wchar_t* text, DWORD prefix = 0, DWORD metric = 0) {
    // A text of 63 characters or more is cut without a terminator being written, so the entry has
    // to be zeroed beforehand, as TwoRecords does.
    std::wcsncpy(entry.szAddress, text, 63);
    entry.dwPrefixLength = prefix;
    entry.dwMetric = metric;
}

inline void TwoRecords(KESTRUNE_CONFIGURATION (&records)[2]) {
    for (KESTRUNE_CONFIGURATION& record : records) {
        std::memset(&record, 0, sizeof record);
        record.cbSize = sizeof record;
        record.dwFields = KESTRUNE_CONFIG_ALL;
    }
    KESTRUNE_CONFIGURATION& a = records[0];
    a.cAddresses = 2;
    PutAddress(a.addresses[0], L"10.0.0.5", 24);
    PutAddress(a.addresses[1], L"10.0.0.6", 16);
    a.cGateways = 1;
    PutAddress(a.gateways[0], L"10.0.0.1", 0, 5);
    a.cDnsServers = 2;
    PutAddress(a.dnsServers[0], L"10.0.0.53");
    PutAddress(a.dnsServers[1], L"10.0.0.54");
    a.cIpv6DnsServers = 1;
    PutAddress(a.ipv6DnsServers[0], L"fd00::53");
    std::wcscpy(a.szDnsSuffix, L"a.example");
    KESTRUNE_CONFIGURATION& b = records[1];
    // The list lengths are the reverse of the first record's: 1, 2, 1, 2 here against 2, 1, 2, 1.
    // Going from either record to the other shortens two lists and lengthens two, so an entry left
    // over from the longer list would show.
    b.cAddresses = 1;
    PutAddress(b.addresses[0], L"172.16.0.9", 12);
    b.cGateways = 2;
    PutAddress(b.gateways[0], L"172.16.0.1", 0, 7);
    PutAddress(b.gateways[1], L"172.16.0.2", 0, 8);
    b.bDhcpEnabled = FALSE;
    b.cDnsServers = 1;
    PutAddress(b.dnsServers[0], L"172.16.0.53");
    b.cIpv6DnsServers = 2;
    PutAddress(b.ipv6DnsServers[0], L"fd00::99");
    PutAddress(b.ipv6DnsServers[1], L"fe80::1%7");
    std::wcscpy(b.szDnsSuffix, L"b.example");
}

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_TWO_RECORDS_H
