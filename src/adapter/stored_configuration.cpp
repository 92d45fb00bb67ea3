// CAdapterInfo::SetAdapterIPInfo (record): stores an adapter record as the
// adapter's TCP/IP values, then pushes the change into the running system.
#include "../frame/ansi_code_page.h"
#include "../frame/caller_text.h"
#include "../frame/multi_string.h"
#include "../frame/registry_key.h"
#include "Kestrune.h"
#include "tcpip_values.h"

namespace {

using kestrune::HoldsNul;
using kestrune::StoredValueBuffer;

// The four list values, each encoded in its 256-byte buffer.
struct EncodedLists {
    StoredValueBuffer addresses;
    StoredValueBuffer masks;
    StoredValueBuffer gateways;
    StoredValueBuffer metrics;
};

// False when a list does not fit its buffer.
bool EncodeLists(const _ADAPTER_INFO& record, EncodedLists& lists) {
    using kestrune::EncodeMultiString;
    if (record.bDhcpEnabled) {
        // Under DHCP the record's vectors do not count.
        const std::vector<std::string> noAddress{kestrune::kNoAddress};
        const std::vector<std::string> none;
        return EncodeMultiString(noAddress, lists.addresses) && EncodeMultiString(noAddress, lists.masks) &&
               EncodeMultiString(none, lists.gateways) && EncodeMultiString(none, lists.metrics);
    }
    return EncodeMultiString(kestrune::StoredAddresses(record.vecIpAddress), lists.addresses) &&
           EncodeMultiString(kestrune::StoredMasks(record.vecIpAddress), lists.masks) &&
           EncodeMultiString(kestrune::StoredGateways(record.vecGateway), lists.gateways) &&
           EncodeMultiString(kestrune::StoredMetrics(record.vecGateway), lists.metrics);
}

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

kestrune::ValueWrite ListWrite(const char* name, const StoredValueBuffer& list) {
    // The encoded list fits its 256-byte buffer, so its count fits a DWORD.
    return {name, REG_MULTI_SZ, list.data(), static_cast<DWORD>(kestrune::MultiStringByteCount(list.data()))};
}

// Writes the six values, all or none: a configuration of which only some
// values are new is one the adapter must not run with. False when a value
// could not be written (those written are then as they were before).
bool WriteStoredValues(const kestrune::RegistryKey& key, const _ADAPTER_INFO& record, const EncodedLists& lists) {
    const DWORD dhcp = record.bDhcpEnabled ? 1 : 0;
    const std::string servers = kestrune::NameServerTextOfRecord(record.vecDnsServer, record.bAutoDns);
    if (servers.size() >= MAXDWORD) return false;
    const kestrune::ValueWrite enableDhcp{"EnableDHCP", REG_DWORD, &dhcp, sizeof dhcp};
    const kestrune::ValueWrite nameServer{"NameServer", REG_SZ, servers.c_str(),
                                          static_cast<DWORD>(servers.size() + 1)};
    if (record.bDhcpEnabled) {
        return key.SetValuesAllOrNone({ListWrite("DefaultGateway", lists.gateways),
                                       ListWrite("DefaultGatewayMetric", lists.metrics),
                                       ListWrite("IPAddress", lists.addresses), ListWrite("SubnetMask", lists.masks),
                                       enableDhcp, nameServer}) == ERROR_SUCCESS;
    }
    return key.SetValuesAllOrNone({ListWrite("IPAddress", lists.addresses), ListWrite("SubnetMask", lists.masks),
                                   ListWrite("DefaultGateway", lists.gateways),
                                   ListWrite("DefaultGatewayMetric", lists.metrics), enableDhcp, nameServer}) ==
           ERROR_SUCCESS;
}

}  // namespace

long CAdapterInfo::SetAdapterIPInfo(_ADAPTER_INFO& adapterInfo) {
    const _ADAPTER_INFO& record = adapterInfo;
    if (RecordHoldsNul(record)) return -1;

    // Every list is encoded before anything is written, so that a list too
    // long for its value leaves all stored values as they were.
    long result = -1;
    EncodedLists lists;
    const std::optional<std::string> path =
        kestrune::InterfaceKeyPath(record.strAdapterName, kestrune::AnsiLeadBytes());
    kestrune::RegistryKey key;
    if (EncodeLists(record, lists) && path && key.Open(HKEY_LOCAL_MACHINE, path->c_str()) == ERROR_SUCCESS) {
        if (WriteStoredValues(key, record, lists)) result = 0;
        key.Close();
    }

    // The running system learns of the change whether or not it was stored.
    if (record.bDhcpEnabled) {
        NotifyIPChange(record.strAdapterName, "", "", 0);
    } else {
        for (size_t i = 0; i < record.vecIpAddress.size(); ++i)
            NotifyIPChange(record.strAdapterName, record.vecIpAddress[i].strAddress, record.vecIpAddress[i].strMask,
                           static_cast<int>(i));
    }
    if (IsVista()) VistaRestartAdapter(record.strConnectionName);
    return result;
}
