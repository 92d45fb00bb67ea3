// The configuration side of the C interface: adapter identity lookups, the
// stored configuration of both families read into a record, compared with
// one and applied from one on the caller's thread.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../frame/c_interface.h"
#include "../frame/lock.h"
#include "../frame/system_calls.h"
#include "../net/address_parse.h"
#include "configuration.h"
#include "configuration_plan.h"
#include "../adapter/identity_text.h"
#include "restart_command.h"
#include "../adapter/tcpip_text.h"

namespace kestrune::config {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR is UTF-16");

const char kIpv6InterfacesKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\";

std::u16string_view Utf16(const WCHAR* text) { return std::u16string_view(reinterpret_cast<const char16_t*>(text)); }

// The text of a fixed field: up to its first NUL, none when it has none.
namespace {

template <std::size_t N>
std::optional<std::u16string_view> FieldText(const WCHAR (&field)[N]) {
    const auto* text = reinterpret_cast<const char16_t*>(field);
    for (std::size_t at = 0; at < N; ++at)
        if (text[at] == u'\0') return std::u16string_view(text, at);
    return std::nullopt;
}

}  // namespace

std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t c : text) narrow.push_back(static_cast<char>(c));
    return narrow;
}

namespace {

std::string NarrowWide(const std::wstring& text) {
    return Narrow(std::u16string_view(reinterpret_cast<const char16_t*>(text.c_str()), text.size()));
}

template <std::size_t N>
void CopyField(std::u16string_view text, WCHAR (&field)[N]) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), (text.size() < N ? text.size() : N - 1) * sizeof(WCHAR));
}

std::optional<std::string> Ipv4Text(const KESTRUNE_CONFIG_ADDRESS& entry) {
    const auto text = FieldText(entry.szAddress);
    if (!text) return std::nullopt;
    const auto address = ParseIpv4(*text);
    if (!address || !IsUnicast(*address)) return std::nullopt;
    return Narrow(*text);
}

}  // namespace

bool CheckAdapterName(const WCHAR* text, std::string& adapterName) {
    if (text == nullptr) return false;
    // At most one character past a GUID text is looked at.
    std::size_t length = 0;
    while (length < 39 && text[length] != L'\0') ++length;
    const std::u16string_view name(reinterpret_cast<const char16_t*>(text), length);
    if (!ParseAdapterName(name)) return false;
    adapterName = Narrow(name);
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
            if (IsSubnetBroadcast(*ParseIpv4(Utf16(entry.szAddress)), entry.dwPrefixLength))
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
            checked.ipv6Servers.push_back(NarrowWide(AddressText(*address)));
        }
    }
    if (config.dwFields & KESTRUNE_CONFIG_DNS_SUFFIX) {
        const auto text = FieldText(config.szDnsSuffix);
        if (!text || !IsDnsSuffix(*text)) return ERROR_INVALID_PARAMETER;
        checked.suffix = Narrow(*text);
    }
    return ERROR_SUCCESS;
}

DWORD StoredPlan::Prepare(const CheckedRecord& checked, REGSAM access) {
    const std::string& name = checked.record.strAdapterName;
    const auto ipv4Path = InterfaceKeyPath(name, LeadBytes());
    if (!ipv4Path) return ERROR_INVALID_PARAMETER;
    LONG opened = ipv4Key_.Open(HKEY_LOCAL_MACHINE, ipv4Path->c_str(), access);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    if (checked.fields & KESTRUNE_CONFIG_DNS_IPV6) {
        opened = ipv6Key_.Open(HKEY_LOCAL_MACHINE, (kIpv6InterfacesKey + name).c_str(), access);
        if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    }

    // Everything is encoded before anything is written.
    if (!values_.Encode(checked.record)) return ERROR_INVALID_PARAMETER;
    // Eight IPv4 servers always fit the 256 bytes that the listings read;
    // the IPv6 ones may not.
    const ValueWrite nameServer = values_.NameServer();
    ipv6Servers_ = NameServerTextOfList(checked.ipv6Servers);
    if (ipv6Servers_.size() + 1 > kStoredValueBytes) return ERROR_INVALID_PARAMETER;
    suffix_ = checked.suffix;

    writes_.clear();
    bits_.clear();
    if (checked.fields & KESTRUNE_CONFIG_ADDRESSING) {
        for (const ValueWrite& write : values_.Addressing()) {
            writes_.push_back({&ipv4Key_, write});
            const std::string value = write.name;
            bits_.push_back(value == "IPAddress"        ? KESTRUNE_VALUE_IP_ADDRESS
                            : value == "SubnetMask"     ? KESTRUNE_VALUE_SUBNET_MASK
                            : value == "DefaultGateway" ? KESTRUNE_VALUE_DEFAULT_GATEWAY
                            : value == "EnableDHCP"     ? KESTRUNE_VALUE_ENABLE_DHCP
                                                        : KESTRUNE_VALUE_GATEWAY_METRIC);
        }
    }
    if (checked.fields & KESTRUNE_CONFIG_DNS_IPV4) {
        writes_.push_back({&ipv4Key_, nameServer});
        bits_.push_back(KESTRUNE_VALUE_NAME_SERVER);
    }
    if (checked.fields & KESTRUNE_CONFIG_DNS_SUFFIX) {
        writes_.push_back({&ipv4Key_, {"Domain", REG_SZ, suffix_.c_str(), static_cast<DWORD>(suffix_.size() + 1)}});
        bits_.push_back(KESTRUNE_VALUE_DOMAIN);
    }
    if (checked.fields & KESTRUNE_CONFIG_DNS_IPV6) {
        writes_.push_back(
            {&ipv6Key_, {"NameServer", REG_SZ, ipv6Servers_.c_str(), static_cast<DWORD>(ipv6Servers_.size() + 1)}});
        bits_.push_back(KESTRUNE_VALUE_IPV6_NAME_SERVER);
    }
    return ERROR_SUCCESS;
}

std::vector<KeyedWrite> StoredPlan::Restores(const std::vector<SavedValue>& replaced) const {
    std::vector<KeyedWrite> restores = writes_;
    for (std::size_t at = 0; at < restores.size() && at < replaced.size(); ++at) restores[at].restore = &replaced[at];
    return restores;
}

// The stored bytes a write of ASCII text or a DWORD leaves, as the wide
// reading that saved the old value gives them.
std::vector<BYTE> StoredFormOf(const ValueWrite& write) {
    const auto* bytes = static_cast<const BYTE*>(write.data);
    if (write.type != REG_SZ && write.type != REG_MULTI_SZ) return std::vector<BYTE>(bytes, bytes + write.bytes);
    std::vector<BYTE> wide;
    for (DWORD at = 0; at < write.bytes; ++at) {
        wide.push_back(bytes[at]);
        wide.push_back(0);
    }
    return wide;
}

namespace {

// The texts of a value saved in wide form.
std::u16string WideText(const SavedValue& value) {
    std::u16string text(value.bytes.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(&text[0], value.bytes.data(), text.size() * 2);
    const std::size_t end = text.find(u'\0');
    return end == std::u16string::npos ? text : text.substr(0, end);
}

std::vector<std::u16string> WideList(const SavedValue& value) {
    std::u16string all(value.bytes.size() / 2, u'\0');
    if (!all.empty()) std::memcpy(&all[0], value.bytes.data(), all.size() * 2);
    std::vector<std::u16string> list;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find(u'\0', at);
        const std::u16string piece = all.substr(at, end == std::u16string::npos ? end : end - at);
        if (piece.empty()) break;
        list.push_back(piece);
        if (end == std::u16string::npos) break;
        at = end + 1;
    }
    return list;
}

bool IsText(const SavedValue& value) { return value.exists && (value.type == REG_SZ || value.type == REG_EXPAND_SZ); }
bool IsList(const SavedValue& value) { return value.exists && value.type == REG_MULTI_SZ; }

// Servers of a "NameServer" text, separated by commas or blanks.
std::vector<std::u16string> ServersOf(const std::u16string& text) {
    std::vector<std::u16string> servers;
    std::u16string piece;
    for (const char16_t c : text + u",") {
        if (c == u',' || c == u' ') {
            if (!piece.empty()) servers.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    return servers;
}

// The entries "0.0.0.0" and empty ones stand for no address.
bool IsNoAddress(const std::u16string& text) { return text.empty() || text == u"0.0.0.0"; }

DWORD ReadAddressing(const RegistryKey& key, KESTRUNE_CONFIGURATION& config) {
    SavedValue dhcp, addresses, masks, gateways, metrics;
    for (auto [name, value] : {std::pair<const char*, SavedValue*>{"EnableDHCP", &dhcp},
                               {"IPAddress", &addresses},
                               {"SubnetMask", &masks},
                               {"DefaultGateway", &gateways},
                               {"DefaultGatewayMetric", &metrics}}) {
        if (const LONG result = key.SaveValue(name, *value); result != ERROR_SUCCESS) return result;
    }
    DWORD dhcpValue = 0;
    if (dhcp.exists && dhcp.type == REG_DWORD && dhcp.bytes.size() == 4) std::memcpy(&dhcpValue, dhcp.bytes.data(), 4);
    config.bDhcpEnabled = dhcpValue != 0;
    if (config.bDhcpEnabled) return ERROR_SUCCESS;

    const std::vector<std::u16string> addressList =
        IsList(addresses) ? WideList(addresses) : std::vector<std::u16string>();
    const std::vector<std::u16string> maskList = IsList(masks) ? WideList(masks) : std::vector<std::u16string>();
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
    const std::vector<std::u16string> gatewayList =
        IsList(gateways) ? WideList(gateways) : std::vector<std::u16string>();
    const std::vector<std::u16string> metricList = IsList(metrics) ? WideList(metrics) : std::vector<std::u16string>();
    for (std::size_t i = 0; i < gatewayList.size(); ++i) {
        if (IsNoAddress(gatewayList[i])) continue;
        DWORD metric = 0;
        if (i < metricList.size()) {
            const std::u16string& text = metricList[i];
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
    if (const LONG result = key.SaveValue("NameServer", value); result != ERROR_SUCCESS) return result;
    if (!IsText(value)) return ERROR_SUCCESS;
    for (const std::u16string& server : ServersOf(WideText(value))) {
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

DWORD ReadStored(const std::string& adapterName, KESTRUNE_CONFIGURATION& config) {
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    const auto path = InterfaceKeyPath(adapterName, LeadBytes());
    if (!path) return ERROR_INVALID_PARAMETER;
    RegistryKey ipv4;
    const LONG opened = ipv4.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_READ);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    if (const DWORD result = ReadAddressing(ipv4, config); result != ERROR_SUCCESS) return result;
    if (const DWORD result = ReadServers(ipv4, false, config.cDnsServers, config.dnsServers); result != ERROR_SUCCESS)
        return result;
    SavedValue domain;
    if (const LONG result = ipv4.SaveValue("Domain", domain); result != ERROR_SUCCESS) return result;
    if (IsText(domain)) {
        const std::u16string text = WideText(domain);
        if (text.size() >= 256) return ERROR_INVALID_DATA;
        CopyField(text, config.szDnsSuffix);
    }
    config.dwFields = KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_SUFFIX;

    RegistryKey ipv6;
    if (ipv6.Open(HKEY_LOCAL_MACHINE, (kIpv6InterfacesKey + adapterName).c_str(), KEY_READ) == ERROR_SUCCESS) {
        if (const DWORD result = ReadServers(ipv6, true, config.cIpv6DnsServers, config.ipv6DnsServers);
            result != ERROR_SUCCESS)
            return result;
        config.dwFields |= KESTRUNE_CONFIG_DNS_IPV6;
    }
    return ERROR_SUCCESS;
}

DWORD ReadConnectionName(const std::string& adapterName, std::u16string& name) {
    const auto path = ConnectionKeyPath(adapterName, LeadBytes());
    RegistryKey key;
    if (!path || key.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_READ) != ERROR_SUCCESS) return ERROR_NOT_FOUND;
    // Read in wide form: names outside the ANSI code page come whole.
    SavedValue value;
    if (key.SaveValue("Name", value) != ERROR_SUCCESS || !IsText(value)) return ERROR_NOT_FOUND;
    name = WideText(value);
    return ERROR_SUCCESS;
}

_ADAPTER_INFO StoredAddressing(const std::string& adapterName) {
    _ADAPTER_INFO addressing;
    addressing.strAdapterName = adapterName;
    KESTRUNE_CONFIGURATION stored;
    if (ReadStored(adapterName, stored) != ERROR_SUCCESS || stored.bDhcpEnabled) {
        addressing.bDhcpEnabled = true;
        return addressing;
    }
    for (DWORD i = 0; i < stored.cAddresses; ++i)
        addressing.vecIpAddress.push_back(
            {Narrow(Utf16(stored.addresses[i].szAddress)), MaskTextOfPrefix(stored.addresses[i].dwPrefixLength), 0});
    return addressing;
}

DWORD PreparePush(const CheckedRecord& checked, PushPlan& push) {
    if (checked.fields & KESTRUNE_CONFIG_ADDRESSING) {
        push.notified = _ADAPTER_INFO();
        push.notified.strAdapterName = checked.record.strAdapterName;
        push.notified.bDhcpEnabled = checked.record.bDhcpEnabled;
        push.notified.vecIpAddress = checked.record.vecIpAddress;
    } else {
        // The addressing stays as stored: the service is told of that one.
        push.notified = StoredAddressing(checked.record.strAdapterName);
    }
    push.restart = false;
    if (MajorVersionIsSixOrHigher() &&
        ReadConnectionName(checked.record.strAdapterName, push.connectionName) == ERROR_SUCCESS) {
        // The command must stand quoted and fit a command line (32,767
        // characters), or the restart could not happen.
        if (!CanStandQuoted(push.connectionName) ||
            ConnectionAdminCommand(u"", push.connectionName, false).size() + MAX_PATH >= 32767)
            return ERROR_INVALID_PARAMETER;
        push.restart = true;
    }
    return ERROR_SUCCESS;
}

namespace {

// A function's own static rather than a global: the DLL runs no static
// constructors.
Lock& StoreLock() {
    static Lock lock;
    return lock;
}

}  // namespace

DWORD RunStages(const std::vector<KeyedWrite>& writes, const PushPlan& push, StageSink& sink,
                std::vector<SavedValue>* replaced) {
    constexpr DWORD kRestartStepMs = 10000;
    {
        // One store at a time in the process: two applies to one adapter
        // never mix their values.
        Held held(StoreLock());
        if (const LONG result = WriteAllOrNone(writes, replaced); result != ERROR_SUCCESS) return result;
    }
    sink.Reached(KESTRUNE_APPLY_STAGE_STORED);
    if (sink.Stopping()) return ERROR_SUCCESS;
    NotifyAddressing(push.notified);
    sink.Reached(KESTRUNE_APPLY_STAGE_NOTIFIED);
    if (!push.restart || sink.Stopping()) return ERROR_SUCCESS;
    // Once disabled, the connection is always enabled again, stopped or not.
    StartConnectionCommand(push.connectionName, false);
    sink.Reached(KESTRUNE_APPLY_STAGE_DISABLED);
    sink.Wait(kRestartStepMs);
    StartConnectionCommand(push.connectionName, true);
    sink.Reached(KESTRUNE_APPLY_STAGE_ENABLED);
    sink.Wait(kRestartStepMs);
    return ERROR_SUCCESS;
}

void SleepingSink::Wait(DWORD milliseconds) { sys::Sleep(milliseconds); }

DWORD CheckCaller(const WCHAR* adapterText, const KESTRUNE_CONFIGURATION* config, std::string& adapterName,
                  CheckedRecord& checked) {
    if (!CheckAdapterName(adapterText, adapterName)) return ERROR_INVALID_PARAMETER;
    auto ours = std::make_unique<KESTRUNE_CONFIGURATION>();
    if (capi::ReadFromCaller(config, *ours, KESTRUNE_CONFIGURATION_V1_SIZE) != ERROR_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    return CheckRecord(adapterName, *ours, checked);
}

}  // namespace kestrune::config

using kestrune::capi::Guarded;
namespace config = kestrune::config;

namespace {

// The adapter name of a LUID, through the system's conversion.
DWORD AdapterNameOfLuid(ULONG64 luid, std::string& adapterName) {
    const auto convert = kestrune::sys::ConvertInterfaceLuidToGuidEntry();
    if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
    GUID guid{};
    if (const DWORD result = convert(&luid, &guid); result != NO_ERROR) return result;
    kestrune::AdapterGuid bytes;
    std::memcpy(bytes.bytes, &guid, sizeof bytes.bytes);
    adapterName = config::Narrow(kestrune::AdapterNameText(bytes));
    return ERROR_SUCCESS;
}

DWORD ConnectionNameOf(const std::string& adapterName, WCHAR* buffer, DWORD* capacity) {
    if (capacity == nullptr) return ERROR_INVALID_PARAMETER;
    std::u16string name;
    if (const DWORD result = config::ReadConnectionName(adapterName, name); result != ERROR_SUCCESS) return result;
    return kestrune::capi::CopyTextToCaller(
        std::wstring_view(reinterpret_cast<const wchar_t*>(name.data()), name.size()), buffer, capacity);
}

DWORD MediaSubTypeOf(const std::string& adapterName, DWORD* subType) {
    if (subType == nullptr) return ERROR_INVALID_PARAMETER;
    const auto path = kestrune::ConnectionKeyPath(adapterName, kestrune::LeadBytes());
    kestrune::RegistryKey key;
    if (!path || key.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_READ) != ERROR_SUCCESS) return ERROR_NOT_FOUND;
    kestrune::SavedValue value;
    if (key.SaveValue("MediaSubType", value) != ERROR_SUCCESS || !value.exists || value.type != REG_DWORD ||
        value.bytes.size() != sizeof(DWORD))
        return ERROR_NOT_FOUND;
    std::memcpy(subType, value.bytes.data(), sizeof(DWORD));
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" DWORD WINAPI KestruneGetConnectionName(const WCHAR* pszAdapterName, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName)) return ERROR_INVALID_PARAMETER;
        return ConnectionNameOf(adapterName, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetConnectionNameByLuid(ULONG64 ullLuid, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        if (pcchBuffer == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        return ConnectionNameOf(adapterName, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneGetMediaSubType(const WCHAR* pszAdapterName, DWORD* pdwMediaSubType) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName)) return ERROR_INVALID_PARAMETER;
        return MediaSubTypeOf(adapterName, pdwMediaSubType);
    });
}

extern "C" DWORD WINAPI KestruneGetMediaSubTypeByLuid(ULONG64 ullLuid, DWORD* pdwMediaSubType) {
    return Guarded([&]() -> DWORD {
        if (pdwMediaSubType == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        return MediaSubTypeOf(adapterName, pdwMediaSubType);
    });
}

extern "C" DWORD WINAPI KestruneLuidToAdapterName(ULONG64 ullLuid, WCHAR* pszBuffer, DWORD* pcchBuffer) {
    return Guarded([&]() -> DWORD {
        if (pcchBuffer == nullptr) return ERROR_INVALID_PARAMETER;
        std::string adapterName;
        if (const DWORD result = AdapterNameOfLuid(ullLuid, adapterName); result != ERROR_SUCCESS) return result;
        const std::wstring wide(adapterName.begin(), adapterName.end());
        return kestrune::capi::CopyTextToCaller(wide, pszBuffer, pcchBuffer);
    });
}

extern "C" DWORD WINAPI KestruneAdapterNameToLuid(const WCHAR* pszAdapterName, ULONG64* pullLuid) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (pullLuid == nullptr || !config::CheckAdapterName(pszAdapterName, adapterName))
            return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceGuidToLuidEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        const auto bytes = kestrune::ParseAdapterName(config::Utf16(pszAdapterName));
        GUID guid;
        std::memcpy(&guid, bytes->bytes, sizeof guid);
        ULONG64 luid = 0;
        if (const DWORD result = convert(&guid, &luid); result != NO_ERROR) return result;
        *pullLuid = luid;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneLuidToIndex(ULONG64 ullLuid, DWORD* pdwIfIndex) {
    return Guarded([&]() -> DWORD {
        if (pdwIfIndex == nullptr) return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceLuidToIndexEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        DWORD index = 0;
        if (const DWORD result = convert(&ullLuid, &index); result != NO_ERROR) return result;
        *pdwIfIndex = index;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneIndexToLuid(DWORD dwIfIndex, ULONG64* pullLuid) {
    return Guarded([&]() -> DWORD {
        if (pullLuid == nullptr) return ERROR_INVALID_PARAMETER;
        const auto convert = kestrune::sys::ConvertInterfaceIndexToLuidEntry();
        if (convert == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        ULONG64 luid = 0;
        if (const DWORD result = convert(dwIfIndex, &luid); result != NO_ERROR) return result;
        *pullLuid = luid;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneReadConfiguration(const WCHAR* pszAdapterName, KESTRUNE_CONFIGURATION* pConfig) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName) || pConfig == nullptr ||
            pConfig->cbSize < KESTRUNE_CONFIGURATION_V1_SIZE)
            return ERROR_INVALID_PARAMETER;
        auto read = std::make_unique<KESTRUNE_CONFIGURATION>();
        if (const DWORD result = config::ReadStored(adapterName, *read); result != ERROR_SUCCESS) return result;
        return kestrune::capi::CopyToCaller(*read, pConfig, KESTRUNE_CONFIGURATION_V1_SIZE);
    });
}

extern "C" DWORD WINAPI KestruneCompareConfiguration(const WCHAR* pszAdapterName, const KESTRUNE_CONFIGURATION* pConfig,
                                                     DWORD* pdwChangedValues) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        config::CheckedRecord checked;
        if (pdwChangedValues == nullptr) return ERROR_INVALID_PARAMETER;
        if (const DWORD result = config::CheckCaller(pszAdapterName, pConfig, adapterName, checked);
            result != ERROR_SUCCESS)
            return result;
        config::StoredPlan plan;
        if (const DWORD result = plan.Prepare(checked, KEY_READ); result != ERROR_SUCCESS) return result;
        config::PushPlan push;
        if (const DWORD result = config::PreparePush(checked, push); result != ERROR_SUCCESS) return result;
        DWORD changed = 0;
        for (std::size_t at = 0; at < plan.Writes().size(); ++at) {
            const kestrune::KeyedWrite& write = plan.Writes()[at];
            kestrune::SavedValue now;
            if (const LONG result = write.key->SaveValue(write.write.name, now); result != ERROR_SUCCESS) return result;
            if (!now.exists || now.type != write.write.type || now.bytes != config::StoredFormOf(write.write))
                changed |= plan.ValueBits()[at];
        }
        *pdwChangedValues = changed;
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneApplyConfiguration(const WCHAR* pszAdapterName, const KESTRUNE_CONFIGURATION* pConfig) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        config::CheckedRecord checked;
        if (const DWORD result = config::CheckCaller(pszAdapterName, pConfig, adapterName, checked);
            result != ERROR_SUCCESS)
            return result;
        config::StoredPlan plan;
        if (const DWORD result = plan.Prepare(checked, kestrune::RegistryKey::kAccess); result != ERROR_SUCCESS)
            return result;
        config::PushPlan push;
        if (const DWORD result = config::PreparePush(checked, push); result != ERROR_SUCCESS) return result;
        config::SleepingSink sink;
        return config::RunStages(plan.Writes(), push, sink, nullptr);
    });
}
