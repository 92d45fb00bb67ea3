/*
 * Reads the platform's adapter list and turns it into what the callers need: interface indexes, or
 * the identity part of a record. Fetch places the list in a block that the AdapterList owns, and
 * the walk then follows Next from first(). The entries lie inside that block, so a pointer to one
 * must not outlive its list.
 */
#include "adapter_list.h"

#include <utility>

#include "../net/ip_helper_block.h"
#include "../frame/system_calls.h"
#include "identity_lookups.h"
#include "identity_text.h"

namespace kestrune {

bool AdapterList::Fetch(SizeHint* hint) {
    FetchedGlobalBlock fetched = FetchWithSizeQuery(
        [](void* buffer, ULONG* size) { return sys::GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer), size); },
        hint);
    result_ = fetched.result;
    block_ = std::move(fetched.block);
    return block_.valid();
}

DWORD AdapterIndexes(std::vector<std::uint32_t>& indexes, SizeHint* hint) {
    AdapterList list;
    // A size query that reports nothing to fill is a list without adapters.
    if (!list.Fetch(hint)) return list.result() == ERROR_NO_DATA ? ERROR_SUCCESS : list.result();
    for (const IP_ADAPTER_INFO* adapter = list.first(); adapter != nullptr; adapter = adapter->Next)
        indexes.push_back(adapter->Index);
    return ERROR_SUCCESS;
}

void FillIdentity(const IP_ADAPTER_INFO& adapter, _ADAPTER_INFO& record) {
    record.dwIndex = adapter.Index;
    record.strAdapterName = FieldText(adapter.AdapterName);
    record.strDescription = FieldText(adapter.Description);
    AppendHardwareAddress(record.strMacAddress, adapter.Address, 6);
    // Both lookups take strAdapterName as their key, so it has to be filled before them.
    CAdapterInfo::GetInterfaceNameFromGuid(record.strAdapterName, record.strConnectionName);
    ReadMediaSubType(record.strAdapterName, record.eMediaSubType);
}

}  // namespace kestrune
