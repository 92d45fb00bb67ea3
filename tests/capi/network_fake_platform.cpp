/*
 * Answers Windows network queries from the lists a test puts into a FakeNetworkPlatform. The
 * constructor publishes the object in g_current and installs three plain functions, which reach
 * its data through that pointer. An adapter query records its arguments, then fails, asks for a
 * larger buffer or has LayOut write the list through an Arena. The sizes AdapterBytes adds up have
 * to match the pieces LayOut takes, since the Arena checks no limit. An interface table is
 * allocated per successful call and has to come back through FakeFreeMibTable.
 */
#include "capi/network_fake_platform.h"

#include <cstring>

namespace kestrune::test {

namespace {

// The platform's signatures carry no context argument, so the fakes find their object here; one
// object at a time can be active.
FakeNetworkPlatform* g_current = nullptr;

// Rounds up to a multiple of 8, so that the next piece stays aligned for pointers and 64-bit
// fields: 5 gives 8, 8 stays 8, 9 gives 16.
std::size_t Aligned(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

std::size_t TextBytes(const std::wstring& text) { return Aligned((text.size() + 1) * sizeof(WCHAR)); }

// What one adapter takes: its entry, its chains' entries, their socket
// addresses and its texts.
std::size_t AdapterBytes(const FakeAdapterAddresses& adapter) {
    // Each piece is rounded on its own, as Take does it; a piece added to LayOut needs its bytes
    // added here too.
    std::size_t size = Aligned(sizeof(IP_ADAPTER_ADDRESSES)) + Aligned(adapter.name.size() + 1);
    size += TextBytes(adapter.friendlyName) + TextBytes(adapter.description) + TextBytes(adapter.dnsSuffix);
    for (const auto& a : adapter.unicast) size += Aligned(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + Aligned(a.bytes.size());
    for (const auto& a : adapter.gateways)
        size += Aligned(sizeof(IP_ADAPTER_GATEWAY_ADDRESS)) + Aligned(a.bytes.size());
    for (const auto& a : adapter.dnsServers)
        size += Aligned(sizeof(IP_ADAPTER_DNS_SERVER_ADDRESS)) + Aligned(a.bytes.size());
    return size;
}

// Cuts a buffer into consecutive pieces. They remain part of the caller's buffer, so none is
// freed, and they are aligned only if the base is.
class Arena {
public:
    explicit Arena(BYTE* base) : next_(base) {}
    template <class T>
    T* Take(std::size_t bytes = sizeof(T)) {
        T* taken = reinterpret_cast<T*>(next_);
        next_ += Aligned(bytes);
        return taken;
    }
    WCHAR* Text(const std::wstring& text) {
        WCHAR* copy = Take<WCHAR>((text.size() + 1) * sizeof(WCHAR));
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return copy;
    }
    void Address(SOCKET_ADDRESS& target, const FakeSocketAddress& address) {
        BYTE* bytes = Take<BYTE>(address.bytes.size());
        std::memcpy(bytes, address.bytes.data(), address.bytes.size());
        target.lpSockaddr = reinterpret_cast<LPSOCKADDR>(bytes);
        target.iSockaddrLength = static_cast<INT>(address.bytes.size());
    }

private:
    BYTE* next_;
};

template <class Entry>
Entry* Chain(Arena& arena, const std::vector<FakeSocketAddress>& addresses) {
    Entry* first = nullptr;
    // Points at the pointer to fill next: first, then the Next of the entry just added. The last
    // Next is null because LayOut cleared the buffer; no addresses give a null chain.
    Entry** link = &first;
    for (const FakeSocketAddress& address : addresses) {
        Entry* entry = arena.Take<Entry>();
        entry->Length = sizeof(Entry);
        arena.Address(entry->Address, address);
        *link = entry;
        link = &entry->Next;
    }
    return first;
}

ULONG WINAPI FakeGetAdaptersAddresses(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES buffer, PULONG size) {
    FakeNetworkPlatform& fake = *g_current;
    fake.offeredSizes.push_back(buffer == nullptr ? 0 : *size);
    fake.listFlags.push_back(flags);
    fake.listFamilies.push_back(family);
    if (fake.listResult != 0) return fake.listResult;
    if (fake.adapters.empty()) return ERROR_NO_DATA;
    const ULONG needed = fake.ListSize();
    // A size query or too small a buffer uses up no growth; only a call that would otherwise
    // succeed does.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    if (fake.growths != 0) {
        // With growths 1 and a list of 1000 bytes, a 1000-byte buffer is answered with 1512, and a
        // retry with 1512 succeeds. A negative count is never lowered.
        if (fake.growths > 0) --fake.growths;
        fake.extraBytes += 512;
        *size = fake.ListSize();
        return ERROR_BUFFER_OVERFLOW;
    }
    fake.LayOut(reinterpret_cast<BYTE*>(buffer));
    return NO_ERROR;
}

DWORD WINAPI FakeGetIfTable2(void** table) {
    FakeNetworkPlatform& fake = *g_current;
    if (fake.tableResult != NO_ERROR) return fake.tableResult;
    // One row more than needed, so that even without rows the block covers the one-element Table
    // the structure declares.
    const std::size_t bytes = offsetof(MIB_IF_TABLE2, Table) + (fake.rows.size() + 1) * sizeof(MIB_IF_ROW2);
    auto* block = static_cast<MIB_IF_TABLE2*>(::operator new(bytes));
    std::memset(block, 0, bytes);
    block->NumEntries = static_cast<ULONG>(fake.rows.size());
    for (std::size_t i = 0; i < fake.rows.size(); ++i) block->Table[i] = fake.rows[i];
    *table = block;
    ++fake.tablesGiven;
    return NO_ERROR;
}

void WINAPI FakeFreeMibTable(void* table) {
    ++g_current->tablesFreed;
    ::operator delete(table);
}

}  // namespace

FakeSocketAddress Ipv4(BYTE a, BYTE b, BYTE c, BYTE d, BYTE prefixLength) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Copied in reading order, which is the network byte order sin_addr holds.
    const BYTE bytes[4] = {a, b, c, d};
    std::memcpy(&address.sin_addr, bytes, 4);
    const BYTE* raw = reinterpret_cast<const BYTE*>(&address);
    return {std::vector<BYTE>(raw, raw + sizeof address), prefixLength};
}

FakeSocketAddress Ipv6(std::vector<BYTE> bytes, DWORD scopeId, BYTE prefixLength) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // The caller has to pass at least 16 bytes; the length is not checked.
    std::memcpy(&address.sin6_addr, bytes.data(), 16);
    address.sin6_scope_id = scopeId;
    const BYTE* raw = reinterpret_cast<const BYTE*>(&address);
    return {std::vector<BYTE>(raw, raw + sizeof address), prefixLength};
}

FakeNetworkPlatform::FakeNetworkPlatform() {
    g_current = this;
    calls_->GetAdaptersAddresses = &FakeGetAdaptersAddresses;
    calls_->GetIfTable2 = &FakeGetIfTable2;
    calls_->FreeMibTable = &FakeFreeMibTable;
}

FakeNetworkPlatform::~FakeNetworkPlatform() { g_current = nullptr; }

ULONG FakeNetworkPlatform::ListSize() const {
    std::size_t size = static_cast<std::size_t>(extraBytes);
    for (const FakeAdapterAddresses& adapter : adapters) size += AdapterBytes(adapter);
    return static_cast<ULONG>(size);
}

void FakeNetworkPlatform::LayOut(BYTE* buffer) const {
    std::memset(buffer, 0, ListSize());
    Arena arena(buffer);
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const FakeAdapterAddresses& fake : adapters) {
        auto* entry = arena.Take<IP_ADAPTER_ADDRESSES>();
        if (previous != nullptr) previous->Next = entry;
        previous = entry;
        // Changes only what the entry reports; the whole structure is laid out either way.
        entry->Length = fake.length != 0 ? fake.length : sizeof *entry;
        entry->IfIndex = fake.ifIndex;
        char* name = arena.Take<char>(fake.name.size() + 1);
        std::memcpy(name, fake.name.c_str(), fake.name.size() + 1);
        entry->AdapterName = name;
        entry->FriendlyName = arena.Text(fake.friendlyName);
        entry->Description = arena.Text(fake.description);
        entry->DnsSuffix = arena.Text(fake.dnsSuffix);
        entry->FirstUnicastAddress = Chain<IP_ADAPTER_UNICAST_ADDRESS>(arena, fake.unicast);
        std::size_t i = 0;
        // Chain keeps the order of fake.unicast, so i names the source of u. This is done here
        // because the other two entry types have no prefix length.
        for (auto* u = entry->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const FakeSocketAddress& address = fake.unicast[i++];
            u->OnLinkPrefixLength = address.prefixLength;
            if (address.entryLength != 0) u->Length = address.entryLength;
        }
        entry->FirstGatewayAddress = Chain<IP_ADAPTER_GATEWAY_ADDRESS>(arena, fake.gateways);
        entry->FirstDnsServerAddress = Chain<IP_ADAPTER_DNS_SERVER_ADDRESS>(arena, fake.dnsServers);
        // The full length is reported though the field holds 8 bytes: for 10 bytes it says 10 and
        // the first 8 are copied.
        entry->PhysicalAddressLength = static_cast<ULONG>(fake.physicalAddress.size());
        std::memcpy(entry->PhysicalAddress, fake.physicalAddress.data(),
                    fake.physicalAddress.size() < 8 ? fake.physicalAddress.size() : 8);
        entry->Flags = fake.flags;
        entry->Mtu = fake.mtu;
        entry->IfType = fake.type;
        entry->OperStatus = fake.operStatus;
        entry->Ipv6IfIndex = fake.ipv6IfIndex;
        entry->TransmitLinkSpeed = fake.transmitSpeed;
        entry->ReceiveLinkSpeed = fake.receiveSpeed;
        entry->Luid.Value = fake.luid;
    }
}

MIB_IF_ROW2 InterfaceRow(DWORD index, ULONG64 luid, DWORD type, ULONG64 inOctets, ULONG64 outOctets) {
    MIB_IF_ROW2 row{};
    row.InterfaceIndex = index;
    row.InterfaceLuid.Value = luid;
    row.Type = type;
    row.OperStatus = IfOperStatusUp;
    row.MediaConnectState = MediaConnectStateConnected;
    row.InOctets = inOctets;
    row.OutOctets = outOctets;
    // The different addends keep the two directions apart even for equal octets: 5000 each way
    // gives 6 packets in and 7 out.
    row.InUcastPkts = inOctets / 1000 + 1;
    row.OutUcastPkts = outOctets / 1000 + 2;
    row.InNUcastPkts = 3;
    row.OutNUcastPkts = 4;
    row.InErrors = 5;
    row.OutErrors = 6;
    row.InDiscards = 7;
    row.OutDiscards = 8;
    return row;
}

}  // namespace kestrune::test
