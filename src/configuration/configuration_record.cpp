// The stored configuration compared with a record and applied from one on
// the caller's thread: the plan of the values to store, the notifications
// and the restart, and the stages that run them.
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
#include "../frame/c_interface.h"
#include "../frame/system_calls.h"
#include "../net/address_parse.h"
#include "configuration.h"
#include "configuration_plan.h"
#include "restart_command.h"

namespace kestrune::config {

DWORD StoredPlan::Prepare(const CheckedRecord& checked, REGSAM access) {
    adapterName_ = checked.record.strAdapterName;
    const auto ipv4Path = InterfaceKeyPath(adapterName_, LeadBytes());
    const auto ipv6Path = Ipv6InterfaceKeyPath(adapterName_, LeadBytes());
    if (!ipv4Path || !ipv6Path) return ERROR_INVALID_PARAMETER;
    LONG opened = ipv4Key_.Open(HKEY_LOCAL_MACHINE, ipv4Path->c_str(), access);
    if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND ? ERROR_NOT_FOUND : opened;
    if (checked.fields & KESTRUNE_CONFIG_DNS_IPV6) {
        opened = ipv6Key_.Open(HKEY_LOCAL_MACHINE, ipv6Path->c_str(), access);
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
            {NarrowAscii<char16_t>(AsUtf16(stored.addresses[i].szAddress)), MaskTextOfPrefix(stored.addresses[i].dwPrefixLength), 0});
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

DWORD RunStages(const StoredPlan& plan, const std::vector<KeyedWrite>& writes, const PushPlan& push, StageSink& sink,
                std::vector<SavedValue>* replaced, Stop stop) {
    constexpr DWORD kRestartStepMs = 10000;
    // One store of an adapter at a time, across processes, and whole even
    // when the process ends in the middle: two applies never mix their values.
    if (const LONG result = StoreWhole(plan.AdapterName(), LeadBytes(), plan.Ipv4Key(), writes, replaced);
        result != ERROR_SUCCESS)
        return result;
    const bool mayStop = stop == Stop::AfterAnyStage;
    sink.Reached(KESTRUNE_APPLY_STAGE_STORED);
    if (mayStop && sink.Stopping()) return ERROR_SUCCESS;
    NotifyAddressing(push.notified);
    sink.Reached(KESTRUNE_APPLY_STAGE_NOTIFIED);
    if (!push.restart || (mayStop && sink.Stopping())) return ERROR_SUCCESS;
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

}  // namespace kestrune::config

using kestrune::capi::Guarded;
namespace config = kestrune::config;

extern "C" DWORD WINAPI KestruneReadConfiguration(const WCHAR* pszAdapterName, KESTRUNE_CONFIGURATION* pConfig) {
    return Guarded([&]() -> DWORD {
        std::string adapterName;
        if (!config::CheckAdapterName(pszAdapterName, adapterName) || pConfig == nullptr ||
            pConfig->cbSize < KESTRUNE_CONFIGURATION_V1_SIZE)
            return ERROR_INVALID_PARAMETER;
        // Not zeroed here: the reading starts from zero itself.
        std::unique_ptr<KESTRUNE_CONFIGURATION> read(new KESTRUNE_CONFIGURATION);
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
        // Compared with the values as a reader sees them: one record whole.
        DWORD changed = 0;
        const LONG read = kestrune::ReadWhole(adapterName, kestrune::LeadBytes(), [&]() -> DWORD {
            changed = 0;
            config::StoredPlan plan;
            if (const DWORD result = plan.Prepare(checked, KEY_READ); result != ERROR_SUCCESS) return result;
            config::PushPlan push;
            if (const DWORD result = config::PreparePush(checked, push); result != ERROR_SUCCESS) return result;
            for (std::size_t at = 0; at < plan.Writes().size(); ++at) {
                const kestrune::KeyedWrite& write = plan.Writes()[at];
                kestrune::SavedValue now;
                if (const LONG result = write.key->SaveValue(write.write.name, now); result != ERROR_SUCCESS)
                    return result;
                if (!now.exists || now.type != write.write.type || now.bytes != config::StoredFormOf(write.write))
                    changed |= plan.ValueBits()[at];
            }
            return ERROR_SUCCESS;
        });
        if (read != ERROR_SUCCESS) return static_cast<DWORD>(read);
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
        return config::RunStages(plan, plan.Writes(), push, sink, nullptr);
    });
}
