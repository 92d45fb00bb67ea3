// CAdapterInfo::AddTempIPAddress and DeleteTempIPAddress: extra addresses
// that live only as long as the adapter's current instance.
#include "../frame/caller_text.h"
#include "../frame/system_calls.h"
#include "Kestrune.h"

namespace {

// The wait after each add from major version 6, for the address to settle.
constexpr DWORD kAddWaitMs = 30;

}  // namespace

long CAdapterInfo::AddTempIPAddress(unsigned long dwIndex, _IP_ADDRESS& ipAddress) {
    if (kestrune::HoldsNul(ipAddress.strAddress) || kestrune::HoldsNul(ipAddress.strMask)) return -1;
    // Texts that are no address pass on as whatever the conversion gives.
    const IPAddr address = ::inet_addr(ipAddress.strAddress.c_str());
    const IPMask mask = ::inet_addr(ipAddress.strMask.c_str());
    ULONG instance = 0;
    const DWORD result = kestrune::sys::AddIPAddress(address, mask, dwIndex, &ipAddress.dwContext, &instance);
    if (IsVista()) kestrune::sys::Sleep(kAddWaitMs);
    return static_cast<long>(result);
}

long CAdapterInfo::AddTempIPAddress(const std::string& strAdapterName, _IP_ADDRESS& ipAddress) {
    if (kestrune::HoldsNul(strAdapterName) || kestrune::HoldsNul(ipAddress.strAddress) ||
        kestrune::HoldsNul(ipAddress.strMask))
        return -1;
    std::vector<_ADAPTER_INFO> adapters;
    GetAdapterInfo(adapters);
    // The first record of that exact name (letter case counting).
    for (const _ADAPTER_INFO& adapter : adapters)
        if (adapter.strAdapterName == strAdapterName) return AddTempIPAddress(adapter.dwIndex, ipAddress);
    return -1;
}

long CAdapterInfo::DeleteTempIPAddress(_IP_ADDRESS& ipAddress) {
    return static_cast<long>(kestrune::sys::DeleteIPAddress(ipAddress.dwContext));
}
