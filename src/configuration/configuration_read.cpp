// The stored configuration of both families read into a record, as the
// system stores it, after whatever a store that never finished had replaced
// is back.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../adapter/interrupted_store.h"
#include "../adapter/tcpip_text.h"
#include "../net/address_parse.h"
#include "configuration_plan.h"

namespace kestrune::config {

namespace {

template <std::size_t N>
void CopyField(std::u16string_view text, WCHAR (&field)[N]) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), (text.size() < N ? text.size() : N - 1) * sizeof(WCHAR));
}

}  // namespace

// The texts of a value saved in wide form.
std::u16string WideText(const SavedValue& value) {
    std::u16string text(value.bytes.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(&text[0], value.bytes.data(), text.size() * 2);
    const std::size_t end = text.find(u'\0');
    return end == std::u16string::npos ? text : text.substr(0, end);
}

namespace {

// The entries of a list value saved in wide form, as views into `all`,
// which receives its characters.
std::vector<std::u16string_view> WideList(const SavedValue& value, std::u16string& all) {
    all.assign(value.bytes.size() / 2, u'\0');
    if (!all.empty()) std::memcpy(&all[0], value.bytes.data(), all.size() * 2);
    std::vector<std::u16string_view> list;
    const std::u16string_view chars(all);
    std::size_t at = 0;
    while (at < chars.size()) {
        const std::size_t end = chars.find(u'\0', at);
        const std::u16string_view piece = chars.substr(at, end == std::u16string_view::npos ? end : end - at);
        if (piece.empty()) break;
        list.push_back(piece);
        if (end == std::u16string_view::npos) break;
        at = end + 1;
    }
    return list;
}

}  // namespace

bool IsText(const SavedValue& value) { return value.exists && (value.type == REG_SZ || value.type == REG_EXPAND_SZ); }

namespace {

bool IsList(const SavedValue& value) { return value.exists && value.type == REG_MULTI_SZ; }

// Servers of a "NameServer" text, separated by commas or blanks, as views
// into it.
std::vector<std::u16string_view> ServersOf(std::u16string_view text) {
    std::vector<std::u16string_view> servers;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != u',' && text[at] != u' ') continue;
        if (at > start) servers.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return servers;
}

// The entries "0.0.0.0" and empty ones stand for no address.
bool IsNoAddress(std::u16string_view text) { return text.empty() || text == u"0.0.0.0"; }

DWORD ReadAddressing(const RegistryKey& key, KESTRUNE_CONFIGURATION& config) {
    SavedValue dhcp, addresses, masks, gateways, metrics;
    for (auto [name, value] : {std::pair<const wchar_t*, SavedValue*>{L"EnableDHCP", &dhcp},
                               {L"IPAddress", &addresses},
                               {L"SubnetMask", &masks},
                               {L"DefaultGateway", &gateways},
                               {L"DefaultGatewayMetric", &metrics}}) {
        if (const LONG result = key.SaveValue(name, *value); result != ERROR_SUCCESS) return result;
    }
    DWORD dhcpValue = 0;
    if (dhcp.exists && dhcp.type == REG_DWORD && dhcp.bytes.size() == 4) std::memcpy(&dhcpValue, dhcp.bytes.data(), 4);
    config.bDhcpEnabled = dhcpValue != 0;
    if (config.bDhcpEnabled) return ERROR_SUCCESS;

    std::u16string addressChars, maskChars, gatewayChars, metricChars;
    using List = std::vector<std::u16string_view>;
    const List addressList = IsList(addresses) ? WideList(addresses, addressChars) : List();
    const List maskList = IsList(masks) ? WideList(masks, maskChars) : List();
    for (std::size_t i = 0; i < addressList.size(); ++i) {
        if (IsNoAddress(addressList[i])) continue;
        const auto address = ParseIpv4(addressList[i]);
        const auto mask = i < maskList.size() ? ParseIpv4(maskList[i]) : std::nullopt;
        const auto prefix = mask ? PrefixOfMask(*mask) : std::nullopt;
        if (!address || !prefix || config.cAddresses >= KESTRUNE_CONFIG_MAX_ADDRESSES) return ERROR_INVALID_DATA;
        KESTRUNE_CONFIG_ADDRESS& entry = config.addresses[config.cAddresses++];
        CopyField(addressList[i], entry.szAddress);
        entry.dwPrefixLength = *prefix;
    }
    const List gatewayList = IsList(gateways) ? WideList(gateways, gatewayChars) : List();
    const List metricList = IsList(metrics) ? WideList(metrics, metricChars) : List();
    for (std::size_t i = 0; i < gatewayList.size(); ++i) {
        if (IsNoAddress(gatewayList[i])) continue;
        DWORD metric = 0;
        if (i < metricList.size()) {
            const std::u16string_view text = metricList[i];
            if (text.empty() || text.size() > 4) return ERROR_INVALID_DATA;
            for (const char16_t c : text) {
                if (c < u'0' || c > u'9') return ERROR_INVALID_DATA;
                metric = metric * 10 + (c - u'0');
            }
        }
        if (!ParseIpv4(gatewayList[i]) || config.cGateways >= KESTRUNE_CONFIG_MAX_GATEWAYS) return ERROR_INVALID_DATA;
        KESTRUNE_CONFIG_ADDRESS& entry = config.gateways[config.cGateways++];
        CopyField(gatewayList[i], entry.szAddress);
        entry.dwMetric = metric;
    }
    return ERROR_SUCCESS;
}

// Reads "NameServer" of `key` into `count` entries of `servers`.
DWORD ReadServers(const RegistryKey& key, bool ipv6, DWORD& count, KESTRUNE_CONFIG_ADDRESS* servers) {
    SavedValue value;
    if (const LONG result = key.SaveValue(L"NameServer", value); result != ERROR_SUCCESS) return result;
    if (!IsText(value)) return ERROR_SUCCESS;
    const std::u16string text = WideText(value);
    for (const std::u16string_view server : ServersOf(text)) {
        if (ipv6 ? !ParseIpv6(server, true) : (server == u"0.0.0.0" || !ParseIpv4(server))) {
            if (!ipv6 && server == u"0.0.0.0") continue;
            return ERROR_INVALID_DATA;
        }
        if (count >= KESTRUNE_CONFIG_MAX_DNS_SERVERS || server.size() >= 64) return ERROR_INVALID_DATA;
        CopyField(server, servers[count++].szAddress);
    }
    return ERROR_SUCCESS;
}

}  // namespace

namespace {

DWORD ReadValues(const std::string& path, const std::string& ipv6Path, KESTRUNE_CONFIGURATION& config) {
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    RegistryKey ipv4;
    const LONG opened = ipv4.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    if (const DWORD result = ReadAddressing(ipv4, config); result != ERROR_SUCCESS) return result;
    if (const DWORD result = ReadServers(ipv4, false, config.cDnsServers, config.dnsServers); result != ERROR_SUCCESS)
        return result;
    SavedValue domain;
    if (const LONG result = ipv4.SaveValue(L"Domain", domain); result != ERROR_SUCCESS) return result;
    if (IsText(domain)) {
        const std::u16string text = WideText(domain);
        if (text.size() >= 256) return ERROR_INVALID_DATA;
        CopyField(text, config.szDnsSuffix);
    }
    config.dwFields = KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_SUFFIX;

    RegistryKey ipv6;
    if (ipv6.Open(HKEY_LOCAL_MACHINE, ipv6Path.c_str(), KEY_READ) == ERROR_SUCCESS) {
        if (const DWORD result = ReadServers(ipv6, true, config.cIpv6DnsServers, config.ipv6DnsServers);
            result != ERROR_SUCCESS)
            return result;
        config.dwFields |= KESTRUNE_CONFIG_DNS_IPV6;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadStored(const std::string& adapterName, KESTRUNE_CONFIGURATION& config) {
    const auto path = InterfaceKeyPath(adapterName, LeadBytes());
    const auto ipv6Path = Ipv6InterfaceKeyPath(adapterName, LeadBytes());
    if (!path || !ipv6Path) return ERROR_INVALID_PARAMETER;
    // One record whole: read without the lock when no store came between,
    // else under it, after a store that never finished is put back.
    return static_cast<DWORD>(
        ReadWhole(adapterName, LeadBytes(), [&] { return ReadValues(*path, *ipv6Path, config); }));
}

}  // namespace kestrune::config
