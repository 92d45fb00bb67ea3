#include "adapter_list.h"

#include "../frame/ip_helper_block.h"
#include "../frame/system_calls.h"
#include "identity_lookups.h"
#include "identity_text.h"

namespace kestrune {

bool AdapterList::Fetch() {
    block_ = FetchWithSizeQuery([](void* buffer, ULONG* size) {
        return sys::GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer), size);
    });
    return block_.valid();
}

void FillIdentity(const IP_ADAPTER_INFO& adapter, _ADAPTER_INFO& record) {
    record.dwIndex = adapter.Index;
    record.strAdapterName = FieldText(adapter.AdapterName);
    record.strDescription = FieldText(adapter.Description);
    AppendHardwareAddress(record.strMacAddress, adapter.Address, 6);
    CAdapterInfo::GetInterfaceNameFromGuid(record.strAdapterName, record.strConnectionName);
    ReadMediaSubType(record.strAdapterName, record.eMediaSubType);
}

}  // namespace kestrune
