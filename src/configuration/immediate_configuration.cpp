// CAdapterInfo::SetAdapterIPInfo (texts), SetIpAddress and SetDNS: one
// address handed to the platform at once, the DNS servers stored.
#include <cstring>

#include "../frame/ansi_code_page.h"
#include "../frame/caller_text.h"
#include "../frame/registry_key.h"
#include "../frame/system_calls.h"
#include "../frame/system_directory.h"
#include "Kestrune.h"
#include "configuration.h"
#include "../adapter/interrupted_store.h"
#include "../adapter/tcpip_values.h"

namespace {

using kestrune::HoldsNul;

// IP Helper's entry point for an immediate address change, looked up at run time.
using SetAdapterIpAddressFn = DWORD(WINAPI*)(LPSTR adapterName, DWORD option, DWORD address, DWORD mask, DWORD gateway);

// The wait after an accepted change, for the address to take effect.
constexpr DWORD kAddressChangeWaitMs = 5000;

}  // namespace

long kestrune::ApplyAddressNow(const std::string& adapterName, const std::string& address, const std::string& mask,
                               const std::string& gateway, unsigned long option) {
    if (HoldsNul(adapterName) || HoldsNul(address) || HoldsNul(mask) || HoldsNul(gateway)) return -1;
    if (adapterName.size() >= kAdapterNameChars) return -1;

    const UniqueModule module = LoadSystemModule("iphlpapi.dll");
    if (!module) return -1;
    const auto setAddress = EntryPointOf<SetAdapterIpAddressFn>(module, "SetAdapterIpAddress");
    if (setAddress == nullptr) return -1;

    // Texts that are no address pass on as whatever the conversion gives.
    const DWORD addressValue = ::inet_addr(address.c_str());
    const DWORD maskValue = ::inet_addr(mask.c_str());
    const DWORD gatewayValue = ::inet_addr(gateway.c_str());
    char name[kAdapterNameChars] = {};
    std::memcpy(name, adapterName.c_str(), adapterName.size() + 1);

    if (setAddress(name, option, addressValue, maskValue, gatewayValue) != 0) return -1;
    sys::Sleep(kAddressChangeWaitMs);
    return 0;
}

long kestrune::StoreNameServerPair(const std::string& adapterName, const std::string& first,
                                   const std::string& second) {
    if (HoldsNul(adapterName) || HoldsNul(first) || HoldsNul(second)) return -1;
    const std::optional<std::string> path = InterfaceKeyPath(adapterName, kestrune::AnsiLeadBytes());
    RegistryKey key;
    if (!path || key.Open(HKEY_LOCAL_MACHINE, path->c_str()) != ERROR_SUCCESS) return -1;
    // One value is written whole by itself; but a store that never finished
    // is put back first, or putting it back later would undo this one.
    const std::string servers = NameServerTextOfPair(first, second);
    return kestrune::StoreOneValue(adapterName, kestrune::AnsiLeadBytes(),
                                   [&] { return key.SetStringValue("NameServer", servers.c_str()); }) == ERROR_SUCCESS
               ? 0
               : -1;
}

long CAdapterInfo::SetAdapterIPInfo(std::string strAdapterName, std::string strAddress, std::string strMask,
                                    std::string strGateway, std::string strDns1, std::string strDns2,
                                    unsigned long dwOption, bool bAutoDns) {
    if (bAutoDns) {
        strDns1.clear();
        strDns2.clear();
    }
    for (const std::string* text : {&strAdapterName, &strAddress, &strMask, &strGateway, &strDns1, &strDns2})
        if (HoldsNul(*text)) return -1;

    // Both steps run; either one succeeding is success.
    long result = -1;
    if (SetDNS(strAdapterName, strDns1, strDns2) == 0) result = 0;
    if (SetIpAddress(strAdapterName, strAddress, strMask, strGateway, dwOption) == 0) result = 0;

    NotifyIPChange(strAdapterName, strAddress, strMask, 0);
    if (IsVista()) {
        // Without a connection name the restart is still attempted, with the empty one.
        std::string connectionName;
        GetInterfaceNameFromGuid(strAdapterName, connectionName);
        VistaRestartAdapter(connectionName);
    }
    return result;
}

long CAdapterInfo::SetIpAddress(std::string strAdapterName, std::string strAddress, std::string strMask,
                                std::string strGateway, unsigned long dwOption) {
    return kestrune::ApplyAddressNow(strAdapterName, strAddress, strMask, strGateway, dwOption);
}

long CAdapterInfo::SetDNS(std::string strAdapterName, std::string strDns1, std::string strDns2) {
    return kestrune::StoreNameServerPair(strAdapterName, strDns1, strDns2);
}
