// CAdapterInfo::GetAdapterInfo: the adapters with the IP settings in effect
// now, as IP Helper reports them.
#include <string>
#include <utility>

#include "../net/ip_helper_block.h"
#include "../frame/system_calls.h"
#include "Kestrune.h"
#include "adapter_list.h"
#include "tcpip_values.h"

namespace {

// Appends every entry of an address chain that holds an address: entries
// with an empty address or "0.0.0.0" stand for none.
void AppendAddresses(const IP_ADDR_STRING* entry, bool withMask, bool withContext,
                     std::vector<_IP_ADDRESS>& addresses) {
    for (; entry != nullptr; entry = entry->Next) {
        std::string text = kestrune::FieldText(entry->IpAddress.String);
        if (text.empty() || text == kestrune::kNoAddress) continue;
        _IP_ADDRESS address;
        address.strAddress = std::move(text);
        if (withMask) address.strMask = kestrune::FieldText(entry->IpMask.String);
        if (withContext) address.dwContext = entry->Context;
        addresses.push_back(address);
    }
}

// DNS servers from the per-adapter data. Automatic DNS: a DHCP adapter
// whose list starts with an empty entry, that is, reports no server.
void FillDnsServers(const IP_ADAPTER_INFO& adapter, _ADAPTER_INFO& record) {
    const kestrune::UniqueGlobalBlock block =
        kestrune::FetchWithSizeQuery([&](void* buffer, ULONG* size) {
            return kestrune::sys::GetPerAdapterInfo(adapter.Index, static_cast<IP_PER_ADAPTER_INFO*>(buffer), size);
        }).block;
    if (!block) return;
    const auto* data = static_cast<const IP_PER_ADAPTER_INFO*>(block.get());
    AppendAddresses(&data->DnsServerList, false, false, record.vecDnsServer);
    record.bAutoDns = adapter.DhcpEnabled != 0 && data->DnsServerList.IpAddress.String[0] == '\0';
}

}  // namespace

long CAdapterInfo::GetAdapterInfo(std::vector<_ADAPTER_INFO>& vecAdapterInfo) {
    kestrune::AdapterList list;
    if (!list.Fetch()) return -1;
    for (const IP_ADAPTER_INFO* adapter = list.first(); adapter != nullptr; adapter = adapter->Next) {
        _ADAPTER_INFO record;
        // Only Ethernet adapters are filled; others give a fresh record.
        if (adapter->Type == MIB_IF_TYPE_ETHERNET) {
            kestrune::FillIdentity(*adapter, record);
            AppendAddresses(&adapter->IpAddressList, true, true, record.vecIpAddress);
            AppendAddresses(&adapter->GatewayList, false, true, record.vecGateway);
            record.bDhcpEnabled = adapter->DhcpEnabled != 0;
            FillDnsServers(*adapter, record);
        }
        vecAdapterInfo.push_back(record);
    }
    return 0;
}
