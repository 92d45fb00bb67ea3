// What the tests of the configuration side of the C interface share:
// fresh adapters with both interface keys, records, writes that fail at a
// given position, connection keys, the restart commands as the seam
// records them, and a recorder of the stages an operation calls back with
// their names.
#ifndef KESTRUNE_TEST_CONFIGURATION_FIXTURE_H
#define KESTRUNE_TEST_CONFIGURATION_FIXTURE_H

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <memory>
#include <functional>
#include <cstdio>
#include <cwctype>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "frame/handle_table.h"
#include "frame/library_thread.h"
#include "support/fake_configuration.h"
#include "support/registry_values.h"
#include "support/test_registry.h"

using kestrune::test::Concat;
using kestrune::test::Dword;
using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::FilledTestKey;
using kestrune::test::MultiSz;
using kestrune::test::NewAdapterName;
using kestrune::test::NotificationCalls;
using kestrune::test::RegistryValues;
using kestrune::test::Sz;
using kestrune::test::With;
using Calls = std::vector<std::string>;

namespace {

const DWORD kSuccess = ERROR_SUCCESS;
const DWORD kInvalid = ERROR_INVALID_PARAMETER;

inline std::string Ipv6InterfaceKeyOf(const std::string& adapterName) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\" + adapterName;
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Values of the keys that no apply may touch.
const RegistryValues kOtherIpv4 = {{"Lease", Dword(86400)}, {"DhcpIPAddress", Sz("192.168.1.20")}};
const RegistryValues kOtherIpv6 = {{"Dhcpv6Iaid", Dword(7)}};

// What the keys hold before each test: a static adapter as the system
// stores one.
const RegistryValues kStoredIpv4 = {{"EnableDHCP", Dword(0)},
                                    {"IPAddress", MultiSz(std::string("10.1.0.5\0\0", 10))},
                                    {"SubnetMask", MultiSz(std::string("255.255.0.0\0\0", 13))},
                                    {"DefaultGateway", MultiSz(std::string("10.1.0.1\0\0", 10))},
                                    {"DefaultGatewayMetric", MultiSz(std::string("3\0\0", 3))},
                                    {"NameServer", Sz("10.1.0.53,")}};
const RegistryValues kStoredIpv6 = {{"NameServer", Sz("fd00::53")}};

// A fresh adapter with both interface keys.
struct Adapter {
    std::string name = NewAdapterName();
    std::wstring wide = Wide(name);
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), With(kOtherIpv4, kStoredIpv4)};
    FilledTestKey ipv6{Ipv6InterfaceKeyOf(name), With(kOtherIpv6, kStoredIpv6)};
    RegistryValues Ipv4() const { return ipv4.Values(); }
    RegistryValues Ipv6() const { return ipv6.Values(); }
    const WCHAR* Name() const { return wide.c_str(); }
};

inline void SetText(WCHAR (&field)[64], const wchar_t* text) {
    std::memset(field, 0, sizeof field);
    std::wcsncpy(field, text, 63);
}

inline KESTRUNE_CONFIGURATION Empty(DWORD fields) {
    KESTRUNE_CONFIGURATION config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    config.dwFields = fields;
    return config;
}

inline void AddAddress(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD prefix) {
    SetText(config.addresses[config.cAddresses].szAddress, text);
    config.addresses[config.cAddresses++].dwPrefixLength = prefix;
}
inline void AddGateway(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD metric) {
    SetText(config.gateways[config.cGateways].szAddress, text);
    config.gateways[config.cGateways++].dwMetric = metric;
}
inline void AddServer(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.dnsServers[config.cDnsServers++].szAddress, text);
}
inline void AddIpv6Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.ipv6DnsServers[config.cIpv6DnsServers++].szAddress, text);
}

// Static, two addresses, a gateway, servers of both families and a suffix.
inline KESTRUNE_CONFIGURATION StaticRecord() {
    KESTRUNE_CONFIGURATION config = Empty(KESTRUNE_CONFIG_ALL);
    AddAddress(config, L"10.0.0.5", 24);
    AddAddress(config, L"10.0.0.6", 16);
    AddGateway(config, L"10.0.0.1", 5);
    AddServer(config, L"10.0.0.53");
    AddServer(config, L"10.0.0.54");
    AddIpv6Server(config, L"FD00:0:0::53");
    AddIpv6Server(config, L"fe80::1%7");
    std::wcscpy(config.szDnsSuffix, L"corp.example");
    return config;
}

// Fails the n-th value write (counted over both keys: the narrow writes of
// new values, the wide writes and deletes that put saved ones back), or
// every wide read that saves a value first.
class FailingWrites {
public:
    explicit FailingWrites(int failing, LONG readResult = ERROR_SUCCESS) {
        failing_ = failing;
        alsoFailing_ = 0;
        writes_ = 0;
        readResult_ = readResult;
        calls_->RegSetValueExA = &SetValue;
        calls_->RegQueryValueExW = &QueryValue;
        calls_->RegSetValueExW = &SetWideValue;
        calls_->RegDeleteValueA = &DeleteValue;
    }
    static int Writes() { return writes_; }
    // Fails the `also`-th write as well (0: none).
    static void AlsoFail(int also) { alsoFailing_ = also; }

private:
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (++writes_ == failing_ || writes_ == alsoFailing_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI SetWideValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (++writes_ == failing_ || writes_ == alsoFailing_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExW(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI DeleteValue(HKEY key, LPCSTR name) {
        if (++writes_ == failing_ || writes_ == alsoFailing_) return ERROR_ACCESS_DENIED;
        return ::RegDeleteValueA(key, name);
    }
    static LONG WINAPI QueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
        if (readResult_ != ERROR_SUCCESS) return readResult_;
        return ::RegQueryValueExW(key, name, reserved, type, data, bytes);
    }
    kestrune::test::ScopedSystemCalls calls_;
    static inline int failing_ = 0;
    static inline int alsoFailing_ = 0;
    static inline int writes_ = 0;
    static inline LONG readResult_ = ERROR_SUCCESS;
};

// The adapter's connection key with a "Name" given in UTF-16 (and a
// media subtype), removed with the adapter's class key.
struct Connection : kestrune::test::TestConnectionKey {
    Connection(const std::string& adapterName, const std::wstring& name, DWORD bytes = 0)
        : TestConnectionKey(adapterName) {
        const DWORD count = bytes != 0 ? bytes : static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(ERROR_SUCCESS,
                  ::RegSetValueExW(handle(), L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), count));
        SetDword("MediaSubType", 2);
    }
};

inline std::string Utf8(const std::wstring& text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

// The two network shell commands of a restart as the seam records them.
inline Calls RestartCommands(const std::wstring& quotedName, const char* wait) {
    const std::string command = "CreateProcessW \"" + kestrune::test::SystemPath("netsh.exe") +
                                "\" interface set interface name=\"" + Utf8(quotedName) + "\"  admin=";
    return {command + "disabled", wait, command + "enabled", wait};
}

inline bool IsFinal(DWORD stage) {
    return stage == KESTRUNE_APPLY_STAGE_DONE || stage == KESTRUNE_APPLY_STAGE_FAILED ||
           stage == KESTRUNE_APPLY_STAGE_REVERTED || stage == KESTRUNE_APPLY_STAGE_CANCELLED;
}

// The stages a callback received, as "stage@seconds" ("-left" for the
// countdown, "r" while reverting), and what it does at one of them.
struct Recorder {
    enum class Action { None, Cancel, Confirm, Release };
    HKESTRUNE_APPLY handle = nullptr;
    DWORD actAt = 0;
    Action action = Action::None;
    DWORD actionResult = 0;
    std::mutex lock;
    std::vector<std::string> seen;
    HANDLE final = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE acted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Recorder() {
        ::CloseHandle(final);
        ::CloseHandle(acted);
    }

    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
        auto* self = static_cast<Recorder*>(context);
        EXPECT_EQ(sizeof(KESTRUNE_APPLY_PROGRESS), progress->cbSize);
        std::string entry = std::to_string(progress->dwStage) + "@" + std::to_string(progress->dwSecondsElapsed);
        if (progress->dwStage == KESTRUNE_APPLY_STAGE_WAITING) entry += "-" + std::to_string(progress->dwSecondsLeft);
        if (progress->bReverting) entry += "r";
        if (progress->dwResult != 0) entry += "!" + std::to_string(progress->dwResult);
        {
            std::lock_guard<std::mutex> held(self->lock);
            self->seen.push_back(entry);
        }
        if (progress->dwStage == self->actAt && self->action != Action::None) {
            const Action action = self->action;
            self->action = Action::None;
            if (action == Action::Cancel) self->actionResult = KestruneCancelApply(self->handle);
            if (action == Action::Confirm) self->actionResult = KestruneConfirmApply(self->handle);
            if (action == Action::Release) KestruneReleaseApply(self->handle);
            ::SetEvent(self->acted);
        }
        if (IsFinal(progress->dwStage)) ::SetEvent(self->final);
    }
    // Waits for the final stage and joins the thread (a cancel after the
    // end changes nothing), then releases.
    void Finish(bool release = true) {
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(final, 60000));
        EXPECT_EQ(kSuccess, KestruneCancelApply(handle));
        if (release) KestruneReleaseApply(handle);
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> held(lock);
        return seen;
    }
};

// One operation on a fresh adapter, recorded: with a connection name, from
// Windows Vista on (so its stages restart the connection); without one, on
// an older system.
struct AsyncRun {
    Adapter adapter;
    std::unique_ptr<Connection> connection;
    KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    Recorder recorder;
    explicit AsyncRun(const wchar_t* connectionName = nullptr) {
        if (connectionName == nullptr) return;
        connection = std::make_unique<Connection>(adapter.name, connectionName);
        platform.majorVersion = 6;
    }
    DWORD Start(DWORD trialSeconds) {
        return KestruneApplyConfigurationAsync(adapter.Name(), &record, trialSeconds, &Recorder::Callback, &recorder,
                                               &recorder.handle);
    }
};

// The usual one that restarts: the connection "Ethernet".
struct RestartingRun : AsyncRun {
    RestartingRun() : AsyncRun(L"Ethernet") {}
};

// The stages by name, for the expectations.
constexpr DWORD Stored = KESTRUNE_APPLY_STAGE_STORED, Notified = KESTRUNE_APPLY_STAGE_NOTIFIED,
                Disabled = KESTRUNE_APPLY_STAGE_DISABLED, Enabled = KESTRUNE_APPLY_STAGE_ENABLED,
                Waiting = KESTRUNE_APPLY_STAGE_WAITING, Done = KESTRUNE_APPLY_STAGE_DONE,
                Failed = KESTRUNE_APPLY_STAGE_FAILED, Reverting = KESTRUNE_APPLY_STAGE_REVERTING,
                Reverted = KESTRUNE_APPLY_STAGE_REVERTED, Cancelled = KESTRUNE_APPLY_STAGE_CANCELLED;

// A stage as the recorder shows it: "stage@seconds" and the suffix.
inline std::string S(DWORD stage, DWORD seconds, const char* suffix = "") {
    return std::to_string(stage) + "@" + std::to_string(seconds) + suffix;
}

// The system's conversions between LUID, GUID and index for one adapter.

inline ULONG64 g_luid = 0x0006000001000000ull;
inline GUID g_guid{};

// The GUID of an adapter name, as the platform lays it out.
inline GUID GuidOf(const std::wstring& wide) {
    GUID guid{};
    EXPECT_EQ(38u, wide.size());
    guid.Data1 = std::wcstoul(wide.substr(1, 8).c_str(), nullptr, 16);
    guid.Data2 = static_cast<USHORT>(std::wcstoul(wide.substr(10, 4).c_str(), nullptr, 16));
    guid.Data3 = static_cast<USHORT>(std::wcstoul(wide.substr(15, 4).c_str(), nullptr, 16));
    const std::wstring tail = wide.substr(20, 4) + wide.substr(25, 12);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<unsigned char>(std::wcstoul(tail.substr(2 * i, 2).c_str(), nullptr, 16));
    return guid;
}

inline DWORD WINAPI FakeLuidToGuid(const ULONG64* luid, GUID* guid) {
    if (*luid != g_luid) return ERROR_FILE_NOT_FOUND;
    *guid = g_guid;
    return NO_ERROR;
}
inline DWORD WINAPI FakeGuidToLuid(const GUID* guid, ULONG64* luid) {
    if (std::memcmp(guid, &g_guid, sizeof g_guid) != 0) return ERROR_FILE_NOT_FOUND;
    *luid = g_luid;
    return NO_ERROR;
}
inline DWORD WINAPI FakeLuidToIndex(const ULONG64* luid, DWORD* index) {
    if (*luid != g_luid) return ERROR_FILE_NOT_FOUND;
    *index = 12;
    return NO_ERROR;
}
inline DWORD WINAPI FakeIndexToLuid(DWORD index, ULONG64* luid) {
    if (index != 12) return ERROR_FILE_NOT_FOUND;
    *luid = g_luid;
    return NO_ERROR;
}

}  // namespace

#endif  // KESTRUNE_TEST_CONFIGURATION_FIXTURE_H
