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
#include "../frame/system_calls.h"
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

bool IsText(const SavedValue& value) { return value.exists && (value.type == REG_SZ || value.type == REG_EXPAND_SZ); }

namespace {

// A value read in wide form, as the reading needs it: into the object
// itself when it fits (every value a record can hold does), else into the
// heap, so that a reading allocates nothing for its values.
class WideValue {
public:
    WideValue() = default;
    WideValue(const WideValue&) = delete;
    WideValue& operator=(const WideValue&) = delete;
    // A missing value reads as not existing (ERROR_SUCCESS).
    LONG Read(const RegistryKey& key, const wchar_t* name) {
        exists_ = false;
        larger_.clear();
        char16_t* buffer = inline_;
        DWORD capacity = sizeof inline_;
        // Only a larger value is read again at the size it reported (and
        // again should it grow in between).
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD bytes = capacity;
            const LONG result =
                sys::RegQueryValueExW(key.get(), name, nullptr, &type_, reinterpret_cast<BYTE*>(buffer), &bytes);
            if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
            if (result == ERROR_MORE_DATA) {
                if (bytes == MAXDWORD) return ERROR_MORE_DATA;
                const DWORD next = bytes > capacity ? bytes + 2 : capacity * 2;
                larger_.assign(next / 2, u'\0');
                buffer = &larger_[0];
                capacity = static_cast<DWORD>(larger_.size() * 2);
                continue;
            }
            if (result != ERROR_SUCCESS) return result;
            if (bytes > capacity) return ERROR_MORE_DATA;
            exists_ = true;
            bytes_ = bytes;
            chars_ = std::u16string_view(buffer, bytes / 2);
            return ERROR_SUCCESS;
        }
        return ERROR_MORE_DATA;
    }
    bool IsList() const { return exists_ && type_ == REG_MULTI_SZ; }
    bool IsText() const { return exists_ && (type_ == REG_SZ || type_ == REG_EXPAND_SZ); }
    bool IsDword() const { return exists_ && type_ == REG_DWORD && bytes_ == 4; }
    // A list's characters (none unless it is a list); a text up to its first NUL.
    std::u16string_view List() const { return IsList() ? chars_ : std::u16string_view(); }
    std::u16string_view Text() const { return chars_.substr(0, chars_.find(u'\0')); }
    DWORD Dword() const {
        DWORD value = 0;
        std::memcpy(&value, chars_.data(), sizeof value);
        return value;
    }

private:
    char16_t inline_[512];
    std::u16string larger_;
    bool exists_ = false;
    DWORD type_ = REG_NONE;
    DWORD bytes_ = 0;
    std::u16string_view chars_;
};

// The entries of a list's characters in turn, up to the first empty one.
class ListEntries {
public:
    explicit ListEntries(std::u16string_view chars) : chars_(chars) {}
    // False (and `entry` empty) past the last entry.
    bool Next(std::u16string_view& entry) {
        entry = std::u16string_view();
        if (at_ >= chars_.size()) return false;
        const std::size_t end = chars_.find(u'\0', at_);
        entry = chars_.substr(at_, end == std::u16string_view::npos ? end : end - at_);
        at_ = entry.empty() || end == std::u16string_view::npos ? chars_.size() : end + 1;
        return !entry.empty();
    }

private:
    std::u16string_view chars_;
    std::size_t at_ = 0;
};

// The entries "0.0.0.0" and empty ones stand for no address.
bool IsNoAddress(std::u16string_view text) { return text.empty() || text == u"0.0.0.0"; }

DWORD ReadAddressing(const RegistryKey& key, KESTRUNE_CONFIGURATION& config) {
    WideValue dhcp, first, second;
    if (const LONG result = dhcp.Read(key, L"EnableDHCP"); result != ERROR_SUCCESS) return result;
    config.bDhcpEnabled = dhcp.IsDword() && dhcp.Dword() != 0;

    // Each address with the mask of its position.
    if (const LONG result = first.Read(key, L"IPAddress"); result != ERROR_SUCCESS) return result;
    if (const LONG result = second.Read(key, L"SubnetMask"); result != ERROR_SUCCESS) return result;
    if (!config.bDhcpEnabled) {
        ListEntries addresses(first.List()), masks(second.List());
        std::u16string_view address, maskText;
        while (addresses.Next(address)) {
            const bool hasMask = masks.Next(maskText);
            if (IsNoAddress(address)) continue;
            const auto parsed = ParseIpv4(address);
            const auto mask = hasMask ? ParseIpv4(maskText) : std::nullopt;
            const auto prefix = mask ? PrefixOfMask(*mask) : std::nullopt;
            if (!parsed || !prefix || config.cAddresses >= KESTRUNE_CONFIG_MAX_ADDRESSES) return ERROR_INVALID_DATA;
            KESTRUNE_CONFIG_ADDRESS& entry = config.addresses[config.cAddresses++];
            CopyField(address, entry.szAddress);
            entry.dwPrefixLength = *prefix;
        }
    }

    // Each gateway with the metric of its position.
    if (const LONG result = first.Read(key, L"DefaultGateway"); result != ERROR_SUCCESS) return result;
    if (const LONG result = second.Read(key, L"DefaultGatewayMetric"); result != ERROR_SUCCESS) return result;
    if (config.bDhcpEnabled) return ERROR_SUCCESS;
    ListEntries gateways(first.List()), metrics(second.List());
    std::u16string_view gateway, text;
    while (gateways.Next(gateway)) {
        const bool hasMetric = metrics.Next(text);
        if (IsNoAddress(gateway)) continue;
        DWORD metric = 0;
        if (hasMetric) {
            if (text.size() > 4) return ERROR_INVALID_DATA;
            for (const char16_t c : text) {
                if (c < u'0' || c > u'9') return ERROR_INVALID_DATA;
                metric = metric * 10 + (c - u'0');
            }
        }
        if (!ParseIpv4(gateway) || config.cGateways >= KESTRUNE_CONFIG_MAX_GATEWAYS) return ERROR_INVALID_DATA;
        KESTRUNE_CONFIG_ADDRESS& entry = config.gateways[config.cGateways++];
        CopyField(gateway, entry.szAddress);
        entry.dwMetric = metric;
    }
    return ERROR_SUCCESS;
}

// Reads "NameServer" of `key` into `count` entries of `servers`: servers
// separated by commas or blanks.
DWORD ReadServers(const RegistryKey& key, bool ipv6, DWORD& count, KESTRUNE_CONFIG_ADDRESS* servers) {
    WideValue value;
    if (const LONG result = value.Read(key, L"NameServer"); result != ERROR_SUCCESS) return result;
    if (!value.IsText()) return ERROR_SUCCESS;
    const std::u16string_view text = value.Text();
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != u',' && text[at] != u' ') continue;
        const std::u16string_view server = text.substr(start, at - start);
        start = at + 1;
        if (server.empty() || (!ipv6 && server == u"0.0.0.0")) continue;
        if (ipv6 ? !ParseIpv6(server, true) : !ParseIpv4(server)) return ERROR_INVALID_DATA;
        if (count >= KESTRUNE_CONFIG_MAX_DNS_SERVERS || server.size() >= 64) return ERROR_INVALID_DATA;
        CopyField(server, servers[count++].szAddress);
    }
    return ERROR_SUCCESS;
}

DWORD ReadValues(const std::string& path, const std::string& ipv6Path, KESTRUNE_CONFIGURATION& config) {
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    RegistryKey ipv4;
    const LONG opened = ipv4.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    if (const DWORD result = ReadAddressing(ipv4, config); result != ERROR_SUCCESS) return result;
    if (const DWORD result = ReadServers(ipv4, false, config.cDnsServers, config.dnsServers); result != ERROR_SUCCESS)
        return result;
    WideValue domain;
    if (const LONG result = domain.Read(ipv4, L"Domain"); result != ERROR_SUCCESS) return result;
    if (domain.IsText()) {
        if (domain.Text().size() >= 256) return ERROR_INVALID_DATA;
        CopyField(domain.Text(), config.szDnsSuffix);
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
    if (!path || !ipv6Path) {
        std::memset(&config, 0, sizeof config);
        return ERROR_INVALID_PARAMETER;
    }
    // One record whole: read without the lock when no store came between,
    // else under it, after a store that never finished is put back.
    return static_cast<DWORD>(
        ReadWhole(adapterName, LeadBytes(), [&] { return ReadValues(*path, *ipv6Path, config); }));
}

}  // namespace kestrune::config
