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
#include <type_traits>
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

// What one handle stands for. The records refer to the two blocks by offset, so a block may grow
// while it is filled; KestruneGetAdapter later hands out pointers into `texts`, which must not
// change from then on.
struct KestruneAdapterSnapshot {
    std::vector<kestrune::AdapterRecord> adapters;
    std::vector<wchar_t> texts;                 // every adapter's texts, each terminated
    std::vector<KESTRUNE_ADDRESS> addresses;  // every adapter's address lists, one after another
};

namespace kestrune {

namespace {

// Characters before the terminator, 0 for null. CountRoom and AppendText both measure with it, so
// the room reserved and the text written agree.
template <class Unit>
std::size_t LengthOf(const Unit* text) {
    std::size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0) ++length;
    return length;
}

template <class Chain>
std::size_t ChainLength(const Chain* entry) {
    std::size_t length = 0;
    for (; entry != nullptr; entry = entry->Next) ++length;
    return length;
}

// Appends `text` (null: empty) and its terminator; gives its offset. A
// byte of the GUID name, which is ASCII, outside it is kept as its own
// code point.
template <class Unit>
std::size_t AppendText(const Unit* text, std::vector<wchar_t>& texts) {
    // Taken before anything is appended: in an empty block a text of three characters gets offset
    // 0 and fills four places, so the next text gets offset 4.
    const std::size_t offset = texts.size();
    for (std::size_t i = 0, length = LengthOf(text); i < length; ++i)
        texts.push_back(static_cast<wchar_t>(static_cast<std::make_unsigned_t<Unit>>(text[i])));
    texts.push_back(0);
    return offset;
}

// Appends the entry of each address of the chain that the interface knows;
// `prefixLength(entry)` gives its prefix length.
template <class Chain, class PrefixLength>
Span AppendAddresses(const Chain* entry, PrefixLength prefixLength, std::vector<KESTRUNE_ADDRESS>& addresses) {
    // The run starts at the block's present end. A list has to be appended completely before the
    // next one begins, or its entries would not lie together.
    Span span{addresses.size(), 0};
    for (; entry != nullptr; entry = entry->Next) {
        // The new last element is filled in place and taken off again when the address is refused,
        // so `count` covers accepted entries only and the run has no gaps.
        if (FillSocketAddress(entry->Address, prefixLength(*entry), addresses.emplace_back()))
            ++span.count;
        else
            addresses.pop_back();
    }
    return span;
}

template <class Chain>
Span AppendAddresses(const Chain* entry, std::vector<KESTRUNE_ADDRESS>& addresses) {
    // The entries of these chains carry no prefix length, so it is given as 0.
    return AppendAddresses(entry, [](const Chain&) -> BYTE { return 0; }, addresses);
}

Span AppendUnicast(const IP_ADAPTER_UNICAST_ADDRESS* entry, std::vector<KESTRUNE_ADDRESS>& addresses) {
    return AppendAddresses(
        entry,
        [](const IP_ADAPTER_UNICAST_ADDRESS& unicast) -> BYTE {
            // An entry too short to hold OnLinkPrefixLength gives 0, because reading the member
            // would go past the end of the structure.
            return Reaches(unicast, unicast.OnLinkPrefixLength) ? unicast.OnLinkPrefixLength : 0;
        },
        addresses);
}

// The platform reports an unknown link speed as all ones; the interface as 0.
ULONG64 LinkSpeed(ULONG64 speed) { return speed == ~0ull ? 0 : speed; }

// The characters of an adapter's texts with their terminators, and the
// entries of its address lists at most: what the snapshot reserves.
void CountRoom(const IP_ADAPTER_ADDRESSES& adapter, std::size_t& texts, std::size_t& addresses) {
    // The 4 stands for the terminators: texts of 38, 8, 10 and 0 characters need 56 + 4 = 60
    // places.
    texts += LengthOf(adapter.AdapterName) + LengthOf(adapter.FriendlyName) + LengthOf(adapter.Description) +
             LengthOf(adapter.DnsSuffix) + 4;
    addresses += ChainLength(adapter.FirstUnicastAddress) + ChainLength(adapter.FirstDnsServerAddress);
    // The same test as in RecordOf. Luid lies behind the link speeds and the gateway chain in the
    // platform's structure, so an entry that reaches Luid holds those members too.
    if (Reaches(adapter, adapter.Luid)) addresses += ChainLength(adapter.FirstGatewayAddress);
}

// Copies one list entry: the texts and addresses go to the end of the snapshot's blocks, and the
// record returned keeps their offsets and runs. The caller still has to add that record to
// `adapters`.
AdapterRecord RecordOf(const IP_ADAPTER_ADDRESSES& adapter, const SortedIndex<ULONG64, DWORD>& mediaStates,
                       KestruneAdapterSnapshot& snapshot) {
    AdapterRecord record;
    record.adapterName = AppendText(adapter.AdapterName, snapshot.texts);
    record.friendlyName = AppendText(adapter.FriendlyName, snapshot.texts);
    record.description = AppendText(adapter.Description, snapshot.texts);
    record.dnsSuffix = AppendText(adapter.DnsSuffix, snapshot.texts);
    KESTRUNE_ADAPTER& fixed = record.fixed;
    fixed.dwIfIndex = adapter.IfIndex;
    fixed.dwIpv6IfIndex = adapter.Ipv6IfIndex;
    fixed.dwIfType = adapter.IfType;
    fixed.dwOperStatus = static_cast<DWORD>(adapter.OperStatus);
    fixed.dwMtu = adapter.Mtu;
    fixed.bDhcpEnabled = (adapter.Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
    // The length is capped at the size of the array, so the copy below cannot run past it; a
    // longer hardware address is cut off.
    fixed.cbPhysicalAddress = adapter.PhysicalAddressLength < sizeof fixed.abPhysicalAddress
                                  ? adapter.PhysicalAddressLength
                                  : static_cast<DWORD>(sizeof fixed.abPhysicalAddress);
    std::memcpy(fixed.abPhysicalAddress, adapter.PhysicalAddress, fixed.cbPhysicalAddress);
    record.unicast = AppendUnicast(adapter.FirstUnicastAddress, snapshot.addresses);
    record.dnsServers = AppendAddresses(adapter.FirstDnsServerAddress, snapshot.addresses);
    // Members of the systems that have the 64-bit interface table.
    if (Reaches(adapter, adapter.Luid)) {
        fixed.ullTransmitLinkSpeed = LinkSpeed(adapter.TransmitLinkSpeed);
        fixed.ullReceiveLinkSpeed = LinkSpeed(adapter.ReceiveLinkSpeed);
        record.gateways = AppendAddresses(adapter.FirstGatewayAddress, snapshot.addresses);
        fixed.ullLuid = adapter.Luid.Value;
        // The LUID joins the two platform lists. An adapter without an entry in the index keeps
        // the state that the record was initialised with.
        if (const DWORD* state = mediaStates.Find(fixed.ullLuid)) fixed.dwMediaConnectState = *state;
    }
    return record;
}

}  // namespace

// A null table takes the same way as one without rows and gives an empty index, so callers need no
// case of their own for a missing table.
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
    // Where the system lacks the function, nothing is called and `table` stays null; the error
    // code then leads to an empty index below.
    const DWORD result =
        getIfTable2 != nullptr ? getIfTable2(reinterpret_cast<void**>(&table)) : ERROR_CALL_NOT_IMPLEMENTED;
    // Owns the table before MediaStatesOf allocates, so it is released even when that throws.
    const UniqueMibTable owner(table);
    return MediaStatesOf(result == NO_ERROR ? table : nullptr);
}

DWORD FetchAdapterAddresses(ULONG flags, FetchedList& fetched) {
    fetched = FetchGrowingList(
        [flags](unsigned char* buffer, unsigned long* size) -> std::uint32_t {
            // The size goes in as the buffer's room and comes back as the platform left it,
            // whatever the result; after a buffer that was too small, this tells the fetch how
            // much is needed.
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
// Registering, looking up and releasing must name the same kind, so all of them take it from here.
constexpr kestrune::handles::Kind kKind = kestrune::handles::Kind::Adapters;
}  // namespace

extern "C" DWORD WINAPI KestruneGetAdapters(HKESTRUNE_ADAPTERS* phAdapters) {
    return KestruneGetAdaptersEx(0, phAdapters);
}

// Fetches the list, copies it into a new snapshot and registers that. `phAdapters` is written only
// on success, so after an error the caller's variable is as it was.
extern "C" DWORD WINAPI KestruneGetAdaptersEx(DWORD dwFlags, HKESTRUNE_ADAPTERS* phAdapters) {
    // Flag bits other than the one known are refused instead of ignored, so a caller learns that
    // an option is not supported.
    if (phAdapters == nullptr || (dwFlags & ~static_cast<DWORD>(KESTRUNE_ADAPTERS_NO_MEDIA_STATE)) != 0)
        return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        kestrune::FetchedList fetched;
        const DWORD result = kestrune::FetchAdapterAddresses(kestrune::kAdapterListFlags, fetched);
        // A machine without adapters gives an empty list.
        if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) return result;
        // Held by a unique_ptr until it is registered, so an allocation that throws on the way
        // does not leak it.
        std::unique_ptr<KestruneAdapterSnapshot> snapshot(new KestruneAdapterSnapshot);
        if (result == ERROR_SUCCESS) {
            // With the flag set the interface table is not read at all: the index is empty and
            // each adapter keeps its initial media state.
            const auto mediaStates = (dwFlags & KESTRUNE_ADAPTERS_NO_MEDIA_STATE) != 0
                                         ? kestrune::MediaStatesOf(nullptr)
                                         : kestrune::MediaStates();
            const auto* first = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(fetched.block.get());
            // Two passes over the same fetched list: the first counts, the second copies. The
            // address count is an upper bound, since RecordOf drops addresses it cannot fill. A
            // text or list added to RecordOf must be counted in CountRoom too, or the blocks grow
            // while being filled.
            std::size_t adapters = 0, texts = 0, addresses = 0;
            for (auto* adapter = first; adapter != nullptr; adapter = adapter->Next, ++adapters)
                kestrune::CountRoom(*adapter, texts, addresses);
            snapshot->adapters.reserve(adapters);
            snapshot->texts.reserve(texts);
            snapshot->addresses.reserve(addresses);
            for (auto* adapter = first; adapter != nullptr; adapter = adapter->Next)
                snapshot->adapters.push_back(kestrune::RecordOf(*adapter, mediaStates, *snapshot));
        }
        *phAdapters = kestrune::handles::Register<HKESTRUNE_ADAPTERS>(kKind, std::move(snapshot));
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneGetAdapterCount(HKESTRUNE_ADAPTERS hAdapters, DWORD* pdwCount) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    // Lookup gives the reason in `result` when it finds no snapshot. The handle is checked before
    // the other arguments, so its error comes first.
    if (snapshot == nullptr) return result;
    if (pdwCount == nullptr) return ERROR_INVALID_PARAMETER;
    *pdwCount = static_cast<DWORD>(snapshot->adapters.size());
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI KestruneGetAdapter(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter, KESTRUNE_ADAPTER* pAdapter) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    if (snapshot == nullptr) return result;
    // cbSize is read from the caller's structure, so the caller must set it before the call; a
    // size below the first version of the structure is refused.
    if (pAdapter == nullptr || pAdapter->cbSize < KESTRUNE_ADAPTER_V1_SIZE) return ERROR_INVALID_PARAMETER;
    // With three adapters the indexes 0 to 2 are valid and 3 gives ERROR_NOT_FOUND, so a caller
    // can also count up until that code.
    if (iAdapter >= snapshot->adapters.size()) return ERROR_NOT_FOUND;
    const AdapterRecord& record = snapshot->adapters[iAdapter];
    // The pointers and counts are set in a copy, so the stored record stays unchanged and can
    // serve further calls.
    KESTRUNE_ADAPTER adapter = record.fixed;
    adapter.cbSize = sizeof adapter;
    // Offsets become pointers into the snapshot's own block. They hold only as long as the
    // snapshot exists, so a caller that needs a text longer must copy it.
    const wchar_t* texts = snapshot->texts.data();
    adapter.pszAdapterName = texts + record.adapterName;
    adapter.pszFriendlyName = texts + record.friendlyName;
    adapter.pszDescription = texts + record.description;
    adapter.pszDnsSuffix = texts + record.dnsSuffix;
    adapter.cUnicastAddresses = static_cast<DWORD>(record.unicast.count);
    adapter.cGateways = static_cast<DWORD>(record.gateways.count);
    adapter.cDnsServers = static_cast<DWORD>(record.dnsServers.count);
    return kestrune::capi::CopyToCaller(adapter, pAdapter, KESTRUNE_ADAPTER_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneGetAdapterAddress(HKESTRUNE_ADAPTERS hAdapters, DWORD iAdapter, DWORD dwList,
                                                  DWORD iEntry, KESTRUNE_ADDRESS* pAddress) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneAdapterSnapshot>(hAdapters, kKind, result);
    if (snapshot == nullptr) return result;
    if (pAddress == nullptr || pAddress->cbSize < KESTRUNE_ADDRESS_V1_SIZE) return ERROR_INVALID_PARAMETER;
    // Checked before the index, so an unknown list is an invalid parameter even for an adapter
    // that does not exist. The selection below relies on it, as it takes whatever is left for the
    // DNS servers.
    if (dwList != KESTRUNE_LIST_UNICAST && dwList != KESTRUNE_LIST_GATEWAY && dwList != KESTRUNE_LIST_DNS_SERVER)
        return ERROR_INVALID_PARAMETER;
    if (iAdapter >= snapshot->adapters.size()) return ERROR_NOT_FOUND;
    const AdapterRecord& record = snapshot->adapters[iAdapter];
    const kestrune::Span& list = dwList == KESTRUNE_LIST_UNICAST   ? record.unicast
                                 : dwList == KESTRUNE_LIST_GATEWAY ? record.gateways
                                                                   : record.dnsServers;
    // The limit is the list's own count, not the size of the block. With unicast at 0 holding two
    // entries and DNS servers at 2, unicast entry 2 would otherwise give the first DNS server.
    if (iEntry >= list.count) return ERROR_NOT_FOUND;
    return kestrune::capi::CopyToCaller(snapshot->addresses[list.first + iEntry], pAddress, KESTRUNE_ADDRESS_V1_SIZE);
}

// Ends the caller's use of the handle, and with it the use of the text pointers that
// KestruneGetAdapter gave out.
extern "C" void WINAPI KestruneReleaseAdapters(HKESTRUNE_ADAPTERS hAdapters) {
    kestrune::handles::Release(hAdapters, kKind);
}
