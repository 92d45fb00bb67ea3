// In-memory stand-ins for GetAdaptersAddresses and GetIfTable2 /
// FreeMibTable, installed through the seam for the length of a scope. The
// adapter list is laid out in the caller's buffer as the platform lays it
// out (entries, address chains, socket addresses and texts, every pointer
// into the buffer); the interface table is allocated here and counted.
#ifndef KESTRUNE_NETWORK_FAKE_PLATFORM_H
#define KESTRUNE_NETWORK_FAKE_PLATFORM_H

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct FakeSocketAddress {
    std::vector<BYTE> bytes;  // a sockaddr_in or sockaddr_in6 (or anything else)
    BYTE prefixLength = 0;    // unicast entries only
    // The Length a unicast entry reports (an older system's is shorter and
    // has no prefix length); 0: the whole structure. The bytes past it are
    // laid out all the same, holding prefixLength.
    ULONG entryLength = 0;
};

// sockaddr_in of "a.b.c.d"; sockaddr_in6 of 16 bytes with a zone index.
FakeSocketAddress Ipv4(BYTE a, BYTE b, BYTE c, BYTE d, BYTE prefixLength = 0);
FakeSocketAddress Ipv6(std::vector<BYTE> address, DWORD scopeId = 0, BYTE prefixLength = 0);

struct FakeAdapterAddresses {
    std::string name = "{00000000-0000-0000-0000-000000000000}";
    std::wstring friendlyName, description, dnsSuffix;
    DWORD ifIndex = 0, ipv6IfIndex = 0;
    ULONG64 luid = 0;
    DWORD type = IF_TYPE_ETHERNET_CSMACD;
    IF_OPER_STATUS operStatus = IfOperStatusUp;
    DWORD mtu = 1500;
    ULONG64 transmitSpeed = 0, receiveSpeed = 0;
    ULONG flags = 0;
    std::vector<BYTE> physicalAddress;
    std::vector<FakeSocketAddress> unicast, gateways, dnsServers;
    // The Length the entry reports; 0: the whole structure.
    ULONG length = 0;
};

class FakeNetworkPlatform {
public:
    FakeNetworkPlatform();
    ~FakeNetworkPlatform();
    FakeNetworkPlatform(const FakeNetworkPlatform&) = delete;
    FakeNetworkPlatform& operator=(const FakeNetworkPlatform&) = delete;

    std::vector<FakeAdapterAddresses> adapters;
    // The list "grows" this many more times: a call into a buffer large
    // enough still answers ERROR_BUFFER_OVERFLOW, with a size 512 bytes
    // larger each time. -1: always.
    int growths = 0;
    // When not 0, every list call answers this.
    ULONG listResult = 0;
    std::vector<ULONG> offeredSizes;  // the size of every list call's buffer
    std::vector<ULONG> listFlags;     // and its flags
    std::vector<ULONG> listFamilies;

    std::vector<MIB_IF_ROW2> rows;
    DWORD tableResult = NO_ERROR;
    int tablesGiven = 0;
    int tablesFreed = 0;

    // The size of the list as it is laid out now.
    ULONG ListSize() const;
    void LayOut(BYTE* buffer) const;
    int extraBytes = 0;  // what the growths added so far

private:
    ScopedSystemCalls calls_;
};

// A row of the 64-bit interface table with distinct counters.
MIB_IF_ROW2 InterfaceRow(DWORD index, ULONG64 luid, DWORD type, ULONG64 inOctets, ULONG64 outOctets);

}  // namespace kestrune::test

#endif  // KESTRUNE_NETWORK_FAKE_PLATFORM_H
