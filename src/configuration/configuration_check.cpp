// The caller's adapter name and record checked, and turned into the values
// the stores write: every refusal of the configuration's C functions.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../frame/c_interface.h"
#include "../net/address_parse.h"
#include "configuration_plan.h"

namespace kestrune::config {

// The text of a fixed field: up to its first NUL, none when it has none.
namespace {

template <std::size_t N>
std::optional<std::u16string_view> FieldText(const WCHAR (&field)[N]) {
    const char16_t* text = AsUtf16(field);
    for (std::size_t at = 0; at < N; ++at)
        if (text[at] == u'\0') return std::u16string_view(text, at);
    return std::nullopt;
}

}  // namespace

namespace {

std::optional<std::string> Ipv4Text(const KESTRUNE_CONFIG_ADDRESS& entry) {
    const auto text = FieldText(entry.szAddress);
    if (!text) return std::nullopt;
    const auto address = ParseIpv4(*text);
    if (!address || !IsUnicast(*address)) return std::nullopt;
    return NarrowAscii(*text);
}

}  // namespace

bool CheckAdapterName(const WCHAR* text, std::string& adapterName) {
    if (text == nullptr) return false;
    // At most one character past a GUID text is looked at.
    std::size_t length = 0;
    while (length < 39 && text[length] != L'\0') ++length;
    const std::u16string_view name(AsUtf16(text), length);
    if (!ParseAdapterName(name)) return false;
    adapterName = NarrowAscii(name);
    return true;
}

DWORD CheckRecord(const std::string& adapterName, const KESTRUNE_CONFIGURATION& config, CheckedRecord& checked) {
    if (config.dwFields == 0 || (config.dwFields & ~static_cast<DWORD>(KESTRUNE_CONFIG_ALL)) != 0)
        return ERROR_INVALID_PARAMETER;
    checked.fields = config.dwFields;
    checked.record.strAdapterName = adapterName;
    _ADAPTER_INFO& record = checked.record;

    if (config.dwFields & KESTRUNE_CONFIG_ADDRESSING) {
        if (config.cAddresses > KESTRUNE_CONFIG_MAX_ADDRESSES || config.cGateways > KESTRUNE_CONFIG_MAX_GATEWAYS)
            return ERROR_INVALID_PARAMETER;
        record.bDhcpEnabled = config.bDhcpEnabled != FALSE;
        if (record.bDhcpEnabled && (config.cAddresses != 0 || config.cGateways != 0)) return ERROR_INVALID_PARAMETER;
        for (DWORD i = 0; i < config.cAddresses; ++i) {
            const KESTRUNE_CONFIG_ADDRESS& entry = config.addresses[i];
            const auto text = Ipv4Text(entry);
            if (!text || entry.dwPrefixLength > 32 || entry.dwMetric != 0) return ERROR_INVALID_PARAMETER;
            if (IsSubnetBroadcast(*ParseIpv4(AsUtf16(entry.szAddress)), entry.dwPrefixLength))
                return ERROR_INVALID_PARAMETER;
            record.vecIpAddress.push_back({*text, MaskTextOfPrefix(entry.dwPrefixLength), 0});
        }
        for (DWORD i = 0; i < config.cGateways; ++i) {
            const KESTRUNE_CONFIG_ADDRESS& entry = config.gateways[i];
            const auto text = Ipv4Text(entry);
            if (!text || entry.dwPrefixLength != 0 || entry.dwMetric > KESTRUNE_CONFIG_MAX_METRIC)
                return ERROR_INVALID_PARAMETER;
            record.vecGateway.push_back({*text, std::to_string(entry.dwMetric), 0});
        }
    }
    if (config.dwFields & KESTRUNE_CONFIG_DNS_IPV4) {
        if (config.cDnsServers > KESTRUNE_CONFIG_MAX_DNS_SERVERS) return ERROR_INVALID_PARAMETER;
        for (DWORD i = 0; i < config.cDnsServers; ++i) {
            const auto text = Ipv4Text(config.dnsServers[i]);
            if (!text || config.dnsServers[i].dwPrefixLength != 0 || config.dnsServers[i].dwMetric != 0)
                return ERROR_INVALID_PARAMETER;
            record.vecDnsServer.push_back({*text, "", 0});
        }
        record.bAutoDns = config.cDnsServers == 0;
    }
    if (config.dwFields & KESTRUNE_CONFIG_DNS_IPV6) {
        if (config.cIpv6DnsServers > KESTRUNE_CONFIG_MAX_DNS_SERVERS) return ERROR_INVALID_PARAMETER;
        for (DWORD i = 0; i < config.cIpv6DnsServers; ++i) {
            const KESTRUNE_CONFIG_ADDRESS& entry = config.ipv6DnsServers[i];
            const auto text = FieldText(entry.szAddress);
            const auto address = text ? ParseIpv6(*text, true) : std::nullopt;
            if (!address || !IsUnicast(*address) || entry.dwPrefixLength != 0 || entry.dwMetric != 0)
                return ERROR_INVALID_PARAMETER;
            // Stored in the recommended form, as the listings show it.
            checked.ipv6Servers.push_back(NarrowAscii<wchar_t>(AddressText(*address)));
        }
    }
    if (config.dwFields & KESTRUNE_CONFIG_DNS_SUFFIX) {
        const auto text = FieldText(config.szDnsSuffix);
        if (!text || !IsDnsSuffix(*text)) return ERROR_INVALID_PARAMETER;
        checked.suffix = NarrowAscii(*text);
    }
    return ERROR_SUCCESS;
}

DWORD CheckCaller(const WCHAR* adapterText, const KESTRUNE_CONFIGURATION* config, std::string& adapterName,
                  CheckedRecord& checked) {
    if (!CheckAdapterName(adapterText, adapterName)) return ERROR_INVALID_PARAMETER;
    auto ours = std::make_unique<KESTRUNE_CONFIGURATION>();
    if (capi::ReadFromCaller(config, *ours, KESTRUNE_CONFIGURATION_V1_SIZE) != ERROR_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    return CheckRecord(adapterName, *ours, checked);
}

}  // namespace kestrune::config
