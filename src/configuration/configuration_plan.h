// The configuration side of the C interface, inside the library: a caller's
// record checked and turned into the values to store in both interface
// keys, and the stages that store them and push the change into the running
// system. The synchronous apply, the one on a library thread and the revert
// of a trial all run these same stages.
#ifndef KESTRUNE_CONFIGURATION_PLAN_H
#define KESTRUNE_CONFIGURATION_PLAN_H

#include <windows.h>

#include <string>
#include <vector>

#include "../frame/registry_key.h"
#include "KestruneApi.h"
#include "Kestrune.h"
#include "../frame/text_units.h"
#include "record_values.h"

namespace kestrune::config {

// The stored bytes that a write of ASCII text or of a DWORD leaves, as the
// wide reading of a saved value gives them.
std::vector<BYTE> StoredFormOf(const ValueWrite& write);

// A record that passed every check: the IPv4 parts as the record writer's
// adapter record, the rest as texts in their stored form.
struct CheckedRecord {
    DWORD fields = 0;
    _ADAPTER_INFO record;  // strAdapterName, bDhcpEnabled, addresses, gateways, IPv4 servers
    std::vector<std::string> ipv6Servers;
    std::string suffix;
};

// ERROR_INVALID_PARAMETER unless every field that `config.dwFields` selects
// holds what the header allows; `adapterName` is a checked adapter name.
DWORD CheckRecord(const std::string& adapterName, const KESTRUNE_CONFIGURATION& config, CheckedRecord& checked);

// The adapter name of the caller's text in narrow form, when it is one.
bool CheckAdapterName(const WCHAR* text, std::string& adapterName);

// The caller's adapter name and record, checked.
DWORD CheckCaller(const WCHAR* adapterText, const KESTRUNE_CONFIGURATION* config, std::string& adapterName,
                  CheckedRecord& checked);

// The stored configuration of both families, as KestruneReadConfiguration gives it.
DWORD ReadStored(const std::string& adapterName, KESTRUNE_CONFIGURATION& config);

// The connection name in UTF-16; ERROR_NOT_FOUND when none is stored (no
// connection key, no text value, or the empty text).
DWORD ReadConnectionName(const std::string& adapterName, std::u16string& name);

// A saved value that is text (REG_SZ or REG_EXPAND_SZ, not expanded), and
// its text up to the first NUL.
bool IsText(const SavedValue& value);
std::u16string WideText(const SavedValue& value);

// The values one apply stores, across the IPv4 and the IPv6 interface key.
class StoredPlan {
public:
    StoredPlan() = default;
    // The writes point into the plan: it stays where it was made.
    StoredPlan(const StoredPlan&) = delete;
    StoredPlan& operator=(const StoredPlan&) = delete;

    // Opens the keys the record needs (`access`: read only for comparing)
    // and encodes its values. ERROR_NOT_FOUND for a missing key;
    // ERROR_INVALID_PARAMETER when the values do not fit.
    DWORD Prepare(const CheckedRecord& checked, REGSAM access);
    const std::vector<KeyedWrite>& Writes() const { return writes_; }
    // KESTRUNE_VALUE_* of each write, in the same order.
    const std::vector<DWORD>& ValueBits() const { return bits_; }
    // Writes that put `replaced` (the values as they were, in the order of
    // Writes()) back in their places.
    std::vector<KeyedWrite> Restores(const std::vector<SavedValue>& replaced) const;
    const std::string& AdapterName() const { return adapterName_; }
    const RegistryKey& Ipv4Key() const { return ipv4Key_; }

private:
    std::string adapterName_;
    RegistryKey ipv4Key_;
    RegistryKey ipv6Key_;
    RecordValues values_;
    std::string ipv6Servers_;
    std::string suffix_;
    std::vector<KeyedWrite> writes_;
    std::vector<DWORD> bits_;
};

// Where the stages report and how they wait: the synchronous apply sleeps
// and reports nowhere; the library thread calls back and may be stopped.
class StageSink {
public:
    virtual ~StageSink() = default;
    virtual void Reached(DWORD stage) = 0;
    // Waits `milliseconds`, or less when the operation is stopped.
    virtual void Wait(DWORD milliseconds) = 0;
    virtual bool Stopping() const = 0;
};

// What the stages after the store need: the notifications to make and the
// connection to restart.
struct PushPlan {
    _ADAPTER_INFO notified;  // the addressing the DHCP client service is told of
    bool restart = false;
    std::u16string connectionName;
};

// The synchronous apply: plain sleeps, no reports.
class SleepingSink : public StageSink {
public:
    void Reached(DWORD) override {}
    void Wait(DWORD milliseconds) override;
    bool Stopping() const override { return false; }
};

// The stored addressing of an adapter, as the DHCP client service is told
// of it (the DHCP form when it cannot be read).
_ADAPTER_INFO StoredAddressing(const std::string& adapterName);

// The notifications and the restart for `checked`, read before anything is
// written. ERROR_INVALID_PARAMETER when a restart is due and the connection
// name cannot stand quoted.
DWORD PreparePush(const CheckedRecord& checked, PushPlan& push);

// Whether a stop ends the stages after the one reached, or only cuts
// their waits: putting a trial's old values back always runs to the end,
// so the running system learns of them too.
enum class Stop { AfterAnyStage, OnlyTheWaits };

// Stores `writes` (the plan's, or its restores) all or none and whole
// across a process that ends (`replaced` receives what they replaced), then
// notifies and restarts as `push` says, reporting each stage. The store's
// result; the notification and the restart are not reported.
DWORD RunStages(const StoredPlan& plan, const std::vector<KeyedWrite>& writes, const PushPlan& push, StageSink& sink,
                std::vector<SavedValue>* replaced, Stop stop = Stop::AfterAnyStage);

}  // namespace kestrune::config

#endif  // KESTRUNE_CONFIGURATION_PLAN_H
