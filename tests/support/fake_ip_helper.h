// An in-memory adapter list served in place of IP Helper's GetAdaptersInfo
// and GetPerAdapterInfo. The data is laid out in the caller's block as the
// platform lays it out: the adapter entries, then the further entries of
// their address chains, every Next pointer pointing into the block.
//
//   FakeIpHelper ipHelper;
//   ipHelper.adapters.push_back(EthernetAdapter("{...}"));
//   CAdapterInfo::GetAdapterInfo(records);
#ifndef KESTRUNE_FAKE_IP_HELPER_H
#define KESTRUNE_FAKE_IP_HELPER_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct FakeAddress {
    std::string address;
    std::string mask;
    DWORD context = 0;
};

struct FakeAdapter {
    std::string name;  // GUID text with braces
    std::string description;
    std::vector<BYTE> hardwareAddress;  // its size is the reported length (at most 8)
    UINT type = MIB_IF_TYPE_ETHERNET;
    DWORD index = 0;
    bool dhcpEnabled = false;
    std::vector<FakeAddress> addresses;  // an empty list leaves the first entry blank
    std::vector<FakeAddress> gateways;
    std::vector<std::string> dnsServers;  // per-adapter data
    // Result of the per-adapter size query; anything but ERROR_BUFFER_OVERFLOW fails it.
    DWORD perAdapterSizeResult = ERROR_BUFFER_OVERFLOW;
};

// An Ethernet adapter with a name, description and hardware address.
FakeAdapter EthernetAdapter(const std::string& name, DWORD index = 1);
// The same, of another type, with a fresh name.
FakeAdapter AdapterOfType(UINT type, DWORD index);

class FakeIpHelper {
public:
    FakeIpHelper();
    ~FakeIpHelper();
    FakeIpHelper(const FakeIpHelper&) = delete;
    FakeIpHelper& operator=(const FakeIpHelper&) = delete;

    std::vector<FakeAdapter> adapters;
    // Results of the list's size query (ERROR_NO_DATA when there are no
    // adapters, like the platform) and of the call into the block.
    DWORD sizeQueryResult = ERROR_BUFFER_OVERFLOW;
    DWORD fillResult = NO_ERROR;
    // Calls received.
    int listCalls = 0;
    int perAdapterCalls = 0;

    // The block the platform would give for the current list.
    std::vector<BYTE> ListBlock() const;

private:
    ScopedSystemCalls calls_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_FAKE_IP_HELPER_H
