// The C interface's adapter snapshot: every adapter of GetAdaptersAddresses
// (IPv4 and IPv6, with gateways), copied into the library's own records so
// that the snapshot owns everything it hands out; the media connect state,
// which that list lacks, comes from the 64-bit interface table.
#include <winsock2.h>
#include <ws2ipdef.h>  // before iphlpapi.h: the 64-bit interface table
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/system_calls.h"
#include "../frame/text_units.h"
#include "KestruneApi.h"
#include "../net/address_text.h"
#include "adapter_snapshot.h"
#include "../net/list_fetch.h"
#include "../net/sorted_index.h"

struct KestruneAdapterSnapshot {
    std::vector<kestrune::AdapterRecord> adapters;
};

namespace kestrune {

namespace {

std::wstring WideText(const WCHAR* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// The GUID name is ASCII; a byte outside it is kept as its own code point.
std::wstring NameText(const char* text) {
    return text != nullptr ? WidenAscii(text) : std::wstring();
}

template <class Chain>
void AppendAddresses(const Chain* entry, std::vector<KESTRUNE_ADDRESS>& list) {
    for (; entry != nullptr; entry = entry->Next) {
        KESTRUNE_ADDRESS address;
        if (FillSocketAddress(entry->Address, 0, address)) list.push_back(address);
    }
}

void AppendUnicast(const IP_ADAPTER_UNICAST_ADDRESS* entry, std::vector<KESTRUNE_ADDRESS>& list) {
    for (; entry != nullptr; entry = entry->Next) {
        const BYTE prefixLength = Reaches(*entry, entry->OnLinkPrefixLength) ? entry->OnLinkPrefixLength : 0;
        KESTRUNE_ADDRESS address;
        if (FillSocketAddress(entry->Address, prefixLength, address)) list.push_back(address);
    }
}

// The platform reports an unknown link speed as all ones; the interface as 0.
ULONG64 LinkSpeed(ULONG64 speed) { return speed == ~0ull ? 0 : speed; }

AdapterRecord RecordOf(const IP_ADAPTER_ADDRESSES& adapter, const SortedIndex<ULONG64, DWORD>& mediaStates) {
    AdapterRecord record;
    record.adapterName = NameText(adapter.AdapterName);
    record.friendlyName = WideText(adapter.FriendlyName);
    record.description = WideText(adapter.Description);
    record.dnsSuffix = WideText(adapter.DnsSuffix);
    KESTRUNE_ADAPTER& fixed = record.fixed;
    fixed.dwIfIndex = adapter.IfIndex;
    fixed.dwIpv6IfIndex = adapter.Ipv6IfIndex;
    fixed.dwIfType = adapter.IfType;
    fixed.dwOperStatus = static_cast<DWORD>(adapter.OperStatus);
    fixed.dwMtu = adapter.Mtu;
    fixed.bDhcpEnabled = (adapter.Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
    fixed.cbPhysicalAddress = adapter.PhysicalAddressLength < sizeof fixed.abPhysicalAddress
                                  ? adapter.PhysicalAddressLength
                                  : static_cast<DWORD>(sizeof fixed.abPhysicalAddress);
    std::memcpy(fixed.abPhysicalAddress, adapter.PhysicalAddress, fixed.cbPhysicalAddress);
    AppendUnicast(adapter.FirstUnicastAddress, record.unicast);
    AppendAddresses(adapter.FirstDnsServerAddress, record.dnsServers);
    // Members of the systems that have the 64-bit interface table.
    if (Reaches(adapter, adapter.Luid)) {
        fixed.ullTransmitLinkSpeed = LinkSpeed(adapter.TransmitLinkSpeed);
        fixed.ullReceiveLinkSpeed = LinkSpeed(adapter.ReceiveLinkSpeed);
        AppendAddresses(adapter.FirstGatewayAddress, record.gateways);
        fixed.ullLuid = adapter.Luid.Value;
        if (const DWORD* state = mediaStates.Find(fixed.ullLuid)) fixed.dwMediaConnectState = *state;
    }
    return record;
}

}  // namespace

SortedIndex<ULONG64, DWORD> MediaStatesOf(const MIB_IF_TABLE2* table) {
    std::vector<std::pair<ULONG64, DWORD>> states;
    if (table != nullptr) {
        states.reserve(table->NumEntries);
        for (ULONG i = 0; i < table->NumEntries; ++i)
            states.emplace_back(table->Table[i].InterfaceLuid.Value,
                                static_cast<DWORD>(table->Table[i].MediaConnectState));
    }
    return SortedIndex<ULONG64, DWORD>(std::move(states));
}

SortedIndex<ULONG64, DWORD> MediaStates() {
    const auto getIfTable2 = sys::GetIfTable2Entry();
    MIB_IF_TABLE2* table = nullptr;
    const DWORD result =
        getIfTable2 != nullptr ? getIfTable2(reinterpret_cast<void**>(&table)) : ERROR_CALL_NOT_IMPLEMENTED;
    const UniqueMibTable owner(table);
    return MediaStatesOf(result == NO_ERROR ? table : nullptr);
}

DWORD FetchAdapterAddresses(ULONG flags, FetchedList& fetched) {
    fetched = FetchGrowingList(
        [flags](unsigned char* buffer, unsigned long* size) -> std::uint32_t {
            ULONG platformSize = *size;
            const ULONG result = sys::GetAdaptersAddresses(
                AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer), &platformSize);
            *size = platformSize;
            return result;
        },
        kListFirstSize,
        // The snapshot's list (the diagnosis reads the same) or the watch's,
        // which leaves out more.
        &HintOf(flags == kAdapterListFlags ? HintSite::kAdapterSnapshot : HintSite::kAdapterWatch));
    return fetched.result;
}

}  // namespace kestrune

using kestrune::AdapterRecord;

namespace {
constexpr kestrune::handles::Kind kKind = kestrune::handles::Kind::Adapters;
}  // namespace

extern "C" DWORD WINAPI KestruneGetAdapters(HKESTRUNE_ADAPTERS* phAdapters) {
    return KestruneGetAdaptersEx(0, phAdapters);
}

extern "C" DWORD WINAPI KestruneGetAdaptersEx(DWORD dwFlags, HKESTRUNE_ADAPTERS* phAdapters) {
    if (phAdapters == nullptr || (dwFlags & ~static_cast<DWORD>(KESTRUNE_ADAPTERS_NO_MEDIA_STATE)) != 0)
        return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        kestrune::FetchedList fetched;
        const DWORD result = kestrune::FetchAdapterAddresses(kestrune::kAdapterListFlags, fetched);
        // A machine without adapters gives an empty list.
        if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) return result;
        std::unique_ptr<KestruneAdapterSnapshot> snapshot(new KestruneAdapterSnapshot);
        if (result == ERROR_SUCCESS) {
            const auto mediaStates = (dwFlags & KESTRUNE_ADAPTERS_NO_MEDIA_STATE) != 0
                                         ? kestrune::MediaStatesOf(nullptr)
                                         : kestrune::MediaStates();
            for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(fetched.block.get()); adapter != nullptr;
                 adapter = adapter->Next)
                snapshot->adapters.push_back(kestrune::RecordOf(*adapter, mediaStates));
        }
        *phAdapters = kestrune::handles::Register<HKESTRUNE_ADAPTERS>(kKind, std::move(snapshot));
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneGetAdapterCount(HKESTRUNE_ADAPTERS hAdapters, DWORD* pdwCount) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    if (snapshot == nullptr) return result;
    if (pdwCount == nullptr) return ERROR_INVALID_PARAMETER;
    *pdwCount = static_cast<DWORD>(snapshot->adapters.size());
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI KestruneGetAdapter(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter, KESTRUNE_ADAPTER* pAdapter) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    if (snapshot == nullptr) return result;
    if (pAdapter == nullptr || pAdapter->cbSize < KESTRUNE_ADAPTER_V1_SIZE) return ERROR_INVALID_PARAMETER;
    if (iAdapter >= snapshot->adapters.size()) return ERROR_NOT_FOUND;
    const AdapterRecord& record = snapshot->adapters[iAdapter];
    KESTRUNE_ADAPTER adapter = record.fixed;
    adapter.cbSize = sizeof adapter;
    adapter.pszAdapterName = record.adapterName.c_str();
    adapter.pszFriendlyName = record.friendlyName.c_str();
    adapter.pszDescription = record.description.c_str();
    adapter.pszDnsSuffix = record.dnsSuffix.c_str();
    adapter.cUnicastAddresses = static_cast<DWORD>(record.unicast.size());
    adapter.cGateways = static_cast<DWORD>(record.gateways.size());
    adapter.cDnsServers = static_cast<DWORD>(record.dnsServers.size());
    return kestrune::capi::CopyToCaller(adapter, pAdapter, KESTRUNE_ADAPTER_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter, DWORD dwList,
                                                  DWORD iEntry, KESTRUNE_ADDRESS* pAddress) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    if (snapshot == nullptr) return result;
    if (pAddress == nullptr || pAddress->cbSize < KESTRUNE_ADDRESS_V1_SIZE) return ERROR_INVALID_PARAMETER;
    if (dwList != KESTRUNE_LIST_UNICAST && dwList != KESTRUNE_LIST_GATEWAY && dwList != KESTRUNE_LIST_DNS_SERVER)
        return ERROR_INVALID_PARAMETER;
    if (iAdapter >= snapshot->adapters.size()) return ERROR_NOT_FOUND;
    const AdapterRecord& record = snapshot->adapters[iAdapter];
    const std::vector<KESTRUNE_ADDRESS>& list = dwList == KESTRUNE_LIST_UNICAST   ? record.unicast
                                                : dwList == KESTRUNE_LIST_GATEWAY ? record.gateways
                                                                                  : record.dnsServers;
    if (iEntry >= list.size()) return ERROR_NOT_FOUND;
    return kestrune::capi::CopyToCaller(list[iEntry], pAddress, KESTRUNE_ADDRESS_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseAdapters(HKESTRUNE_ADAPTERS hAdapters) {
    kestrune::handles::Release(hAdapters, kKind);
}
