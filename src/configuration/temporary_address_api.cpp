// Temporary addresses through the C interface: IPv4 through AddIPAddress
// and DeleteIPAddress, as the ANSI exports add them, IPv6 through the
// system's unicast-address calls, looked up at run time. Every change is
// read back before it is reported done.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <optional>

#include "../frame/c_interface.h"
#include "../frame/system_calls.h"
#include "../net/address_parse.h"
#include "configuration_plan.h"

namespace kestrune::config {
namespace {

// The adapter's LUID and IPv4 index, by the system's conversions.
DWORD InterfaceOf(const WCHAR* adapterText, ULONG64& luid, DWORD& index) {
    const auto toLuid = sys::ConvertInterfaceGuidToLuidEntry();
    const auto toIndex = sys::ConvertInterfaceLuidToIndexEntry();
    if (toLuid == nullptr || toIndex == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    const auto bytes = ParseAdapterName(AsUtf16(adapterText));
    GUID guid;
    std::memcpy(&guid, bytes->bytes, sizeof guid);
    if (const DWORD result = toLuid(&guid, &luid); result != NO_ERROR) return result;
    return toIndex(&luid, &index);
}

// The row that names `address` on the interface, for the read back and
// the IPv6 calls.
MIB_UNICASTIPADDRESS_ROW RowOf(const IpAddress& address, ULONG64 luid, DWORD prefixLength) {
    MIB_UNICASTIPADDRESS_ROW row;
    std::memset(&row, 0, sizeof row);
    if (const auto initialize = sys::InitializeUnicastIpAddressEntryEntry()) {
        initialize(&row);
    } else {
        row.PrefixOrigin = IpPrefixOriginManual;
        row.SuffixOrigin = IpSuffixOriginManual;
        row.ValidLifetime = 0xFFFFFFFF;
        row.PreferredLifetime = 0xFFFFFFFF;
    }
    if (address.family == kFamilyIpv4) {
        row.Address.Ipv4.sin_family = AF_INET;
        std::memcpy(&row.Address.Ipv4.sin_addr, address.bytes, 4);
    } else {
        row.Address.Ipv6.sin6_family = AF_INET6;
        std::memcpy(&row.Address.Ipv6.sin6_addr, address.bytes, 16);
    }
    row.InterfaceLuid.Value = luid;
    row.OnLinkPrefixLength = static_cast<UINT8>(prefixLength);
    return row;
}

// Whether the address is on the interface now; none when the system
// cannot say (no read before Windows Vista).
std::optional<bool> IsPresent(const IpAddress& address, ULONG64 luid) {
    const auto get = sys::GetUnicastIpAddressEntryEntry();
    if (get == nullptr) return std::nullopt;
    MIB_UNICASTIPADDRESS_ROW row = RowOf(address, luid, 0);
    return get(&row) == NO_ERROR;
}

// The caller's address text: strict, unicast, and its prefix in range.
std::optional<IpAddress> CheckedAddress(const WCHAR* text, DWORD prefixLength) {
    if (text == nullptr) return std::nullopt;
    const std::u16string_view view = AsUtf16(text);
    std::optional<IpAddress> address = ParseIpv4(view);
    if (!address) address = ParseIpv6(view, false);
    if (!address || !IsUnicast(*address)) return std::nullopt;
    const DWORD limit = address->family == kFamilyIpv4 ? 32 : 128;
    if (prefixLength > limit || IsSubnetBroadcast(*address, prefixLength)) return std::nullopt;
    return address;
}

DWORD AddTemporary(const WCHAR* adapterText, const WCHAR* addressText, DWORD prefixLength, DWORD* context) {
    std::string adapterName;
    const auto address = CheckedAddress(addressText, prefixLength);
    if (!CheckAdapterName(adapterText, adapterName) || !address || context == nullptr) return ERROR_INVALID_PARAMETER;
    ULONG64 luid = 0;
    DWORD index = 0;
    if (const DWORD result = InterfaceOf(adapterText, luid, index); result != NO_ERROR) return result;

    DWORD added = 0;
    if (address->family == kFamilyIpv4) {
        IPAddr value;
        std::memcpy(&value, address->bytes, 4);
        const IPMask maskValue = ::inet_addr(MaskTextOfPrefix(prefixLength).c_str());
        ULONG nteContext = 0;
        ULONG nteInstance = 0;
        if (const DWORD result = sys::AddIPAddress(value, maskValue, index, &nteContext, &nteInstance);
            result != NO_ERROR)
            return result;
        added = nteContext;
    } else {
        const auto create = sys::CreateUnicastIpAddressEntryEntry();
        if (create == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        const MIB_UNICASTIPADDRESS_ROW row = RowOf(*address, luid, prefixLength);
        if (const DWORD result = create(&row); result != NO_ERROR) return result;
    }
    // Some systems answer success and add nothing.
    if (IsPresent(*address, luid) == false) return ERROR_NOT_SUPPORTED;
    *context = added;
    return ERROR_SUCCESS;
}

DWORD DeleteTemporary(const WCHAR* adapterText, const WCHAR* addressText, DWORD context) {
    std::string adapterName;
    const auto address = CheckedAddress(addressText, 0);
    if (!CheckAdapterName(adapterText, adapterName) || !address) return ERROR_INVALID_PARAMETER;
    ULONG64 luid = 0;
    DWORD index = 0;
    if (const DWORD result = InterfaceOf(adapterText, luid, index); result != NO_ERROR) return result;
    if (address->family == kFamilyIpv4) {
        if (const DWORD result = sys::DeleteIPAddress(context); result != NO_ERROR) return result;
    } else {
        const auto remove = sys::DeleteUnicastIpAddressEntryEntry();
        if (remove == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        const MIB_UNICASTIPADDRESS_ROW row = RowOf(*address, luid, 0);
        if (const DWORD result = remove(&row); result != NO_ERROR) return result;
    }
    if (IsPresent(*address, luid) == true) return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kestrune::config

extern "C" DWORD WINAPI KestruneAddTemporaryAddress(const WCHAR* pszAdapterName, const WCHAR* pszAddress,
                                                    DWORD dwPrefixLength, DWORD* pdwContext) {
    return kestrune::capi::Guarded(
        [&] { return kestrune::config::AddTemporary(pszAdapterName, pszAddress, dwPrefixLength, pdwContext); });
}

extern "C" DWORD WINAPI KestruneDeleteTemporaryAddress(const WCHAR* pszAdapterName, const WCHAR* pszAddress,
                                                       DWORD dwContext) {
    return kestrune::capi::Guarded(
        [&] { return kestrune::config::DeleteTemporary(pszAdapterName, pszAddress, dwContext); });
}
