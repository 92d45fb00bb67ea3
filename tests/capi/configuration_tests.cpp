// The configuration side of the C interface: records read from and stored
// into both interface keys of the real registry, byte for byte; the
// all-or-none store with a write failing at every position; the refusals;
// the identity lookups; and the apply on a library thread and on trial,
// with the notification, the commands and the waits through the seam.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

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

// Runs the configuration calls of the C interface against real registry keys made for a throwaway
// adapter name, while the system calls around them are replaced and recorded. A test builds a
// record with the helpers below, passes it to an apply, compare or read call, then compares both
// keys and the list of recorded calls with what it expects. The asynchronous tests add a Recorder,
// whose callback notes the stages and may act on the operation from inside. Fakes installed as
// plain function pointers keep their state in statics, so each test has to reset that state before
// it relies on it.
const DWORD kSuccess = ERROR_SUCCESS;
const DWORD kInvalid = ERROR_INVALID_PARAMETER;

std::string Ipv6InterfaceKeyOf(const std::string& adapterName) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\" + adapterName;
}

// Widens one character at a time, which is right only for ASCII text such as the GUID names used
// here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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
// There is no comma at the end here, while the writer ends its list with one ("fd00::53,"), so the
// starting value also differs in form from anything an apply stores.
const RegistryValues kStoredIpv6 = {{"NameServer", Sz("fd00::53")}};

// A fresh adapter with both interface keys.
struct Adapter {
    // The members are initialised in the order they are declared: the wide name and both keys are
    // made from this one, so it has to stay first.
    std::string name = NewAdapterName();
    std::wstring wide = Wide(name);
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), With(kOtherIpv4, kStoredIpv4)};
    FilledTestKey ipv6{Ipv6InterfaceKeyOf(name), With(kOtherIpv6, kStoredIpv6)};
    RegistryValues Ipv4() const { return ipv4.Values(); }
    RegistryValues Ipv6() const { return ipv6.Values(); }
    const WCHAR* Name() const { return wide.c_str(); }
};

// The field is cleared whole and at most 63 characters are copied, so the last of the 64 stays
// zero and the text is terminated even when it is cut.
void SetText(WCHAR (&field)[64], const wchar_t* text) {
    std::memset(field, 0, sizeof field);
    std::wcsncpy(field, text, 63);
}

// All counts are zero and DHCP is off, so the record means static addressing with empty lists for
// whichever fields are selected. cbSize has to be filled in because the library checks it before
// it takes the rest.
KESTRUNE_CONFIGURATION Empty(DWORD fields) {
    KESTRUNE_CONFIGURATION config;
    std::memset(&config, 0, sizeof config);
    config.cbSize = sizeof config;
    config.dwFields = fields;
    return config;
}

// Writes into the first free slot and raises the count only in the second statement, so both
// statements see the same index. The caller must leave room in the array; the prefix is stored as
// given, which lets a test put in a bad one.
void AddAddress(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD prefix) {
    SetText(config.addresses[config.cAddresses].szAddress, text);
    config.addresses[config.cAddresses++].dwPrefixLength = prefix;
}
void AddGateway(KESTRUNE_CONFIGURATION& config, const wchar_t* text, DWORD metric) {
    SetText(config.gateways[config.cGateways].szAddress, text);
    config.gateways[config.cGateways++].dwMetric = metric;
}
void AddServer(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    // The count rises inside the index expression: with one server present the text goes to slot 1
    // and the count becomes 2.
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
    // The IPv4 servers are selected here but none is added, so the apply has to empty NameServer
    // instead of leaving the stored 10.1.0.53. The suffix and the IPv6 servers are not selected
    // and must stay.
    KESTRUNE_CONFIGURATION dhcp = Empty(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4);
    dhcp.bDhcpEnabled = TRUE;
    KESTRUNE_CONFIGURATION dnsOnly = Empty(KESTRUNE_CONFIG_DNS_IPV4);
    AddServer(dnsOnly, L"192.0.2.53");
    KESTRUNE_CONFIGURATION ipv6Only = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6Only, L"2001:db8::35");
    // Selecting a field with a count of zero means clearing the value; leaving the field out means
    // not touching it. This record tests the first, the DNS-only one the second.
    KESTRUNE_CONFIGURATION noIpv6Servers = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    const Case cases[] = {
        {"static",
         StaticRecord(),
         {{"IPAddress", MultiSz(std::string("10.0.0.5\0"
                                            "10.0.0.6\0\0",
                                            19))},
          {"SubnetMask", MultiSz(std::string("255.255.255.0\0"
                                             "255.255.0.0\0\0",
                                             27))},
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
    // A new adapter and a new platform for each shape: neither the registry values nor the
    // recorded calls of one case can reach the next.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shape);
        Adapter adapter;
        FakeConfigurationPlatform platform;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &test.config));
        // The expected key is layered: the values no apply may touch, the stored ones over them,
        // and the case's own on top. A value the record does not select therefore has to come out
        // as it was stored, and an extra value in the key fails the comparison as well.
        EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), test.ipv4), adapter.Ipv4());
        EXPECT_EQ(With(With(kOtherIpv6, kStoredIpv6), test.ipv6), adapter.Ipv6());
        // The service hears of the addressing that is stored now: the
        // record's, or the one that stayed.
        const Calls notifications = test.dhcpNotification ? NotificationCalls(adapter.name, 0, "", "")
                                    : std::string(test.shape) == "static"
                                        ? Concat({NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                                                  NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0")})
                                        : NotificationCalls(adapter.name, 0, "10.1.0.5", "255.255.0.0");
        // The version is asked even though nothing is restarted here. These adapters have no
        // connection key, so the list ends with the notifications.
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
    // The comparison answers with one bit for each registry value that would change, not for each
    // record field: addressing alone accounts for four of these bits.
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &applied, &changed));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VALUE_IP_ADDRESS | KESTRUNE_VALUE_SUBNET_MASK |
                                 KESTRUNE_VALUE_DEFAULT_GATEWAY | KESTRUNE_VALUE_GATEWAY_METRIC |
                                 KESTRUNE_VALUE_NAME_SERVER | KESTRUNE_VALUE_DOMAIN | KESTRUNE_VALUE_IPV6_NAME_SERVER),
              changed)
        << "EnableDHCP stays 0";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4()) << "comparing writes nothing";
    ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &applied));

    // Only cbSize matters on the way in. dwFields starts at zero, so the full set checked below
    // must come from the reader.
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
    // The record just read goes back in unchanged, which shows that the reader's output is itself
    // a valid input. It differs from the applied record in the text of one IPv6 server, and that
    // must not count as a change.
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
    // The three numbers are the expected counts of addresses, gateways and servers. An empty list
    // of values means the keys as stored, which gives 1, 1, 1; the other rows replace single
    // values. EnableDHCP of 5 counts as DHCP because it is not zero, and then both address lists
    // read as empty while the one server stays.
    const Case cases[] = {
        {"as stored", {}, kSuccess, 1, 1, 1},
        {"blank separated servers", {{"NameServer", Sz("10.0.0.1 10.0.0.2")}}, kSuccess, 1, 1, 2},
        {"0.0.0.0 entries left out",
         {{"IPAddress", MultiSz(std::string("0.0.0.0\0"
                                            "10.0.0.9\0\0",
                                            18))},
          {"SubnetMask", MultiSz(std::string("0.0.0.0\0"
                                             "255.0.0.0\0\0",
                                             19))},
          {"DefaultGateway", MultiSz(std::string("0.0.0.0\0\0", 9))}},
         kSuccess,
         1,
         0,
         1},
        {"dhcp ignores the lists", {{"EnableDHCP", Dword(5)}}, kSuccess, 0, 0, 1},
        {"EnableDHCP as text counts as static", {{"EnableDHCP", Sz("1")}}, kSuccess, 1, 1, 1},
        {"a list of another type is absent", {{"IPAddress", Sz("10.0.0.7")}}, kSuccess, 0, 1, 1},
        {"a mask that is no prefix",
         {{"SubnetMask", MultiSz(std::string("255.0.255.0\0\0", 13))}},
         ERROR_INVALID_DATA,
         0,
         0,
         0},
        {"an address without its mask", {{"SubnetMask", MultiSz(std::string("\0", 1))}}, ERROR_INVALID_DATA, 0, 0, 0},
        {"a server that is no address", {{"NameServer", Sz("10.0.0.1,dns.example")}}, ERROR_INVALID_DATA, 0, 0, 0},
        {"a metric that is no number",
         {{"DefaultGatewayMetric", MultiSz(std::string("x\0\0", 3))}},
         ERROR_INVALID_DATA,
         0,
         0,
         0},
        {"a leading zero",
         {{"DefaultGateway", MultiSz(std::string("10.0.0.01\0\0", 11))}},
         ERROR_INVALID_DATA,
         0,
         0,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Adapter adapter;
        // Type and bytes are set raw, so a row can store a value under another type than the
        // reader expects, such as a text where a number belongs.
        for (const auto& [name, value] : test.ipv4)
            adapter.ipv4.SetRaw(name.c_str(), value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        KESTRUNE_CONFIGURATION read = Empty(0);
        // A marker no row expects. A failing read must leave it at 77, a successful one must
        // replace it with the real count.
        read.cAddresses = 77;
        ASSERT_EQ(test.result, KestruneReadConfiguration(adapter.Name(), &read));
        if (test.result != kSuccess) {
            EXPECT_EQ(77u, read.cAddresses) << "the output stays untouched";
            // The counts in a failing row are only fillers, so the checks below are skipped for
            // it.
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
    // With neither key present the answer is not found, not an empty record.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneReadConfiguration(unknown.c_str(), &read));

    const std::string name = NewAdapterName();
    // Only the IPv4 key is made. Reading still succeeds and leaves the IPv6 bit out of dwFields,
    // which tells a caller that this part is missing and not merely empty.
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), kStoredIpv4};
    ASSERT_EQ(kSuccess, KestruneReadConfiguration(Wide(name).c_str(), &read));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_SUFFIX),
              read.dwFields);
    KESTRUNE_CONFIGURATION ipv6 = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6, L"fd00::1");
    FakeConfigurationPlatform platform;
    // Storing is stricter than reading: a record that selects the IPv6 servers needs the IPv6 key.
    // The IPv4 key is compared afterwards to show that the refusal wrote nothing there.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneApplyConfiguration(Wide(name).c_str(), &ipv6));
    EXPECT_EQ(kStoredIpv4, ipv4.Values());
}

namespace {

// Fails the n-th value write (counted over both keys: the narrow writes of
// new values, the wide writes and deletes that put saved ones back), or
// every wide read that saves a value first.
class FailingWrites {
public:
    // The replaced functions are plain pointers without a context, so the position and the counter
    // are statics and one object at a time may be in use. The constructor sets the counter back to
    // zero. Writes are counted from 1, so a position of 0 matches none and simply counts.
    explicit FailingWrites(int failing, LONG readResult = ERROR_SUCCESS) {
        failing_ = failing;
        writes_ = 0;
        readResult_ = readResult;
        calls_->RegSetValueExA = &SetValue;
        calls_->RegQueryValueExW = &QueryValue;
        calls_->RegSetValueExW = &SetWideValue;
        calls_->RegDeleteValueA = &DeleteValue;
    }
    static int Writes() { return writes_; }

private:
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        // Only the write whose number equals the position is refused. The counter keeps rising
        // afterwards, so the writes that put saved values back go through: with position 3, two
        // writes are done, the third is refused, and the restoring ones have numbers from 4 on.
        if (++writes_ == failing_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI SetWideValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (++writes_ == failing_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExW(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI DeleteValue(HKEY key, LPCSTR name) {
        // A delete counts as a write too, since putting back a value that did not exist before
        // means deleting it.
        if (++writes_ == failing_) return ERROR_ACCESS_DENIED;
        return ::RegDeleteValueA(key, name);
    }
    static LONG WINAPI QueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
        // With a failure code set, every read through this function fails, which stands for an old
        // value that cannot be saved.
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
    // The number of writes is measured in a run where none fails, so the loop below covers each
    // position that really occurs.
    int positions = 0;
    {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites counting(0);
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
        positions = FailingWrites::Writes();
    }
    // Seven values in the IPv4 key (addresses, masks, gateways, metrics, EnableDHCP, NameServer
    // and Domain) and NameServer in the IPv6 key. The revert test further down counts on the same
    // eight.
    ASSERT_EQ(8, positions);
    for (int failing = 1; failing <= positions; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites failing_write(failing);
        // The code of the write that failed is what the caller gets, not one from the restoring
        // that follows it.
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
        // "Domain" did not exist before: it is deleted again.
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        // The DHCP notification comes after the store, so a failed store must leave the version
        // query as the only recorded call.
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
    Adapter adapter;
    FakeConfigurationPlatform platform;
    // Position 0 lets the writes through; only the saving reads fail. A counter still at zero then
    // proves that the old values are saved before the first write.
    FailingWrites unreadable(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
    EXPECT_EQ(0, FailingWrites::Writes()) << "nothing is written when a value cannot be saved first";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
}

namespace {

// A record that differs from StaticRecord() by one hostile field.
struct Hostile {
    const char* what;
    // A pointer to a plain function: the lambdas in the table capture nothing and so convert to
    // it.
    void (*edit)(KESTRUNE_CONFIGURATION&);
};

void Address(KESTRUNE_CONFIGURATION& config, const wchar_t* text) { SetText(config.addresses[0].szAddress, text); }
void Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) { SetText(config.dnsServers[0].szAddress, text); }
void Ipv6Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.ipv6DnsServers[0].szAddress, text);
}

const Hostile kHostileRecords[] = {
    {"no fields", [](KESTRUNE_CONFIGURATION& c) { c.dwFields = 0; }},
    {"unknown field", [](KESTRUNE_CONFIGURATION& c) { c.dwFields |= 0x100; }},
    {"cbSize too small", [](KESTRUNE_CONFIGURATION& c) { c.cbSize = KESTRUNE_CONFIGURATION_V1_SIZE - 1; }},
    {"count past the array", [](KESTRUNE_CONFIGURATION& c) { c.cAddresses = KESTRUNE_CONFIG_MAX_ADDRESSES + 1; }},
    {"gateways past the array", [](KESTRUNE_CONFIGURATION& c) { c.cGateways = KESTRUNE_CONFIG_MAX_GATEWAYS + 1; }},
    {"servers past the array", [](KESTRUNE_CONFIGURATION& c) { c.cDnsServers = 9; }},
    {"ipv6 servers past the array", [](KESTRUNE_CONFIGURATION& c) { c.cIpv6DnsServers = 9; }},
    {"addresses under dhcp", [](KESTRUNE_CONFIGURATION& c) { c.bDhcpEnabled = TRUE; }},
    {"three parts", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.5"); }},
    {"five parts", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.5.1"); }},
    {"part past 255", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.256"); }},
    {"leading zero", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.010"); }},
    {"sign", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.+5"); }},
    {"blank", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.5 "); }},
    {"empty", [](KESTRUNE_CONFIGURATION& c) { Address(c, L""); }},
    {"hex part", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"0x0a.0.0.5"); }},
    {"full-width digit", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.\xFF15"); }},
    {"unspecified", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"0.0.0.0"); }},
    {"loopback", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"127.0.0.1"); }},
    {"multicast", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"224.0.0.1"); }},
    {"broadcast", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"255.255.255.255"); }},
    {"subnet broadcast", [](KESTRUNE_CONFIGURATION& c) { Address(c, L"10.0.0.255"); }},
    {"prefix past 32", [](KESTRUNE_CONFIGURATION& c) { c.addresses[0].dwPrefixLength = 33; }},
    {"metric on an address", [](KESTRUNE_CONFIGURATION& c) { c.addresses[0].dwMetric = 1; }},
    {"metric past 9999", [](KESTRUNE_CONFIGURATION& c) { c.gateways[0].dwMetric = 10000; }},
    {"gateway multicast", [](KESTRUNE_CONFIGURATION& c) { SetText(c.gateways[0].szAddress, L"239.1.1.1"); }},
    {"no terminator", [](KESTRUNE_CONFIGURATION& c) { std::wmemset(c.addresses[0].szAddress, L'1', 64); }},
    {"server loopback", [](KESTRUNE_CONFIGURATION& c) { Server(c, L"127.0.0.53"); }},
    {"server of the other family", [](KESTRUNE_CONFIGURATION& c) { Server(c, L"fd00::53"); }},
    {"ipv6 server of the other family", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"10.0.0.53"); }},
    {"ipv6 two compressions", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fd00::1::2"); }},
    {"ipv6 compression standing for no group", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"1::2:3:4:5:6:7:8"); }},
    {"ipv6 nine groups", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"1:2:3:4:5:6:7:8:9"); }},
    {"ipv6 group of five", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fd00::12345"); }},
    {"ipv6 single colon at the end", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fd00::1:"); }},
    {"ipv6 empty zone", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fe80::1%"); }},
    {"ipv6 zone by name", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fe80::1%eth0"); }},
    {"ipv6 zone past 32 bits", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fe80::1%4294967296"); }},
    {"ipv6 unspecified", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"::"); }},
    {"ipv6 loopback", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"::1"); }},
    {"ipv6 multicast", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"ff02::1"); }},
    {"ipv6 lone surrogate", [](KESTRUNE_CONFIGURATION& c) { Ipv6Server(c, L"fd00::\xD800"); }},
    {"suffix with a blank", [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp example"); }},
    {"suffix with a backslash", [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp\\example"); }},
    {"suffix with an empty label", [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp..example"); }},
    {"suffix label of 64", [](KESTRUNE_CONFIGURATION& c) { std::wmemset(c.szDnsSuffix, L'a', 64); }},
    {"suffix outside ASCII", [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"b\x00FCro.example"); }},
    {"suffix unterminated", [](KESTRUNE_CONFIGURATION& c) { std::wmemset(c.szDnsSuffix, L'a', 256); }},
    {"ipv6 servers too long for the value",
     [](KESTRUNE_CONFIGURATION& c) {
         c.cIpv6DnsServers = 0;
         // Each text is 50 characters long and valid by itself, so eight of them with a separator
         // each make 408. The refusal is for the joined length, not for any single entry.
         for (int i = 0; i < 8; ++i) AddIpv6Server(c, L"fd00:1111:2222:3333:4444:5555:6666:7777%4000000000");
     }},
    {"addresses too long for the value",
     [](KESTRUNE_CONFIGURATION& c) {
         c.cAddresses = 0;
         // Each address takes 15 characters and its NUL: 16 times 16 is 256 bytes, and the NUL
         // that closes the list makes 257. Again no single entry is at fault.
         for (int i = 0; i < 16; ++i) AddAddress(c, L"192.168.100.200", 24);
     }},
};

}  // namespace

// Every hostile field gives ERROR_INVALID_PARAMETER before anything is
// read or written: both keys unchanged, nobody told, nothing started.
TEST(ConfigurationApply, RefusesEveryHostileFieldWithNothingWritten) {
    // One adapter serves all rows, because no row may change it; a row that did write would show
    // up in its own comparison. The platform is new for each row so that its list of calls starts
    // empty.
    Adapter adapter;
    for (const Hostile& hostile : kHostileRecords) {
        SCOPED_TRACE(hostile.what);
        KESTRUNE_CONFIGURATION config = StaticRecord();
        hostile.edit(config);
        FakeConfigurationPlatform platform;
        // A marker for the output of the comparison, which must stay as it was when the record is
        // refused.
        DWORD changed = 12345;
        EXPECT_EQ(kInvalid, KestruneCompareConfiguration(adapter.Name(), &config, &changed));
        EXPECT_EQ(12345u, changed);
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(adapter.Name(), &config));
        HKESTRUNE_APPLY apply = nullptr;
        // The trial of 5 seconds is a valid length, so the record alone is refused. The refusal
        // has to come from the call itself: the handle stays null, and there is no operation to
        // wait for or release.
        EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &config, 5, nullptr, nullptr, &apply));
        EXPECT_EQ(nullptr, apply);
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}

// The adapter name is a GUID text with braces and nothing else.
TEST(ConfigurationApply, RefusesEveryAdapterNameThatIsNoGuidText) {
    Adapter adapter;
    const std::wstring name = adapter.wide;
    std::wstring withNul = name;
    // Index 10 is the first digit after the first hyphen (one brace, eight digits, one hyphen), so
    // what remains before the NUL is only the opening brace, the first group and its hyphen.
    withNul[10] = L'\0';
    // Each text breaks one rule: no braces, something before or after the name, a digit that is
    // not hexadecimal, a first digit replaced by a surrogate or an accented letter, or an enormous
    // length. Taking 35 characters and adding "G}" keeps the length at 38, so that row is refused
    // for its digit and not for its size. The rows with "..\" would otherwise lead out of the
    // interface key.
    const std::wstring cases[] = {
        L"",
        name.substr(1, 36),
        name + L"\\..\\x",
        name + L"x",
        L"{" + name.substr(1, 35) + L"G}",
        L"..\\" + name,
        std::wstring(100000, L'{'),
        L"{\xD800" + name.substr(2),
        L"{\x00C4" + name.substr(2),
    };
    const KESTRUNE_CONFIGURATION config = StaticRecord();
    FakeConfigurationPlatform platform;
    for (const std::wstring& text : cases) {
        // Only the first 50 characters are printed, as one of the texts is 100000 long.
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 50)));
        KESTRUNE_CONFIGURATION read = Empty(0);
        EXPECT_EQ(kInvalid, KestruneReadConfiguration(text.c_str(), &read));
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(text.c_str(), &config));
        WCHAR buffer[64];
        DWORD capacity = 64;
        EXPECT_EQ(kInvalid, KestruneGetConnectionName(text.c_str(), buffer, &capacity));
    }
    // Text ends at its first NUL: the name cut short is no GUID text.
    EXPECT_EQ(kInvalid, KestruneApplyConfiguration(withNul.c_str(), &config));
    EXPECT_EQ(kInvalid, KestruneApplyConfiguration(nullptr, &config));
    EXPECT_EQ(kInvalid, KestruneApplyConfiguration(adapter.Name(), nullptr));
    // Letter case of the digits does not matter.
    std::wstring lower = name;
    // The name made for the test is lowered as a whole; the registry ignores case in key names,
    // and the check of the digits has to do the same.
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    KESTRUNE_CONFIGURATION read = Empty(0);
    EXPECT_EQ(kSuccess, KestruneReadConfiguration(lower.c_str(), &read));
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
    EXPECT_EQ(Calls{}, platform.Calls());
}

namespace {

// The adapter's connection key with a "Name" given in UTF-16 (and a
// media subtype), removed with the adapter's class key.
struct Connection : kestrune::test::TestConnectionKey {
    // By default the size is counted in bytes and includes the terminator: "Ethernet" gives (8 +
    // 1) * 2 = 18. The wide registry call stores the UTF-16 text as it is, with no code page in
    // between.
    Connection(const std::string& adapterName, const std::wstring& name, DWORD bytes = 0)
        : TestConnectionKey(adapterName) {
        const DWORD count = bytes != 0 ? bytes : static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(ERROR_SUCCESS,
                  ::RegSetValueExW(handle(), L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()), count));
        // The value that the lookup by LUID expects to read back further down.
        SetDword("MediaSubType", 2);
    }
};

std::string Utf8(const std::wstring& text) {
    // A length of -1 makes the conversion include the terminator in its count. The string is made
    // that large, filled by the second call, and then cut at the NUL so that it can be joined with
    // other text.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

// The two network shell commands of a restart as the seam records them.
Calls RestartCommands(const std::wstring& quotedName, const char* wait) {
    // The two blanks before "admin=" belong to the expected command, as the comparison is made
    // character by character.
    const std::string command = "CreateProcessW \"" + kestrune::test::SystemPath("netsh.exe") +
                                "\" interface set interface name=\"" + Utf8(quotedName) + "\"  admin=";
    // Each command is followed by a wait, disabling first. The caller passes the text of the wait
    // because the synchronous apply records "Sleep 10000" and the asynchronous one "Wait 10000",
    // which a cancel can end.
    return {command + "disabled", wait, command + "enabled", wait};
}

}  // namespace

// From Windows Vista on the connection is restarted under its UTF-16 name,
// whatever the ANSI code page holds, with the quoting of the ANSI writer.
TEST(ConfigurationApply, RestartsTheConnectionUnderItsUnicodeNameFromVistaOn) {
    struct Case {
        std::wstring name;
        std::wstring quoted;
    };
    // Backslashes at the end of a name are doubled, two becoming four, because a single one before
    // the closing quote would escape that quote. The other names must pass through unchanged, even
    // with characters from several scripts, a lone surrogate or a length of 3000.
    const Case cases[] = {
        {L"Ethernet", L"Ethernet"},
        {L"\x4E2D\x6587 \x0395\x03BB \xD83D\xDE00 caf\x00E9", L"\x4E2D\x6587 \x0395\x03BB \xD83D\xDE00 caf\x00E9"},
        {L"ends in \\\\", L"ends in \\\\\\\\"},
        {L"lone \xDC00 surrogate", L"lone \xDC00 surrogate"},
        {std::wstring(3000, L'n'), std::wstring(3000, L'n')},
    };
    // A record for the servers alone is enough to reach the restart, and it leaves the addressing
    // as stored, so the notification names 10.1.0.5.
    const KESTRUNE_CONFIGURATION dnsOnly = [] {
        KESTRUNE_CONFIGURATION c = Empty(KESTRUNE_CONFIG_DNS_IPV4);
        AddServer(c, L"10.0.0.53");
        return c;
    }();
    for (const Case& test : cases) {
        SCOPED_TRACE(Utf8(test.name.substr(0, 40)));
        Adapter adapter;
        Connection connection(adapter.name, test.name);
        FakeConfigurationPlatform platform;
        // The restart with the UTF-16 name is taken from major version 6 on, so the version must
        // be set before the apply asks for it.
        platform.majorVersion = 6;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &dnsOnly));
        EXPECT_EQ(Concat({{"GetVersionExA"},
                          NotificationCalls(adapter.name, 0, "10.1.0.5", "255.255.0.0"),
                          {RestartCommands(test.quoted, "Sleep 10000")}}),
                  platform.Calls());
    }
}

// A name that cannot stand quoted is refused before anything is written;
// an adapter without a connection name is stored and notified, not restarted.
TEST(ConfigurationApply, ANameThatCannotStandQuotedIsRefusedAndNoNameMeansNoRestart) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    // A quote inside the name would end the quoted part of the command. The name of 33000
    // characters is past the 32767 that CreateProcessW takes for a command line, while the 3000 of
    // the test above still fit.
    for (const std::wstring& name : {std::wstring(L"a\" b"), std::wstring(L"\""), std::wstring(33000, L'n')}) {
        Adapter adapter;
        Connection connection(adapter.name, name);
        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(adapter.Name(), &record));
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        // The version has been asked by then, but nothing was notified or started, and the key
        // above is unchanged: the name is checked before the store.
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
    // A NUL inside the stored name ends it there.
    Adapter adapter;
    // The length of 6 is given so that the string keeps the characters after its NUL. The quote
    // stands behind the NUL and so does not belong to the name, which reads back as "Eth".
    const std::wstring withNul(L"Eth\0\"x", 6);
    Connection connection(adapter.name, withNul, static_cast<DWORD>((withNul.size() + 1) * sizeof(wchar_t)));
    WCHAR buffer[16];
    DWORD capacity = 16;
    ASSERT_EQ(kSuccess, KestruneGetConnectionName(adapter.Name(), buffer, &capacity));
    EXPECT_STREQ(L"Eth", buffer);

    // There is no connection key for this adapter, so the expected calls end with the
    // notifications even on version 6.
    Adapter unnamed;
    FakeConfigurationPlatform platform;
    platform.majorVersion = 6;
    EXPECT_EQ(kSuccess, KestruneApplyConfiguration(unnamed.Name(), &record));
    EXPECT_EQ(Concat({{"GetVersionExA"},
                      NotificationCalls(unnamed.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(unnamed.name, 1, "10.0.0.6", "255.255.0.0")}),
              platform.Calls());
}

namespace {

// The one adapter that the conversion fakes know. They are plain functions, so its identity is
// kept in globals: the LUID is fixed, and each test that uses the fakes sets the GUID from its own
// adapter name first.
ULONG64 g_luid = 0x0006000001000000ull;
GUID g_guid{};

// The GUID of an adapter name, as the platform lays it out.
GUID GuidOf(const std::wstring& wide) {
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

DWORD WINAPI FakeLuidToGuid(const ULONG64* luid, GUID* guid) {
    // Anything but the known LUID fails without touching the output, which is what the checks with
    // the value 99 depend on. The other three conversions work in the same way, with index 12 for
    // the same adapter.
    if (*luid != g_luid) return ERROR_FILE_NOT_FOUND;
    *guid = g_guid;
    return NO_ERROR;
}
DWORD WINAPI FakeGuidToLuid(const GUID* guid, ULONG64* luid) {
    if (std::memcmp(guid, &g_guid, sizeof g_guid) != 0) return ERROR_FILE_NOT_FOUND;
    *luid = g_luid;
    return NO_ERROR;
}
DWORD WINAPI FakeLuidToIndex(const ULONG64* luid, DWORD* index) {
    if (*luid != g_luid) return ERROR_FILE_NOT_FOUND;
    *index = 12;
    return NO_ERROR;
}
DWORD WINAPI FakeIndexToLuid(DWORD index, ULONG64* luid) {
    if (index != 12) return ERROR_FILE_NOT_FOUND;
    *luid = g_luid;
    return NO_ERROR;
}

}  // namespace

// The lookups by adapter name and by LUID read the same connection key;
// the conversions are the system's, and their failures pass on with the
// outputs untouched.
TEST(ConfigurationIdentity, LooksUpByNameAndByLuidThroughTheSystemsConversions) {
    const std::string name = NewAdapterName();
    const std::wstring connectionName = L"\x0421\x0435\x0442\x044C \xD83D\xDE00";
    Connection connection(name, connectionName);
    const std::wstring wide = Wide(name);
    // This has to come before the first conversion, because the fakes answer with whatever GUID is
    // set at that moment.
    g_guid = GuidOf(wide);

    kestrune::test::ScopedSystemCalls calls;
    calls->ConvertInterfaceLuidToGuid = &FakeLuidToGuid;
    calls->ConvertInterfaceGuidToLuid = &FakeGuidToLuid;
    calls->ConvertInterfaceLuidToIndex = &FakeLuidToIndex;
    calls->ConvertInterfaceIndexToLuid = &FakeIndexToLuid;

    // The size query, then the text.
    DWORD capacity = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER),
              KestruneGetConnectionName(wide.c_str(), nullptr, &capacity));
    // The needed size includes the terminator. The name has seven UTF-16 units (four letters, a
    // blank and a surrogate pair), so 8 is expected, counted in characters and not in bytes.
    EXPECT_EQ(connectionName.size() + 1, capacity);
    std::vector<WCHAR> buffer(capacity);
    ASSERT_EQ(kSuccess, KestruneGetConnectionName(wide.c_str(), buffer.data(), &capacity));
    EXPECT_EQ(connectionName, std::wstring(buffer.data()));
    // A successful call replaces the capacity with the length of the text, so it has to be set
    // again before the next call. The buffer is cleared as well; otherwise the text of the first
    // lookup could pass for the result of the second.
    capacity = static_cast<DWORD>(buffer.size());
    std::fill(buffer.begin(), buffer.end(), L'\0');
    ASSERT_EQ(kSuccess, KestruneGetConnectionNameByLuid(g_luid, buffer.data(), &capacity));
    EXPECT_EQ(connectionName, std::wstring(buffer.data()));
    DWORD subType = 0;
    ASSERT_EQ(kSuccess, KestruneGetMediaSubTypeByLuid(g_luid, &subType));
    EXPECT_EQ(2u, subType);

    WCHAR text[64] = {};
    capacity = 64;
    ASSERT_EQ(kSuccess, KestruneLuidToAdapterName(g_luid, text, &capacity));
    EXPECT_EQ(wide, std::wstring(text)) << "upper case, as the listings give it";
    ULONG64 luid = 0;
    ASSERT_EQ(kSuccess, KestruneAdapterNameToLuid(wide.c_str(), &luid));
    EXPECT_EQ(g_luid, luid);
    DWORD index = 0;
    ASSERT_EQ(kSuccess, KestruneLuidToIndex(g_luid, &index));
    EXPECT_EQ(12u, index);
    // Set back to zero so that the value the previous lookup stored cannot pass for the answer of
    // this one.
    luid = 0;
    ASSERT_EQ(kSuccess, KestruneIndexToLuid(12, &luid));
    EXPECT_EQ(g_luid, luid);

    // Unknown ones: the system's code, outputs untouched.
    luid = 99;
    index = 99;
    subType = 99;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneIndexToLuid(13, &luid));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneLuidToIndex(g_luid + 1, &index));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), KestruneGetMediaSubTypeByLuid(g_luid + 1, &subType));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              KestruneAdapterNameToLuid(Wide(NewAdapterName()).c_str(), &luid));
    // One check for three outputs: if all are still 99 the sum is 297, and 297 - 198 is 99.
    EXPECT_EQ(99u, luid + index + subType - 198);
    // No connection key: not found; null outputs: refused.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetMediaSubType(Wide(NewAdapterName()).c_str(), &subType));
    EXPECT_EQ(99u, subType);
    EXPECT_EQ(kInvalid, KestruneGetMediaSubType(wide.c_str(), nullptr));
    EXPECT_EQ(kInvalid, KestruneLuidToIndex(g_luid, nullptr));
    EXPECT_EQ(kInvalid, KestruneGetConnectionNameByLuid(g_luid, text, nullptr));
}

// Under Wine the system's own conversions answer for its own adapters.
TEST(ConfigurationIdentity, TheSystemsConversionsAgreeWithEachOther) {
    // No fakes are installed here. The test goes from index 1 to the LUID and back, then from the
    // LUID to the name and back, so it needs no fixed values and is skipped where no interface has
    // that index.
    ULONG64 luid = 0;
    const DWORD found = KestruneIndexToLuid(1, &luid);
    if (found != kSuccess) GTEST_SKIP() << "no interface of index 1 here: " << found;
    DWORD index = 0;
    ASSERT_EQ(kSuccess, KestruneLuidToIndex(luid, &index));
    EXPECT_EQ(1u, index);
    WCHAR name[64] = {};
    DWORD capacity = 64;
    ASSERT_EQ(kSuccess, KestruneLuidToAdapterName(luid, name, &capacity));
    ULONG64 back = 0;
    ASSERT_EQ(kSuccess, KestruneAdapterNameToLuid(name, &back));
    EXPECT_EQ(luid, back);
}

namespace {

bool IsFinal(DWORD stage) {
    return stage == KESTRUNE_APPLY_STAGE_DONE || stage == KESTRUNE_APPLY_STAGE_FAILED || stage == KESTRUNE_APPLY_STAGE_REVERTED ||
           stage == KESTRUNE_APPLY_STAGE_CANCELLED;
}

// The stages a callback received, as "stage@seconds" ("-left" for the
// countdown, "r" while reverting), and what it does at one of them.
struct Recorder {
    enum class Action { None, Cancel, Confirm, Release };
    HKESTRUNE_APPLY handle = nullptr;
    // The stage at which the callback acts, and what it then does. With None the stages are only
    // recorded, whatever actAt holds.
    DWORD actAt = 0;
    Action action = Action::None;
    DWORD actionResult = 0;
    std::mutex lock;
    std::vector<std::string> seen;
    // Both events are of the manual-reset kind: once set they stay set, so a test can wait for the
    // final stage itself and Finish can wait for it again.
    HANDLE final = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE acted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Recorder() {
        ::CloseHandle(final);
        ::CloseHandle(acted);
    }

    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
        auto* self = static_cast<Recorder*>(context);
        EXPECT_EQ(sizeof(KESTRUNE_APPLY_PROGRESS), progress->cbSize);
        // The suffixes are added in a fixed order: "5@20-3" is the waiting stage at 20 seconds
        // with 3 left, and "1@23r" a store at 23 seconds while reverting. A failure code comes
        // last, as in "r!5".
        std::string entry = std::to_string(progress->dwStage) + "@" + std::to_string(progress->dwSecondsElapsed);
        if (progress->dwStage == KESTRUNE_APPLY_STAGE_WAITING) entry += "-" + std::to_string(progress->dwSecondsLeft);
        if (progress->bReverting) entry += "r";
        if (progress->dwResult != 0) entry += "!" + std::to_string(progress->dwResult);
        {
            // The stages arrive on the library's thread while the test reads them on its own. The
            // lock is let go before the action below, so a call that waits or calls back does not
            // hold it.
            std::lock_guard<std::mutex> held(self->lock);
            self->seen.push_back(entry);
        }
        if (progress->dwStage == self->actAt && self->action != Action::None) {
            const Action action = self->action;
            // Cleared before the call, so the action is taken once even when the stage comes
            // again: the waiting stage is reported for each second, and a revert goes through the
            // earlier stages a second time. The calls below use the handle from inside the
            // callback, so starting the operation must have stored it before this stage is
            // reported.
            self->action = Action::None;
            if (action == Action::Cancel) self->actionResult = KestruneCancelApply(self->handle);
            if (action == Action::Confirm) self->actionResult = KestruneConfirmApply(self->handle);
            if (action == Action::Release) KestruneReleaseApply(self->handle);
            ::SetEvent(self->acted);
        }
        // Set as the last step of the callback, after the stage has been recorded and any action
        // taken, so a test that wakes on it finds the list complete.
        if (IsFinal(progress->dwStage)) ::SetEvent(self->final);
    }
    // Waits for the final stage and joins the thread (a cancel after the
    // end changes nothing), then releases.
    void Finish(bool release = true) {
        // The event is set from inside the callback, so the thread may still be running at this
        // point. The cancel that follows waits for it; without that, a Recorder on the stack could
        // be destroyed, and its events closed, under a callback still in progress.
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(final, 60000));
        EXPECT_EQ(kSuccess, KestruneCancelApply(handle));
        if (release) KestruneReleaseApply(handle);
    }
    std::vector<std::string> Seen() {
        // Returns a copy made under the lock, so the caller can compare it while stages may still
        // arrive.
        std::lock_guard<std::mutex> held(lock);
        return seen;
    }
};

// The stages' names for the expectations.
std::string S(DWORD stage, DWORD seconds, const char* suffix = "") {
    return std::to_string(stage) + "@" + std::to_string(seconds) + suffix;
}

}  // namespace

// The stages come in order with the seconds the waits took, and the
// calls are those of the synchronous apply, with cancellable waits.
TEST(ConfigurationAsync, ReportsEveryStageInOrderWithTheSecondsElapsed) {
    Adapter adapter;
    Connection connection(adapter.name, L"Ethernet");
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    platform.majorVersion = 6;
    Recorder recorder;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, &Recorder::Callback, &recorder,
                                                        &recorder.handle));
    // The handle is kept, because the progress and the refused confirm are checked on it after the
    // end.
    recorder.Finish(false);
    // The seconds are those of the recorded waits, not of real time: disabled at 0, enabled after
    // the first wait of 10, done after the second at 20. This is why the test does not take 20
    // seconds.
    EXPECT_EQ((std::vector<std::string>{S(KESTRUNE_APPLY_STAGE_STORED, 0), S(KESTRUNE_APPLY_STAGE_NOTIFIED, 0),
                                        S(KESTRUNE_APPLY_STAGE_DISABLED, 0), S(KESTRUNE_APPLY_STAGE_ENABLED, 10),
                                        S(KESTRUNE_APPLY_STAGE_DONE, 20)}),
              recorder.Seen());
    EXPECT_EQ(Concat({{"GetVersionExA"},
                      NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0"),
                      RestartCommands(L"Ethernet", "Wait 10000")}),
              platform.Calls());
    KESTRUNE_APPLY_PROGRESS progress;
    // Only cbSize has to be set before the query; the other fields are filled in by it.
    progress.cbSize = sizeof progress;
    ASSERT_EQ(kSuccess, KestruneGetApplyProgress(recorder.handle, &progress));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_APPLY_STAGE_DONE), progress.dwStage);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), KestruneConfirmApply(recorder.handle)) << "not a trial";
    // The count of live handles must fall by exactly one with the release. The checks after it use
    // the released value on purpose: it is recognised as no longer live, and a second release
    // changes nothing.
    const std::size_t live = kestrune::handles::LiveCount();
    KestruneReleaseApply(recorder.handle);
    EXPECT_EQ(live - 1, kestrune::handles::LiveCount());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneGetApplyProgress(recorder.handle, &progress));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelApply(recorder.handle));
    KestruneReleaseApply(recorder.handle);  // ignored
    // The key held eight values, two that no apply touches and six stored ones. EnableDHCP is
    // among them already, so the only new value is Domain, which makes nine.
    EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), {{"EnableDHCP", Dword(0)}}).size() + 1, adapter.Ipv4().size());
}

// A cancel from the callback at each stage: nothing is called back after
// it, what is stored stays, a disabled connection is enabled again.
TEST(ConfigurationAsync, ACancelAtEachStageStopsThereAndNeverLeavesTheConnectionDisabled) {
    struct Case {
        DWORD at;
        std::vector<std::string> seen;
        bool notified;
        bool restarted;
    };
    // Stages 1 to 4 are written as numbers here, next to their names in the first column. The two
    // flags tell how far the system calls have gone by then: a cancel at the first stage comes
    // before the notification, one at the second before the restart.
    const Case cases[] = {
        {KESTRUNE_APPLY_STAGE_STORED, {S(1, 0)}, false, false},
        {KESTRUNE_APPLY_STAGE_NOTIFIED, {S(1, 0), S(2, 0)}, true, false},
        {KESTRUNE_APPLY_STAGE_DISABLED, {S(1, 0), S(2, 0), S(3, 0)}, true, true},
        {KESTRUNE_APPLY_STAGE_ENABLED, {S(1, 0), S(2, 0), S(3, 0), S(4, 10)}, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("cancelled at stage " + std::to_string(test.at));
        Adapter adapter;
        Connection connection(adapter.name, L"Ethernet");
        const KESTRUNE_CONFIGURATION record = StaticRecord();
        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        Recorder recorder;
        recorder.actAt = test.at;
        recorder.action = Recorder::Action::Cancel;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, &Recorder::Callback, &recorder,
                                                            &recorder.handle));
        // No final stage is called back after the cancel: join by cancelling.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.acted, 60000));
        // The second cancel comes from the test's own thread and waits for the operation to end,
        // which the one made inside the callback cannot do. Only after it are the lists and the
        // stage complete.
        ASSERT_EQ(kSuccess, KestruneCancelApply(recorder.handle));
        EXPECT_EQ(kSuccess, recorder.actionResult);
        EXPECT_EQ(test.seen, recorder.Seen());
        KESTRUNE_APPLY_PROGRESS progress;
        progress.cbSize = sizeof progress;
        ASSERT_EQ(kSuccess, KestruneGetApplyProgress(recorder.handle, &progress));
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_APPLY_STAGE_CANCELLED), progress.dwStage);
        KestruneReleaseApply(recorder.handle);
        // Unlike a trial, a plain apply is not undone by a cancel. The test only asks that the key
        // differs from its old state.
        EXPECT_NE(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4()) << "what was stored stays";
        const Calls calls = platform.Calls();
        Calls expected{"GetVersionExA"};
        if (test.notified)
            expected = Concat({expected, NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                               NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0")});
        if (test.restarted) {
            // Even the cancel at the disabled stage expects the whole sequence of commands, the
            // enabling one included. If the restart were dropped halfway, the connection would
            // stay off.
            Calls restart = RestartCommands(L"Ethernet", "Wait 10000");
            expected = Concat({expected, restart});
        }
        EXPECT_EQ(expected, calls);
    }
}

// A cancel from another thread waits for the running callback, and nothing
// is called back after it returns.
TEST(ConfigurationAsync, ACancelWaitsForTheRunningCallback) {
    // The callback signals that it is inside, sleeps for 100 ms and only then sets done. A cancel
    // that returned early would find done still false, and a later stage reaching the callback
    // would be counted in after.
    struct Slow {
        HANDLE inside = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> done{false};
        std::atomic<int> after{0};
        ~Slow() { ::CloseHandle(inside); }
        static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
            auto* self = static_cast<Slow*>(context);
            if (self->done.load()) ++self->after;
            if (progress->dwStage == KESTRUNE_APPLY_STAGE_STORED) {
                ::SetEvent(self->inside);
                ::Sleep(100);
                self->done.store(true);
            }
        }
    };
    Adapter adapter;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    Slow slow;
    HKESTRUNE_APPLY handle = nullptr;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, &Slow::Callback, &slow, &handle));
    // The cancel may start only when the callback is known to be running; earlier it could stop
    // the operation before there was anything to wait for.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(slow.inside, 60000));
    ASSERT_EQ(kSuccess, KestruneCancelApply(handle));
    EXPECT_TRUE(slow.done.load()) << "the cancel returned while the callback ran";
    EXPECT_EQ(0, slow.after.load());
    KestruneReleaseApply(handle);
}

// On trial: confirmed in time, the values stay ("kept"); a second confirm
// changes nothing.
TEST(ConfigurationTrial, AConfirmInTimeKeepsTheValues) {
    Adapter adapter;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    Recorder recorder;
    // The confirm is made from inside the callback at the first report of the waiting stage, so it
    // arrives with all 30 seconds left.
    recorder.actAt = KESTRUNE_APPLY_STAGE_WAITING;
    recorder.action = Recorder::Action::Confirm;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Recorder::Callback, &recorder,
                                                        &recorder.handle));
    // The values are read after the final stage but before the handle is released. The comparison
    // further down then shows that the release of a confirmed trial puts nothing back.
    const RegistryValues applied = [&] {
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.final, 60000));
        return adapter.Ipv4();
    }();
    EXPECT_EQ(kSuccess, recorder.actionResult);
    EXPECT_EQ(kSuccess, KestruneConfirmApply(recorder.handle)) << "a second confirm";
    recorder.Finish();
    // The confirm ends the wait at once.
    EXPECT_EQ((std::vector<std::string>{S(1, 0), S(2, 0), S(5, 0, "-30"), S(6, 0)}), recorder.Seen());
    EXPECT_EQ(applied, adapter.Ipv4());
    EXPECT_EQ(Sz("10.0.0.53,10.0.0.54,"), applied.at("NameServer"));
}

// Not confirmed in time: the old values come back exactly, a value that
// did not exist is deleted again, the service is told of the old
// addressing and the connection restarted; a confirm then is too late.
TEST(ConfigurationTrial, NotConfirmedInTimeTheOldValuesComeBackExactly) {
    Adapter adapter;
    Connection connection(adapter.name, L"Ethernet");
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    platform.majorVersion = 6;
    Recorder recorder;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 3, &Recorder::Callback, &recorder,
                                                        &recorder.handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.final, 60000));
    // The final stage has been reported by now, so the answer is a timeout and the values put back
    // are not changed again.
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(recorder.handle));
    recorder.Finish();
    // The first restart takes 20 seconds, the countdown of 3 ends at 23, and the second restart
    // takes the time to 43. From 23 on the entries carry the "r", and the stages 1 to 4 come again
    // because the old values are stored, notified and restarted like any others.
    EXPECT_EQ((std::vector<std::string>{S(1, 0), S(2, 0), S(3, 0), S(4, 10), S(5, 20, "-3"), S(5, 21, "-2"),
                                        S(5, 22, "-1"), S(8, 23, "r"), S(1, 23, "r"), S(2, 23, "r"), S(3, 23, "r"),
                                        S(4, 33, "r"), S(9, 43, "r")}),
              recorder.Seen());
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4()) << "\"Domain\" is gone again";
    EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
    const Calls restart = RestartCommands(L"Ethernet", "Wait 10000");
    EXPECT_EQ(Concat({{"GetVersionExA"},
                      NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0"),
                      restart,
                      {"Wait 1000", "Wait 1000", "Wait 1000"},
                      NotificationCalls(adapter.name, 0, "10.1.0.5", "255.255.0.0"),
                      restart}),
              platform.Calls());
}

// A revert whose own write fails reports that code and leaves the trial's
// values whole.
TEST(ConfigurationTrial, ARevertWhoseWriteFailsIsReportedAndNothingIsHalfWritten) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    for (int failing = 1; failing <= 8; ++failing) {
        SCOPED_TRACE("revert write " + std::to_string(failing) + " fails");
        RegistryValues applied, appliedIpv6;
        {
            // What the trial stores is taken from a second adapter to which the same record is
            // applied directly. It runs before the failing writes are installed, so its writes are
            // not counted.
            Adapter reference;
            FakeConfigurationPlatform platform;
            ASSERT_EQ(kSuccess, KestruneApplyConfiguration(reference.Name(), &record));
            applied = reference.Ipv4();
            appliedIpv6 = reference.Ipv6();
        }
        Adapter adapter;
        FakeConfigurationPlatform platform;
        // Writes 1 to 8 store the trial's values, so the revert starts at 9. With failing at 3 it
        // is write 11 that is refused, after two old values have been put back; those two must
        // then be replaced by the trial's values again.
        FailingWrites failingRevert(8 + failing);
        Recorder recorder;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 1, &Recorder::Callback, &recorder,
                                                            &recorder.handle));
        recorder.Finish();
        const std::vector<std::string> seen = recorder.Seen();
        ASSERT_FALSE(seen.empty());
        // The trial lasts one second and there is no restart, so the failure comes at second 1,
        // while reverting. The 5 is ERROR_ACCESS_DENIED, the code of the refused write.
        EXPECT_EQ(S(KESTRUNE_APPLY_STAGE_FAILED, 1, "r!5"), seen.back());
        EXPECT_EQ(applied, adapter.Ipv4());
        EXPECT_EQ(appliedIpv6, adapter.Ipv6());
    }
}

// Released without a confirm (also from its own callback), or cancelled,
// a trial puts the old values back; a confirm after the revert began is
// too late; a failed apply has nothing to confirm.
TEST(ConfigurationTrial, ReleaseOrCancelWithoutConfirmPutsTheOldValuesBack) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    // Both actions are taken from inside the callback at the waiting stage. Afterwards the
    // cancelled operation still has a handle to join and release, while the released one has none.
    for (const Recorder::Action action : {Recorder::Action::Release, Recorder::Action::Cancel}) {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        Recorder recorder;
        recorder.actAt = KESTRUNE_APPLY_STAGE_WAITING;
        recorder.action = action;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Recorder::Callback, &recorder,
                                                            &recorder.handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.acted, 60000));
        if (action == Recorder::Action::Cancel) {
            ASSERT_EQ(kSuccess, KestruneCancelApply(recorder.handle));
            EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), KestruneConfirmApply(recorder.handle));
            KestruneReleaseApply(recorder.handle);
        } else {
            // The thread ends by itself; its handle is gone already.
            for (int i = 0; i < 6000 && kestrune::RunningLibraryThreads() != 0; ++i) ::Sleep(1);
            ASSERT_EQ(0, kestrune::RunningLibraryThreads());
        }
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        // The revert itself is not reported here: after a release or a cancel nothing more is
        // called back, so the list ends with the waiting stage although the old values are back.
        EXPECT_EQ((std::vector<std::string>{S(1, 0), S(2, 0), S(5, 0, "-30")}), recorder.Seen());
    }
    // Released from another thread before the end.
    {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        Recorder recorder;
        recorder.actAt = KESTRUNE_APPLY_STAGE_STORED;
        HANDLE stored = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        struct Blocking {
            HANDLE stored;
            static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS* progress) {
                // The callback only signals the stage, so the release below comes from the test's
                // thread while the trial is waiting.
                if (progress->dwStage == KESTRUNE_APPLY_STAGE_WAITING) ::SetEvent(static_cast<Blocking*>(context)->stored);
            }
        } blocking{stored};
        HKESTRUNE_APPLY handle = nullptr;
        ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Blocking::Callback, &blocking,
                                                            &handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(stored, 60000));
        // The key is compared right after this call with no wait in between, so a release from
        // another thread has to return only when the old values are back.
        KestruneReleaseApply(handle);
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        ::CloseHandle(stored);
    }
    // A failed apply.
    Adapter adapter;
    FakeConfigurationPlatform platform;
    // The third write of the first store fails. The stages then consist of the failure alone, with
    // no stored stage before it, and there is no trial left to confirm.
    FailingWrites failing(3);
    Recorder recorder;
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 30, &Recorder::Callback, &recorder,
                                                        &recorder.handle));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(recorder.final, 60000));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_STATE), KestruneConfirmApply(recorder.handle));
    recorder.Finish();
    EXPECT_EQ((std::vector<std::string>{S(KESTRUNE_APPLY_STAGE_FAILED, 0, "!5")}), recorder.Seen());
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
}

// Handles of another kind, null and out-of-range trials are refused.
TEST(ConfigurationAsync, RefusesNullArgumentsAndHandlesOfAnotherKind) {
    Adapter adapter;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    FakeConfigurationPlatform platform;
    HKESTRUNE_APPLY handle = nullptr;
    // Without a place for the handle nobody could cancel or release the operation, so the call is
    // refused even though the callback is optional.
    EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &record, KESTRUNE_MAX_TRIAL_SECONDS + 1,
                                                        nullptr, nullptr, &handle));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND),
              KestruneApplyConfigurationAsync(Wide(NewAdapterName()).c_str(), &record, 0, nullptr, nullptr, &handle));
    // None of the refused calls may have written a handle.
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(kInvalid, KestruneConfirmApply(nullptr));
    EXPECT_EQ(kInvalid, KestruneCancelApply(nullptr));
    KestruneReleaseApply(nullptr);
    HKESTRUNE_ADAPTERS adapters = nullptr;
    ASSERT_EQ(kSuccess, KestruneGetAdapters(&adapters));
    // A live handle, but of the adapter listing. The calls must look at the kind and not only at
    // whether the handle is known, and the count query below shows that the refused release left
    // the listing usable.
    const auto asApply = reinterpret_cast<HKESTRUNE_APPLY>(adapters);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneConfirmApply(asApply));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), KestruneCancelApply(asApply));
    KestruneReleaseApply(asApply);  // ignored: the snapshot stays
    DWORD count = 0;
    EXPECT_EQ(kSuccess, KestruneGetAdapterCount(adapters, &count));
    KestruneReleaseAdapters(adapters);
    // Without a callback the progress is polled.
    ASSERT_EQ(kSuccess, KestruneApplyConfigurationAsync(adapter.Name(), &record, 0, nullptr, nullptr, &handle));
    // The cancel also joins the thread, so the stage read below is the last one. Whether the apply
    // was finished or stopped by then depends on timing, and so the check takes any final stage.
    ASSERT_EQ(kSuccess, KestruneCancelApply(handle));
    KESTRUNE_APPLY_PROGRESS progress;
    progress.cbSize = KESTRUNE_APPLY_PROGRESS_V1_SIZE - 1;
    EXPECT_EQ(kInvalid, KestruneGetApplyProgress(handle, &progress));
    progress.cbSize = sizeof progress;
    ASSERT_EQ(kSuccess, KestruneGetApplyProgress(handle, &progress));
    EXPECT_TRUE(IsFinal(progress.dwStage));
    KestruneReleaseApply(handle);
}

namespace {

// The system's unicast-address table as the fake keeps it: the addresses
// present, and whether a create really adds (some systems answer success
// and change nothing).
struct UnicastTable {
    // What the fake table holds, and whether its calls take effect. These are statics because the
    // fakes get nothing but the row, so they outlive a test and TemporaryPlatform sets them back.
    static inline std::vector<std::string> present;
    static inline bool createAdds = true;
    static inline bool deleteRemoves = true;

    static std::string Text(const void* row) {
        const auto* unicast = static_cast<const MIB_UNICASTIPADDRESS_ROW*>(row);
        char text[64] = {};
        const void* bytes = unicast->Address.si_family == AF_INET
                                ? static_cast<const void*>(&unicast->Address.Ipv4.sin_addr)
                                : static_cast<const void*>(&unicast->Address.Ipv6.sin6_addr);
        if (unicast->Address.si_family == AF_INET) {
            const auto* b = static_cast<const unsigned char*>(bytes);
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        } else {
            const auto* b = static_cast<const unsigned char*>(bytes);
            // IPv6 is written as eight groups without compression, two bytes each with the high
            // one first: fd and 00 give "fd00". The form is always the same, so addresses can be
            // compared as text.
            for (int i = 0; i < 16; i += 2)
                std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), "%s%x", i ? ":" : "",
                              b[i] << 8 | b[i + 1]);
        }
        return text;
    }
    static DWORD WINAPI Create(const void* row) {
        const auto* unicast = static_cast<const MIB_UNICASTIPADDRESS_ROW*>(row);
        // The prefix, the LUID and both origins are recorded along with the address, so the
        // expected text checks the whole row. The origins stand side by side, "11" meaning 1 and
        // 1.
        kestrune::test::RecordCall("CreateUnicastIpAddressEntry " + Text(row) + "/" +
                                   std::to_string(unicast->OnLinkPrefixLength) + " luid " +
                                   std::to_string(unicast->InterfaceLuid.Value) + " origins " +
                                   std::to_string(unicast->PrefixOrigin) + std::to_string(unicast->SuffixOrigin));
        // Success is returned in either case. With createAdds off, only the read that follows can
        // tell that nothing was added.
        if (createAdds) present.push_back(Text(row));
        return NO_ERROR;
    }
    static DWORD WINAPI Get(void* row) {
        kestrune::test::RecordCall("GetUnicastIpAddressEntry " + Text(row));
        for (const std::string& address : present)
            if (address == Text(row)) return NO_ERROR;
        return ERROR_NOT_FOUND;
    }
    static DWORD WINAPI Delete(const void* row) {
        kestrune::test::RecordCall("DeleteUnicastIpAddressEntry " + Text(row));
        // Empties the whole table and not only the given address, which is enough as long as a
        // test has one address present at a time.
        if (deleteRemoves) present.clear();
        return NO_ERROR;
    }
};

// A fake platform with the conversions of one adapter and the table above.
struct TemporaryPlatform : FakeConfigurationPlatform {
    std::string name = NewAdapterName();
    std::wstring wide = Wide(name);
    // The base has been built by now and so has the calls member, though it is declared below:
    // members are ready before the constructor's body runs. The table is emptied here because it
    // may still hold addresses from the test before.
    TemporaryPlatform() {
        g_guid = GuidOf(wide);
        UnicastTable::present.clear();
        UnicastTable::createAdds = true;
        UnicastTable::deleteRemoves = true;
        calls->ConvertInterfaceGuidToLuid = &FakeGuidToLuid;
        calls->ConvertInterfaceLuidToIndex = &FakeLuidToIndex;
        calls->CreateUnicastIpAddressEntry = &UnicastTable::Create;
        calls->GetUnicastIpAddressEntry = &UnicastTable::Get;
        calls->DeleteUnicastIpAddressEntry = &UnicastTable::Delete;
    }
    kestrune::test::ScopedSystemCalls calls;
};

}  // namespace

// IPv6 through the unicast-address calls, read back before success.
TEST(TemporaryAddress, Ipv6IsAddedAndRemovedThroughTheUnicastCallsAndReadBack) {
    TemporaryPlatform platform;
    platform.addResult = ERROR_INVALID_FUNCTION;  // IPv4's call is not made
    DWORD context = 77;
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"FD00::20", 64, &context));
    // IPv6 has no context number as AddIPAddress gives one, so the output becomes 0. The starting
    // value of 77 shows that it was really written.
    EXPECT_EQ(0u, context);
    ASSERT_EQ(kSuccess, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::20", 0));
    const std::string luid = std::to_string(g_luid);
    // Each change is followed by one read of the same address: after adding it must be found,
    // after deleting it must not. The address was given as "FD00::20" and as "fd00::20" and
    // appears in one form here.
    EXPECT_EQ((Calls{"CreateUnicastIpAddressEntry fd00:0:0:0:0:0:0:20/64 luid " + luid + " origins 11",
                     "GetUnicastIpAddressEntry fd00:0:0:0:0:0:0:20", "DeleteUnicastIpAddressEntry fd00:0:0:0:0:0:0:20",
                     "GetUnicastIpAddressEntry fd00:0:0:0:0:0:0:20"}),
              platform.Calls());

    // Success answered, nothing changed: not reported as done.
    UnicastTable::createAdds = false;
    context = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::21", 64, &context));
    EXPECT_EQ(77u, context);
    UnicastTable::createAdds = true;
    UnicastTable::deleteRemoves = false;
    // The address is really added this time. Only the delete has no effect, so the read after it
    // still finds the address and the call does not report success.
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::22", 64, &context));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::22", 0));
}

// Where the system lacks the calls (Wine has only the read), IPv6 gives
// ERROR_CALL_NOT_IMPLEMENTED; IPv4 goes through AddIPAddress as the ANSI
// export does and passes the platform's code on.
TEST(TemporaryAddress, WithoutTheCallsIpv6IsNotImplementedAndIpv4TakesTheAnsiRoad) {
    TemporaryPlatform platform;
    platform.calls->CreateUnicastIpAddressEntry = nullptr;
    platform.calls->DeleteUnicastIpAddressEntry = nullptr;
    DWORD context = 77;
    // The fakes are taken out above, and the entry is asked again to see what remains. Where the
    // system has the call itself, this part is skipped, as it would work on the real address
    // table.
    if (kestrune::sys::CreateUnicastIpAddressEntryEntry() == nullptr) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
                  KestruneAddTemporaryAddress(platform.wide.c_str(), L"fd00::20", 64, &context));
        EXPECT_EQ(static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED),
                  KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"fd00::20", 0));
        EXPECT_EQ(77u, context);
    }

    platform.addedContext = 0x4321;
    // The fake AddIPAddress does not fill this table, so the address is put there by hand for the
    // read that confirms the adding. For the delete below the table is emptied by hand in the same
    // way.
    UnicastTable::present = {"192.0.2.20"};
    ASSERT_EQ(kSuccess, KestruneAddTemporaryAddress(platform.wide.c_str(), L"192.0.2.20", 24, &context));
    EXPECT_EQ(0x4321u, context);
    platform.addResult = ERROR_NOT_SUPPORTED;  // as Wine answers
    context = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED),
              KestruneAddTemporaryAddress(platform.wide.c_str(), L"192.0.2.21", 24, &context));
    EXPECT_EQ(77u, context);
    UnicastTable::present.clear();
    ASSERT_EQ(kSuccess, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"192.0.2.20", 0x4321));
    EXPECT_EQ((Calls{"AddIPAddress(192.0.2.20, 255.255.255.0, 12)", "GetUnicastIpAddressEntry 192.0.2.20",
                     "AddIPAddress(192.0.2.21, 255.255.255.0, 12)", "DeleteIPAddress(17185)",
                     "GetUnicastIpAddressEntry 192.0.2.20"}),
              platform.Calls());
}

TEST(TemporaryAddress, RefusesHostileTextBeforeAnyCall) {
    TemporaryPlatform platform;
    DWORD context = 0;
    const std::wstring longText(100000, L'1');
    struct Case {
        const wchar_t* address;
        DWORD prefix;
    };
    // The limits depend on the family: prefix 33 is too long for IPv4 and 129 for IPv6. A zone,
    // which the records accept for a server, is refused here, and so are a loopback, a multicast
    // and a subnet broadcast address.
    const Case cases[] = {{L"10.0.0.300", 24}, {L"10.0.0.5", 33},      {L"fd00::5", 129},       {L"fe80::1%3", 64},
                          {L"::1", 128},       {L"ff02::1", 64},       {L"224.0.0.5", 24},      {L"10.0.0.255", 24},
                          {L"", 24},           {longText.c_str(), 24}, {L"10.0.0.5\xD800", 24}, {L"010.0.0.5", 8}};
    for (const Case& test : cases) {
        SCOPED_TRACE(Utf8(std::wstring(test.address).substr(0, 20)));
        EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), test.address, test.prefix, &context));
    }
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), nullptr, 24, &context));
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(platform.wide.c_str(), L"10.0.0.5", 24, nullptr));
    EXPECT_EQ(kInvalid, KestruneAddTemporaryAddress(L"eth0", L"10.0.0.5", 24, &context));
    EXPECT_EQ(kInvalid, KestruneDeleteTemporaryAddress(platform.wide.c_str(), L"10.0.0.256", 1));
    // The list covers every call above, so it shows that text, prefix and pointers are checked
    // before the address is looked up or added.
    EXPECT_EQ(Calls{}, platform.Calls());
}

namespace {

// The DLL's own functions, loaded by the test that follows.
struct LoadedLibrary {
    HMODULE module = ::LoadLibraryW(L"Kestrune.dll");
    template <class Function>
    Function* Get(const char* name, Function*) const {
        // The second parameter is there only for its type, which the compiler takes from the
        // function named by the caller. The way through void* keeps the cast between unlike
        // function types from raising a warning.
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

struct SelfCancel {
    // This has to be the function of the loaded DLL. The test program has the library linked in as
    // well, and that copy keeps its own table of handles, in which a handle of the DLL is unknown.
    decltype(&KestruneCancelApply) cancel = nullptr;
    HKESTRUNE_APPLY handle = nullptr;
    std::atomic<int> calls{0};
    // An event of the auto-reset kind: each successful wait clears it, so the same object serves
    // all three rounds of the loop.
    HANDLE called = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~SelfCancel() { ::CloseHandle(called); }
    static void WINAPI Callback(void* context, const KESTRUNE_APPLY_PROGRESS*) {
        auto* self = static_cast<SelfCancel*>(context);
        ++self->calls;
        // Stops before the notification, which would end the process under Wine.
        EXPECT_EQ(kSuccess, self->cancel(self->handle));
        ::SetEvent(self->called);
    }
};

}  // namespace

// The DLL itself, loaded by this test alone: an operation holds it loaded
// only while its thread runs.
TEST(ConfigurationAsync, TheLibraryUnloadsOnceItsOperationsAreCancelled) {
    // If the DLL were loaded already, freeing it once would not unload it, and the last check
    // would say nothing about the operations.
    ASSERT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "the library is loaded already";
    LoadedLibrary library;
    ASSERT_NE(nullptr, library.module);
    const auto start = library.Get("KestruneApplyConfigurationAsync", &KestruneApplyConfigurationAsync);
    const auto release = library.Get("KestruneReleaseApply", &KestruneReleaseApply);
    SelfCancel self;
    self.cancel = library.Get("KestruneCancelApply", &KestruneCancelApply);
    ASSERT_TRUE(start != nullptr && release != nullptr && self.cancel != nullptr);
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    for (int i = 0; i < 3; ++i) {
        Adapter adapter;
        self.calls = 0;
        ASSERT_EQ(kSuccess, start(adapter.Name(), &record, 0, &SelfCancel::Callback, &self, &self.handle));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(self.called, 60000));
        // Waits for the thread to end, after which no callback can use the object or the code of
        // the DLL. The callback has cancelled at its first stage, so exactly one call is expected.
        ASSERT_EQ(kSuccess, self.cancel(self.handle));
        EXPECT_EQ(1, self.calls.load());
        release(self.handle);
    }
    // Frees the one reference taken by LoadLibraryW. If a finished operation still held another,
    // the module would be found by the check that follows.
    ASSERT_TRUE(::FreeLibrary(library.module));
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"Kestrune.dll")) << "an operation kept the library loaded";
}

namespace {

// Holds the first apply in the middle of its store (at its third write)
// until another thread has written a whole record, or 300 ms pass.
struct HeldStore {
    // The thread to be held. Writes from other threads pass through and are only counted, up to
    // the eight that make a whole record.
    static inline DWORD heldThread = 0;
    static inline int writes = 0;
    static inline std::atomic<int> otherWrites{0};
    static inline HANDLE paused = nullptr;
    static inline HANDLE otherWrote = nullptr;
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (::GetCurrentThreadId() != heldThread) {
            const LONG result = ::RegSetValueExA(key, name, reserved, type, data, bytes);
            if (++otherWrites == 8) ::SetEvent(otherWrote);
            return result;
        }
        // Two values are stored and the third is pending when the first apply stops. If the stores
        // take turns, the other thread cannot write in the meantime, so the wait runs out after
        // 300 ms and the first apply goes on; without this limit the two would wait for each other
        // forever.
        if (++writes == 3) {
            ::SetEvent(paused);
            ::WaitForSingleObject(otherWrote, 300);
        }
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
};

struct ApplyOnThread {
    const Adapter* adapter;
    const KESTRUNE_CONFIGURATION* record;
    // Starts as a failure, so a thread that never got as far as the apply is not taken for a
    // success.
    DWORD result = 1;
    static DWORD WINAPI Run(void* parameter) {
        auto* self = static_cast<ApplyOnThread*>(parameter);
        self->result = KestruneApplyConfiguration(self->adapter->Name(), self->record);
        return 0;
    }
};

}  // namespace

// A second apply while the first is in the middle of its store: the stores
// take turns, so what is stored in the end is the second record whole,
// never a mix of both.
TEST(ConfigurationApply, ConcurrentAppliesNeverMixTheirValues) {
    Adapter adapter;
    KESTRUNE_CONFIGURATION records[2] = {StaticRecord(), StaticRecord()};
    // Setting the count to zero lets the new address take slot 0. The text of the old second
    // address stays in the array behind the count and must be ignored.
    records[1].cAddresses = 0;
    AddAddress(records[1], L"172.16.0.9", 12);
    records[1].cDnsServers = 0;
    AddServer(records[1], L"172.16.0.53");
    records[1].cIpv6DnsServers = 0;
    RegistryValues second;
    FakeConfigurationPlatform platform;
    {
        Adapter reference;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(reference.Name(), &records[1]));
        // What the second record leaves behind when it is applied alone, taken from another
        // adapter. This comes before the writes are replaced, so it is neither held nor counted.
        second = With(reference.Ipv4(), reference.Ipv6());
    }
    kestrune::test::ScopedSystemCalls calls;
    calls->RegSetValueExA = &HeldStore::SetValue;
    HeldStore::writes = 0;
    HeldStore::otherWrites = 0;
    HeldStore::paused = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HeldStore::otherWrote = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ApplyOnThread applies[2] = {{&adapter, &records[0]}, {&adapter, &records[1]}};
    DWORD firstId = 0;
    HANDLE threads[2];
    // Created suspended so that its ID is in place before it can write; otherwise its first writes
    // could be counted as those of the other thread.
    threads[0] = ::CreateThread(nullptr, 0, &ApplyOnThread::Run, &applies[0], CREATE_SUSPENDED, &firstId);
    HeldStore::heldThread = firstId;
    ::ResumeThread(threads[0]);
    // The second apply starts only when the first is known to stand in the middle of its store.
    // Starting both at once would leave the overlap to chance.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(HeldStore::paused, 60000));
    threads[1] = ::CreateThread(nullptr, 0, &ApplyOnThread::Run, &applies[1], 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, threads, TRUE, 60000));
    for (HANDLE handle : threads) ::CloseHandle(handle);
    ::CloseHandle(HeldStore::paused);
    ::CloseHandle(HeldStore::otherWrote);
    EXPECT_EQ(kSuccess, applies[0].result);
    EXPECT_EQ(kSuccess, applies[1].result);
    EXPECT_EQ(second, With(adapter.Ipv4(), adapter.Ipv6())) << "a mix of both records";
}
