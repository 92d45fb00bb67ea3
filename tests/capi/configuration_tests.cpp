// The configuration side of the C interface: records read from and stored
// into both interface keys of the real registry, byte for byte; the
// all-or-none store with a write failing at every position; the refusals;
// the identity lookups; and the apply on a library thread and on trial,
// with the notification, the commands and the waits through the seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KestruneApi.h"
#include "frame/handle_table.h"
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

std::string Ipv6InterfaceKeyOf(const std::string& adapterName) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\" + adapterName;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Values of the keys that no apply may touch.
const RegistryValues kOtherIpv4 = {{"Lease", Dword(86400)}, {"DhcpIPAddress", Sz("192.168.1.20")}};
const RegistryValues kOtherIpv6 = {{"Dhcpv6Iaid", Dword(7)}};

// What the keys hold before each test: a static adapter as the system
// stores one.
const RegistryValues kStoredIpv4 = {
    {"EnableDHCP", Dword(0)},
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

void SetText(WCHAR (&field)[64], const wchar_t* text) {
    std::memset(field, 0, sizeof field);
    std::wcsncpy(field, text, 63);
}

KESTRUNE_CONFIGURATION Empty(DWORD fields) {
    KESTRUNE_CONFIGURATION config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    config.dwFields = fields;
    return config;
}

void AddAddress(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD prefix) {
    SetText(config.addresses[config.cAddresses].szAddress, text);
    config.addresses[config.cAddresses++].dwPrefixLength = prefix;
}
void AddGateway(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD metric) {
    SetText(config.gateways[config.cGateways].szAddress, text);
    config.gateways[config.cGateways++].dwMetric = metric;
}
void AddServer(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.dnsServers[config.cDnsServers++].szAddress, text);
}
void AddIpv6Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.ipv6DnsServers[config.cIpv6DnsServers++].szAddress, text);
}

// Static, two addresses, a gateway, servers of both families and a suffix.
KESTRUNE_CONFIGURATION StaticRecord() {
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

}  // namespace

// Each shape of record stores exactly these bytes, in both keys, and the
// DHCP client service hears of the addressing as the ANSI writer tells it.
TEST(ConfigurationApply, StoresEveryRecordShapeByteForByteInBothKeys) {
    struct Case {
        const char* shape;
        KESTRUNE_CONFIGURATION config;
        RegistryValues ipv4;  // written over kStoredIpv4
        RegistryValues ipv6;  // written over kStoredIpv6
        bool dhcpNotification;
    };
    KESTRUNE_CONFIGURATION dhcp = Empty(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4);
    dhcp.bDhcpEnabled = TRUE;
    KESTRUNE_CONFIGURATION dnsOnly = Empty(KESTRUNE_CONFIG_DNS_IPV4);
    AddServer(dnsOnly, L"192.0.2.53");
    KESTRUNE_CONFIGURATION ipv6Only = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6Only, L"2001:db8::35");
    KESTRUNE_CONFIGURATION noIpv6Servers = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    const Case cases[] = {
        {"static",
         StaticRecord(),
         {{"IPAddress", MultiSz(std::string("10.0.0.5\0" "10.0.0.6\0\0", 19))},
          {"SubnetMask", MultiSz(std::string("255.255.255.0\0" "255.255.0.0\0\0", 27))},
          {"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))},
          {"DefaultGatewayMetric", MultiSz(std::string("5\0\0", 3))},
          {"EnableDHCP", Dword(0)},
          {"NameServer", Sz("10.0.0.53,10.0.0.54,")},
          {"Domain", Sz("corp.example")}},
         {{"NameServer", Sz("fd00::53,fe80::1%7,")}},
         false},
        {"dhcp",
         dhcp,
         {{"IPAddress", MultiSz(std::string("0.0.0.0\0\0", 9))},
          {"SubnetMask", MultiSz(std::string("0.0.0.0\0\0", 9))},
          {"DefaultGateway", MultiSz(std::string("\0", 1))},
          {"DefaultGatewayMetric", MultiSz(std::string("\0", 1))},
          {"EnableDHCP", Dword(1)},
          {"NameServer", Sz("")}},
         {},
         true},
        {"dns only", dnsOnly, {{"NameServer", Sz("192.0.2.53,")}}, {}, false},
        {"ipv6 servers only", ipv6Only, {}, {{"NameServer", Sz("2001:db8::35,")}}, false},
        {"no ipv6 servers", noIpv6Servers, {}, {{"NameServer", Sz("")}}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shape);
        Adapter adapter;
        FakeConfigurationPlatform platform;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &test.config));
        EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), test.ipv4), adapter.Ipv4());
        EXPECT_EQ(With(With(kOtherIpv6, kStoredIpv6), test.ipv6), adapter.Ipv6());
        // The service hears of the addressing that is stored now: the
        // record's, or the one that stayed.
        const Calls notifications =
            test.dhcpNotification ? NotificationCalls(adapter.name, 0, "", "")
            : std::string(test.shape) == "static"
                ? Concat({NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                          NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0")})
                : NotificationCalls(adapter.name, 0, "10.1.0.5", "255.255.0.0");
        EXPECT_EQ(Concat({{"GetVersionExA"}, notifications}), platform.Calls());
    }
}

// What is stored reads back as the record that stored it (the IPv6
// servers in their recommended form), and the comparison then finds
// nothing to change.
TEST(ConfigurationApply, AStoredRecordReadsBackAndComparesEqual) {
    Adapter adapter;
    FakeConfigurationPlatform platform;
    const KESTRUNE_CONFIGURATION applied = StaticRecord();
    DWORD changed = 0;
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &applied, &changed));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VALUE_IP_ADDRESS | KESTRUNE_VALUE_SUBNET_MASK |
                                 KESTRUNE_VALUE_DEFAULT_GATEWAY | KESTRUNE_VALUE_GATEWAY_METRIC |
                                 KESTRUNE_VALUE_NAME_SERVER | KESTRUNE_VALUE_DOMAIN |
                                 KESTRUNE_VALUE_IPV6_NAME_SERVER),
              changed)
        << "EnableDHCP stays 0";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4()) << "comparing writes nothing";
    ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &applied));

    KESTRUNE_CONFIGURATION read = Empty(0);
    ASSERT_EQ(kSuccess, KestruneReadConfiguration(adapter.Name(), &read));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CONFIG_ALL), read.dwFields);
    EXPECT_FALSE(read.bDhcpEnabled);
    ASSERT_EQ(2u, read.cAddresses);
    EXPECT_STREQ(L"10.0.0.6", read.addresses[1].szAddress);
    EXPECT_EQ(16u, read.addresses[1].dwPrefixLength);
    ASSERT_EQ(1u, read.cGateways);
    EXPECT_EQ(5u, read.gateways[0].dwMetric);
    ASSERT_EQ(2u, read.cDnsServers);
    EXPECT_STREQ(L"10.0.0.54", read.dnsServers[1].szAddress);
    ASSERT_EQ(2u, read.cIpv6DnsServers);
    EXPECT_STREQ(L"fd00::53", read.ipv6DnsServers[0].szAddress);
    EXPECT_STREQ(L"fe80::1%7", read.ipv6DnsServers[1].szAddress);
    EXPECT_STREQ(L"corp.example", read.szDnsSuffix);
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &read, &changed));
    EXPECT_EQ(0u, changed);
}

// The reader takes what the system stores, also in forms this library
// does not write, and refuses what a record cannot hold.
TEST(ConfigurationRead, TakesTheSystemsFormsAndRefusesWhatARecordCannotHold) {
    struct Case {
        const char* what;
        RegistryValues ipv4;
        DWORD result;
        DWORD addresses, gateways, servers;
    };
    const Case cases[] = {
        {"as stored", {}, kSuccess, 1, 1, 1},
        {"blank separated servers", {{"NameServer", Sz("10.0.0.1 10.0.0.2")}}, kSuccess, 1, 1, 2},
        {"0.0.0.0 entries left out",
         {{"IPAddress", MultiSz(std::string("0.0.0.0\0" "10.0.0.9\0\0", 18))},
          {"SubnetMask", MultiSz(std::string("0.0.0.0\0" "255.0.0.0\0\0", 19))},
          {"DefaultGateway", MultiSz(std::string("0.0.0.0\0\0", 9))}},
         kSuccess, 1, 0, 1},
        {"dhcp ignores the lists", {{"EnableDHCP", Dword(5)}}, kSuccess, 0, 0, 1},
        {"EnableDHCP as text counts as static", {{"EnableDHCP", Sz("1")}}, kSuccess, 1, 1, 1},
        {"a list of another type is absent", {{"IPAddress", Sz("10.0.0.7")}}, kSuccess, 0, 1, 1},
        {"a mask that is no prefix", {{"SubnetMask", MultiSz(std::string("255.0.255.0\0\0", 13))}},
         ERROR_INVALID_DATA, 0, 0, 0},
        {"an address without its mask", {{"SubnetMask", MultiSz(std::string("\0", 1))}}, ERROR_INVALID_DATA, 0, 0, 0},
        {"a server that is no address", {{"NameServer", Sz("10.0.0.1,dns.example")}}, ERROR_INVALID_DATA, 0, 0, 0},
        {"a metric that is no number", {{"DefaultGatewayMetric", MultiSz(std::string("x\0\0", 3))}},
         ERROR_INVALID_DATA, 0, 0, 0},
        {"a leading zero", {{"DefaultGateway", MultiSz(std::string("10.0.0.01\0\0", 11))}}, ERROR_INVALID_DATA, 0, 0,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Adapter adapter;
        for (const auto& [name, value] : test.ipv4)
            adapter.ipv4.SetRaw(name.c_str(), value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        KESTRUNE_CONFIGURATION read = Empty(0);
        read.cAddresses = 77;
        ASSERT_EQ(test.result, KestruneReadConfiguration(adapter.Name(), &read));
        if (test.result != kSuccess) {
            EXPECT_EQ(77u, read.cAddresses) << "the output stays untouched";
            continue;
        }
        EXPECT_EQ(test.addresses, read.cAddresses);
        EXPECT_EQ(test.gateways, read.cGateways);
        EXPECT_EQ(test.servers, read.cDnsServers);
    }
}

TEST(ConfigurationRead, AnAdapterWithoutKeysIsNotFoundAndWithoutTheIpv6KeyHasNoIpv6Part) {
    const std::wstring unknown = Wide(NewAdapterName());
    KESTRUNE_CONFIGURATION read = Empty(0);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneReadConfiguration(unknown.c_str(), &read));

    const std::string name = NewAdapterName();
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), kStoredIpv4};
    ASSERT_EQ(kSuccess, KestruneReadConfiguration(Wide(name).c_str(), &read));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_SUFFIX),
              read.dwFields);
    KESTRUNE_CONFIGURATION ipv6 = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6, L"fd00::1");
    FakeConfigurationPlatform platform;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneApplyConfiguration(Wide(name).c_str(), &ipv6));
    EXPECT_EQ(kStoredIpv4, ipv4.Values());
}

namespace {

// Fails the n-th narrow value write (counted over both keys), or every
// wide read that saves a value first.
class FailingWrites {
public:
    explicit FailingWrites(int failing, LONG readResult = ERROR_SUCCESS) {
        failing_ = failing;
        writes_ = 0;
        readResult_ = readResult;
        calls_->RegSetValueExA = &SetValue;
        calls_->RegQueryValueExW = &QueryValue;
    }
    static int Writes() { return writes_; }

private:
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (++writes_ == failing_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI QueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
        if (readResult_ != ERROR_SUCCESS) return readResult_;
        return ::RegQueryValueExW(key, name, reserved, type, data, bytes);
    }
    kestrune::test::ScopedSystemCalls calls_;
    static inline int failing_ = 0;
    static inline int writes_ = 0;
    static inline LONG readResult_ = ERROR_SUCCESS;
};

}  // namespace

// Eight values in two keys: whichever write fails, both keys are exactly
// as before (values that did not exist are gone again) and nobody is told.
TEST(ConfigurationApply, AWriteFailingAtAnyPositionLeavesBothKeysAsTheyWere) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    int positions = 0;
    {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites counting(0);
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
        positions = FailingWrites::Writes();
    }
    ASSERT_EQ(8, positions);
    for (int failing = 1; failing <= positions; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites failing_write(failing);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
        // "Domain" did not exist before: it is deleted again.
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
    Adapter adapter;
    FakeConfigurationPlatform platform;
    FailingWrites unreadable(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
    EXPECT_EQ(0, FailingWrites::Writes()) << "nothing is written when a value cannot be saved first";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
}
