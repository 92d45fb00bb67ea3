/*
 * Builds the adapter structures of IP Helper from the FakeAdapter descriptions of the live
 * FakeIpHelper, which g_current points to. Both fakes first compute the block they need, report
 * that size when the caller's buffer is missing or too small, and otherwise lay the data out in
 * that buffer. Each block holds the fixed structures first and the further chain entries after
 * them. The size computation and the layout must count the same entries, or the chains would run
 * past the end.
 */
#include "support/fake_ip_helper.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_registry.h"

namespace kestrune::test {

namespace {

FakeIpHelper* g_current = nullptr;

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    // Strictly less, to leave room for the null. A failed assertion only leaves this function: the
    // field keeps its zeros and the layout goes on.
    ASSERT_LT(text.size(), N);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// Lays out an address chain: the first entry in place, the others taken
// from `spare`, which points into the same block.
void LayOutChain(IP_ADDR_STRING& first, const std::vector<FakeAddress>& entries, IP_ADDR_STRING*& spare) {
    // The last entry's Next stays null because the callers clear the block first; an empty list
    // leaves a zeroed first entry. `spare` is a reference, so the next chain continues where this
    // one stopped.
    IP_ADDR_STRING* entry = &first;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            entry->Next = spare++;
            entry = entry->Next;
        }
        CopyText(entry->IpAddress.String, entries[i].address);
        CopyText(entry->IpMask.String, entries[i].mask);
        entry->Context = entries[i].context;
    }
}

// The first entry lies inside the fixed structure: three addresses need two spare entries, while
// none and one both need zero.
size_t SpareEntries(const std::vector<FakeAddress>& entries) { return entries.empty() ? 0 : entries.size() - 1; }

std::vector<FakeAddress> AsAddresses(const std::vector<std::string>& texts) {
    std::vector<FakeAddress> entries;
    for (const std::string& text : texts) entries.push_back({text, "", 0});
    return entries;
}

// The per-adapter data: the fixed part, then the further DNS entries.
std::vector<BYTE> PerAdapterBlock(const FakeAdapter& adapter, BYTE* base) {
    const std::vector<FakeAddress> servers = AsAddresses(adapter.dnsServers);
    std::vector<BYTE> block(sizeof(IP_PER_ADAPTER_INFO) + SpareEntries(servers) * sizeof(IP_ADDR_STRING));
    // Without a base the call only measures. With one, `base` must have room for block.size()
    // bytes, and the returned vector itself stays zeroed.
    if (base == nullptr) return block;
    auto* data = reinterpret_cast<IP_PER_ADAPTER_INFO*>(base);
    std::memset(data, 0, block.size());
    auto* spare = reinterpret_cast<IP_ADDR_STRING*>(data + 1);
    LayOutChain(data->DnsServerList, servers, spare);
    return block;
}

ULONG WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO buffer, PULONG size) {
    FakeIpHelper& fake = *g_current;
    ++fake.listCalls;
    const std::vector<BYTE> block = fake.ListBlock();
    if (buffer == nullptr || *size < block.size()) {
        *size = static_cast<ULONG>(block.size());
        // An empty list answers ERROR_NO_DATA, unless the test has set a sizeQueryResult of its
        // own.
        return fake.adapters.empty() && fake.sizeQueryResult == ERROR_BUFFER_OVERFLOW ? ERROR_NO_DATA
                                                                                      : fake.sizeQueryResult;
    }
    if (fake.fillResult != NO_ERROR) return fake.fillResult;
    // Lay the list out again in the caller's block, so that its pointers
    // point there.
    auto* entries = buffer;
    std::memset(entries, 0, block.size());
    // The spare entries begin right behind the last adapter. Addresses and gateways of all
    // adapters draw on them in turn, as ListBlock counted them.
    auto* spare = reinterpret_cast<IP_ADDR_STRING*>(entries + fake.adapters.size());
    for (size_t i = 0; i < fake.adapters.size(); ++i) {
        const FakeAdapter& adapter = fake.adapters[i];
        IP_ADAPTER_INFO& entry = entries[i];
        if (i + 1 < fake.adapters.size()) entry.Next = &entries[i + 1];
        entry.ComboIndex = adapter.index;
        CopyText(entry.AdapterName, adapter.name);
        CopyText(entry.Description, adapter.description);
        EXPECT_LE(adapter.hardwareAddress.size(), sizeof entry.Address);
        entry.AddressLength = static_cast<UINT>(adapter.hardwareAddress.size());
        std::memcpy(entry.Address, adapter.hardwareAddress.data(), adapter.hardwareAddress.size());
        entry.Index = adapter.index;
        entry.Type = adapter.type;
        entry.DhcpEnabled = adapter.dhcpEnabled ? 1 : 0;
        LayOutChain(entry.IpAddressList, adapter.addresses, spare);
        LayOutChain(entry.GatewayList, adapter.gateways, spare);
    }
    return NO_ERROR;
}

DWORD WINAPI FakeGetPerAdapterInfo(ULONG index, PIP_PER_ADAPTER_INFO buffer, PULONG size) {
    FakeIpHelper& fake = *g_current;
    ++fake.perAdapterCalls;
    for (const FakeAdapter& adapter : fake.adapters) {
        if (adapter.index != index) continue;
        const size_t needed = PerAdapterBlock(adapter, nullptr).size();
        if (buffer == nullptr || *size < needed) {
            *size = static_cast<ULONG>(needed);
            return adapter.perAdapterSizeResult;
        }
        PerAdapterBlock(adapter, reinterpret_cast<BYTE*>(buffer));
        return NO_ERROR;
    }
    // No adapter has this index.
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

FakeAdapter EthernetAdapter(const std::string& name, DWORD index) {
    FakeAdapter adapter;
    adapter.name = name;
    adapter.description = "Fake Ethernet Adapter #" + std::to_string(index);
    // The index ends the hardware address, which keeps adapters apart as long as their indexes
    // differ in the low byte.
    adapter.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<BYTE>(index)};
    adapter.index = index;
    return adapter;
}

FakeAdapter AdapterOfType(UINT type, DWORD index) {
    FakeAdapter adapter = EthernetAdapter(NewAdapterName(), index);
    adapter.type = type;
    return adapter;
}

FakeIpHelper::FakeIpHelper() {
    g_current = this;
    calls_->GetAdaptersInfo = &FakeGetAdaptersInfo;
    calls_->GetPerAdapterInfo = &FakeGetPerAdapterInfo;
}

FakeIpHelper::~FakeIpHelper() { g_current = nullptr; }

// Callers use only the size. One adapter with three addresses and one gateway takes one
// IP_ADAPTER_INFO and two IP_ADDR_STRING.
std::vector<BYTE> FakeIpHelper::ListBlock() const {
    size_t spare = 0;
    for (const FakeAdapter& adapter : adapters)
        spare += SpareEntries(adapter.addresses) + SpareEntries(adapter.gateways);
    return std::vector<BYTE>(adapters.size() * sizeof(IP_ADAPTER_INFO) + spare * sizeof(IP_ADDR_STRING));
}

}  // namespace kestrune::test
