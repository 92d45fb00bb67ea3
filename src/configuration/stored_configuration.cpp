// CAdapterInfo::SetAdapterIPInfo (record): stores an adapter record as the
// adapter's TCP/IP values, then pushes the change into the running system.
#include "../frame/ansi_code_page.h"
#include "../frame/caller_text.h"
#include "../frame/multi_string.h"
#include "../adapter/interrupted_store.h"
#include "../frame/registry_key.h"
#include "Kestrune.h"
#include "configuration.h"
#include "record_values.h"

namespace {

using kestrune::HoldsNul;

bool AnyHoldsNul(const std::vector<_IP_ADDRESS>& entries, bool masksToo) {
    for (const _IP_ADDRESS& entry : entries)
        if (HoldsNul(entry.strAddress) || (masksToo && HoldsNul(entry.strMask))) return true;
    return false;
}

// Whether a text that the call would hand on holds a NUL.
bool RecordHoldsNul(const _ADAPTER_INFO& record) {
    if (HoldsNul(record.strAdapterName) || HoldsNul(record.strConnectionName)) return true;
    if (!record.bDhcpEnabled && (AnyHoldsNul(record.vecIpAddress, true) || AnyHoldsNul(record.vecGateway, true)))
        return true;
    return !record.bAutoDns && AnyHoldsNul(record.vecDnsServer, false);
}

// Writes the six values, all or none: a configuration of which only some
// values are new is one the adapter must not run with. False when a value
// could not be written (those written are then as they were before).
// The store is whole also when the process ends in the middle of it.
bool WriteStoredValues(const std::string& adapterName, const kestrune::RegistryKey& key,
                       const kestrune::RecordValues& values) {
    std::vector<kestrune::KeyedWrite> writes;
    for (const kestrune::ValueWrite& write : values.Addressing()) writes.push_back({&key, write});
    writes.push_back({&key, values.NameServer()});
    return kestrune::StoreWhole(adapterName, kestrune::AnsiLeadBytes(), key, writes) == ERROR_SUCCESS;
}

}  // namespace

long CAdapterInfo::SetAdapterIPInfo(_ADAPTER_INFO& adapterInfo) {
    const _ADAPTER_INFO& record = adapterInfo;
    if (RecordHoldsNul(record)) return -1;

    // Every list is encoded before anything is written, so that a list too
    // long for its value leaves all stored values as they were.
    long result = -1;
    kestrune::RecordValues values;
    const std::optional<std::string> path =
        kestrune::InterfaceKeyPath(record.strAdapterName, kestrune::AnsiLeadBytes());
    kestrune::RegistryKey key;
    if (values.Encode(record) && path && key.Open(HKEY_LOCAL_MACHINE, path->c_str()) == ERROR_SUCCESS) {
        if (WriteStoredValues(record.strAdapterName, key, values)) result = 0;
        key.Close();
    }

    // The running system learns of the change whether or not it was stored.
    kestrune::NotifyAddressing(record);
    if (IsVista()) VistaRestartAdapter(record.strConnectionName);
    return result;
}
