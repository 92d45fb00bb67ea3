// CAdapterInfo::GetAdapterInfoEx: the adapters with their stored TCP/IP
// settings, ready to be edited and written back.
#include "../frame/ansi_code_page.h"
#include "../frame/registry_key.h"
#include "Kestrune.h"
#include "adapter_list.h"
#include "interrupted_store.h"
#include "tcpip_values.h"

namespace {

using kestrune::RegistryKey;
using kestrune::StoredValueBuffer;

// The strings of a list value, or none when the value is missing, not
// REG_MULTI_SZ, longer than 256 bytes or not properly terminated.
bool ReadList(const RegistryKey& key, const char* name, std::vector<std::string>& strings) {
    StoredValueBuffer buffer{};
    ULONG count = static_cast<ULONG>(buffer.size());
    if (key.QueryMultiStringValue(name, buffer.data(), &count) != ERROR_SUCCESS) return false;
    strings = kestrune::WalkMultiString(buffer.data(), count);
    return true;
}

bool ReadDhcpEnabled(const RegistryKey& key) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD bytes = sizeof value;
    const LONG result =
        ::RegQueryValueExA(key.get(), "EnableDHCP", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    return result == ERROR_SUCCESS && type == REG_DWORD && value != 0;
}

// Addresses, masks, gateways and metrics of a static adapter.
void ReadStaticLists(const RegistryKey& key, _ADAPTER_INFO& record) {
    std::vector<std::string> strings;
    if (ReadList(key, "IPAddress", strings)) kestrune::AppendNonEmptyEntries(strings, record.vecIpAddress);
    if (ReadList(key, "SubnetMask", strings)) kestrune::PairMasksByPosition(strings, record.vecIpAddress);
    if (ReadList(key, "DefaultGateway", strings)) kestrune::AppendNonEmptyEntries(strings, record.vecGateway);
    if (ReadList(key, "DefaultGatewayMetric", strings)) kestrune::PairMasksByPosition(strings, record.vecGateway);
}

void ReadNameServers(const RegistryKey& key, _ADAPTER_INFO& record) {
    StoredValueBuffer buffer{};
    ULONG count = static_cast<ULONG>(buffer.size());
    if (key.QueryStringValue("NameServer", buffer.data(), &count) != ERROR_SUCCESS) return;
    for (const std::string& piece : kestrune::CutNameServers(buffer.data(), count)) {
        _IP_ADDRESS server;
        server.strAddress = piece;
        record.vecDnsServer.push_back(server);
    }
    // Automatic DNS: a DHCP adapter without a stored server. A value of zero
    // bytes gives no entry at all; on a DHCP adapter that, too, means that no
    // server is stored.
    record.bAutoDns =
        record.bDhcpEnabled && (record.vecDnsServer.empty() || record.vecDnsServer.front().strAddress.empty());
}

// The stored settings of one adapter; none when its interface key does not
// open (missing, or not writable by the caller).
void ReadStoredSettings(_ADAPTER_INFO& record) {
    const std::optional<std::string> path =
        kestrune::InterfaceKeyPath(record.strAdapterName, kestrune::AnsiLeadBytes());
    RegistryKey key;
    if (!path || key.Open(HKEY_LOCAL_MACHINE, path->c_str()) != ERROR_SUCCESS) return;
    // The old record or the new one, never a mixture: read again under the
    // adapter's store lock when a store came between, after a store that
    // never finished is put back.
    const _ADAPTER_INFO identity = record;
    _ADAPTER_INFO read;
    if (kestrune::ReadWhole(record.strAdapterName, kestrune::AnsiLeadBytes(), [&] {
            read = identity;
            read.bDhcpEnabled = ReadDhcpEnabled(key);
            // Under DHCP the stored lists are not the adapter's addresses.
            if (!read.bDhcpEnabled) ReadStaticLists(key, read);
            ReadNameServers(key, read);
            return ERROR_SUCCESS;
        }) == ERROR_SUCCESS)
        record = read;
}

}  // namespace

long CAdapterInfo::GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& vecAdapterInfo) {
    kestrune::AdapterList list;
    if (!list.Fetch()) return -1;
    for (const IP_ADAPTER_INFO* adapter = list.first(); adapter != nullptr; adapter = adapter->Next) {
        // Dial-up and loopback interfaces have no stored settings to edit.
        if (adapter->Type == MIB_IF_TYPE_PPP || adapter->Type == MIB_IF_TYPE_LOOPBACK) continue;
        _ADAPTER_INFO record;
        kestrune::FillIdentity(*adapter, record);
        ReadStoredSettings(record);
        vecAdapterInfo.push_back(record);
    }
    return 0;
}
