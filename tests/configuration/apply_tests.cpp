// Records stored into both interface keys of the real registry, byte for
// byte; the all-or-none store with a write failing at every position;
// the refusals; the restart under UTF-16 names; concurrent applies.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

// Each shape of record stores exactly these bytes, in both keys, and the
// DHCP client service hears of the addressing as the ANSI writer tells it.
TEST(ConfigurationApply, StoresEveryRecordShapeByteForByteInBothKeys) {
    // Each case lists only the values its record writes. An empty map means that key must come out
    // exactly as it started.
    struct Case {
        const char* shape;
        KESTRUNE_CONFIGURATION config;
        RegistryValues ipv4;  // written over kStoredIpv4
        RegistryValues ipv6;  // written over kStoredIpv6
        // True expects one notification with an empty address and mask. False leaves the choice to
        // the shape's name: "static" announces the record's own two addresses, the others the
        // address already stored.
        bool dhcpNotification;
    };
    // The field bits decide what is touched, not the contents. DNS_IPV4 is set here with no server
    // added, so "NameServer" is written as an empty text, while "Domain" and the IPv6 key, whose
    // bits are clear, stay.
    KESTRUNE_CONFIGURATION dhcp = Empty(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4);
    dhcp.bDhcpEnabled = TRUE;
    KESTRUNE_CONFIGURATION dnsOnly = Empty(KESTRUNE_CONFIG_DNS_IPV4);
    AddServer(dnsOnly, L"192.0.2.53");
    KESTRUNE_CONFIGURATION ipv6Only = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6Only, L"2001:db8::35");
    // The bit is set and the list is empty, which clears the stored servers. Without the bit they
    // would be kept, as the "dns only" case shows for the same key.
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
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shape);
        // A new adapter for each case, so that the expected values always build on the same
        // starting contents and not on what the case before stored.
        Adapter adapter;
        FakeConfigurationPlatform platform;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &test.config));
        // The whole key is compared, the unrelated values included, so a stray write or a lost
        // value fails the case as well as a wrong one.
        EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), test.ipv4), adapter.Ipv4());
        EXPECT_EQ(With(With(kOtherIpv6, kStoredIpv6), test.ipv6), adapter.Ipv6());
        // The service hears of the addressing that is stored now: the
        // record's, or the one that stayed.
        const Calls notifications = test.dhcpNotification ? NotificationCalls(adapter.name, 0, "", "")
                                    : std::string(test.shape) == "static"
                                        ? Concat({NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                                                  NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0")})
                                        : NotificationCalls(adapter.name, 0, "10.1.0.5", "255.255.0.0");
        // The version is asked for first and the notifications come after it. No restart command
        // follows, since this test leaves the platform's major version at its default.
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
    // Comparing before the apply shows which values differ from the starting contents. The same
    // call after the apply must then report none, which proves the bits follow the registry and
    // not just the record.
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &applied, &changed));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VALUE_IP_ADDRESS | KESTRUNE_VALUE_SUBNET_MASK |
                                 KESTRUNE_VALUE_DEFAULT_GATEWAY | KESTRUNE_VALUE_GATEWAY_METRIC |
                                 KESTRUNE_VALUE_NAME_SERVER | KESTRUNE_VALUE_DOMAIN | KESTRUNE_VALUE_IPV6_NAME_SERVER),
              changed)
        << "EnableDHCP stays 0";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4()) << "comparing writes nothing";
    ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &applied));

    // The record starts with no field bits, so KESTRUNE_CONFIG_ALL further down can only have been
    // set by the read.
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
    // The record that was read serves as input here, not the one applied, so a field that the read
    // got wrong or left out would show up as a change.
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &read, &changed));
    EXPECT_EQ(0u, changed);
}

// A stored value of the same bytes but another type is one the apply
// would change: the type is part of what is stored.
TEST(ConfigurationApply, CompareReportsAValueOfTheSameBytesAndAnotherType) {
    Adapter adapter;
    FakeConfigurationPlatform platform;
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
    // The snapshot supplies the bytes for each altered value and also the type to put back
    // afterwards.
    const RegistryValues stored = adapter.Ipv4();
    struct Case {
        const char* name;
        DWORD type;
        DWORD bit;
    };
    const Case cases[] = {
        {"EnableDHCP", REG_BINARY, KESTRUNE_VALUE_ENABLE_DHCP},
        {"NameServer", REG_EXPAND_SZ, KESTRUNE_VALUE_NAME_SERVER},
        {"IPAddress", REG_BINARY, KESTRUNE_VALUE_IP_ADDRESS},
        {"Domain", REG_EXPAND_SZ, KESTRUNE_VALUE_DOMAIN},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const kestrune::test::RegistryValue& value = stored.at(test.name);
        // SetRaw writes the same bytes under the new type, so the type is the only thing that the
        // comparison can find different.
        adapter.ipv4.SetRaw(test.name, test.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        DWORD changed = 0;
        ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &record, &changed));
        // Equality with one bit checks two things at once: the altered value is reported, and no
        // other value is.
        EXPECT_EQ(test.bit, changed);
        // Puts the original type back. Otherwise the next case would find this value's bit set as
        // well as its own.
        adapter.ipv4.SetRaw(test.name, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    }
}

// The limits themselves are accepted: a prefix of 32, the metrics 0 and
// 9999, a suffix of labels of 63 and 253 characters in all, every array
// full.
TEST(ConfigurationApply, AcceptsEveryLimit) {
    Adapter adapter;
    FakeConfigurationPlatform platform;
    KESTRUNE_CONFIGURATION record = Empty(KESTRUNE_CONFIG_ALL);
    AddAddress(record, L"10.0.0.5", 32);
    AddAddress(record, L"10.0.0.6", 0);
    AddGateway(record, L"10.0.0.1", KESTRUNE_CONFIG_MAX_METRIC);
    AddGateway(record, L"10.0.0.2", 0);
    for (int i = 0; i < KESTRUNE_CONFIG_MAX_DNS_SERVERS; ++i) {
        AddServer(record, (L"10.0.1." + std::to_wstring(i + 1)).c_str());
        AddIpv6Server(record, (L"fd00::" + std::to_wstring(i + 1)).c_str());
    }
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters.
    const std::wstring suffix = std::wstring(63, L'a') + L"." + std::wstring(63, L'b') + L"." + std::wstring(63, L'c') +
                                L"." + std::wstring(61, L'd');
    std::wcscpy(record.szDnsSuffix, suffix.c_str());
    ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
    const RegistryValues stored = adapter.Ipv4();
    EXPECT_EQ(MultiSz(std::string("10.0.0.5\0"
                                  "10.0.0.6\0\0",
                                  19)),
              stored.at("IPAddress"));
    // The masks keep the order of the addresses, as the two lists are matched by position. The
    // length is 15 + 1 + 7 + 2 = 25 bytes.
    EXPECT_EQ(MultiSz(std::string("255.255.255.255\0"
                                  "0.0.0.0\0\0",
                                  25)),
              stored.at("SubnetMask"));
    EXPECT_EQ(MultiSz(std::string("9999\0"
                                  "0\0\0",
                                  8)),
              stored.at("DefaultGatewayMetric"));
    KESTRUNE_CONFIGURATION read = Empty(0);
    ASSERT_EQ(kSuccess, KestruneReadConfiguration(adapter.Name(), &read));
    EXPECT_EQ(32u, read.addresses[0].dwPrefixLength);
    EXPECT_EQ(9999u, read.gateways[0].dwMetric);
    EXPECT_EQ(8u, read.cIpv6DnsServers);
    EXPECT_EQ(suffix, std::wstring(read.szDnsSuffix));
    // Starts at 1 so that the 0 expected below must have been written by the comparison.
    DWORD changed = 1;
    ASSERT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &record, &changed));
    EXPECT_EQ(0u, changed);
}

// Eight values in two keys: whichever write fails, both keys are exactly
// as before (values that did not exist are gone again) and nobody is told.
TEST(ConfigurationApply, AWriteFailingAtAnyPositionLeavesBothKeysAsTheyWere) {
    const KESTRUNE_CONFIGURATION record = StaticRecord();
    int positions = 0;
    {
        Adapter adapter;
        FakeConfigurationPlatform platform;
        // Position 0 matches no write, so this run only counts how many writes a successful apply
        // makes. The loops below take their range from that count.
        FailingWrites counting(0);
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
        positions = FailingWrites::Writes();
    }
    // Seven values go to the IPv4 key and one to the IPv6 key. A record that wrote fewer would
    // silently leave positions untested, so the count is fixed here.
    ASSERT_EQ(8, positions);
    // Positions count from 1. At 1 nothing has been stored yet, and at 8 seven values have to be
    // taken back, across both keys.
    for (int failing = 1; failing <= positions; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        Adapter adapter;
        FakeConfigurationPlatform platform;
        FailingWrites failing_write(failing);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
        // "Domain" did not exist before: it is deleted again.
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        // The version query comes before the store, so it is seen even when the apply fails. The
        // notification comes after the store and must be missing.
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
    // A write fails and so does a write of its undo: the journal puts back
    // what the undo could not, before the apply returns.
    for (int failing = 2; failing <= positions; ++failing) {
        for (int undo = 1; undo < failing; ++undo) {
            SCOPED_TRACE("write " + std::to_string(failing) + " fails, and the undo of write " + std::to_string(undo));
            Adapter adapter;
            FakeConfigurationPlatform platform;
            // Writes of the store and of the undo are counted in one sequence. If write 4 fails,
            // writes 5, 6 and 7 undo 4, 3 and 2, so to fail the undo of write 2 the second
            // position is 4 + 1 + (4 - 2) = 7.
            FailingWrites failingWrite(failing);
            // The undo puts back the failed write first, then the earlier ones, latest first.
            FailingWrites::AlsoFail(failing + 1 + (failing - undo));
            EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
            EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
            EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        }
    }
    Adapter adapter;
    FakeConfigurationPlatform platform;
    // No write is set to fail here. The second argument makes the reading of the old values fail
    // instead, and the apply must stop there because it would have nothing to restore from.
    FailingWrites unreadable(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), KestruneApplyConfiguration(adapter.Name(), &record));
    EXPECT_EQ(0, FailingWrites::Writes()) << "nothing is written when a value cannot be saved first";
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
}

namespace {

// A record that differs from StaticRecord() by one hostile field.
struct Hostile {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*edit)(KESTRUNE_CONFIGURATION&);
};

// These helpers overwrite the first entry that StaticRecord() already filled. The counts stay
// valid, so a refusal can come only from the new text.
void Address(KESTRUNE_CONFIGURATION& config, const wchar_t* text) { SetText(config.addresses[0].szAddress, text); }
void Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) { SetText(config.dnsServers[0].szAddress, text); }
void Ipv6Server(KESTRUNE_CONFIGURATION& config, const wchar_t* text) {
    SetText(config.ipv6DnsServers[0].szAddress, text);
}

// Several entries sit one step past a limit: prefix 33, metric 10000, a label of 64, and zone
// 4294967296, which is 2 to the 32nd. "subnet broadcast" depends on the prefix as well as the
// text: with /24, the last part 255 sets all eight host bits. An entry added here must leave the
// rest of the record valid, or it would be refused for another reason.
const Hostile kHostileRecords[] = {
    {"no fields", [](KESTRUNE_CONFIGURATION& c) { c.dwFields = 0; }},
    {"unknown field", [](KESTRUNE_CONFIGURATION& c) { c.dwFields |= 0x100; }},
    {"cbSize too small", [](KESTRUNE_CONFIGURATION& c) { c.cbSize = KESTRUNE_CONFIGURATION_V1_SIZE - 1; }},
    {"count past the array", [](KESTRUNE_CONFIGURATION& c) { c.cAddresses = KESTRUNE_CONFIG_MAX_ADDRESSES + 1; }},
    {"gateways past the array", [](KESTRUNE_CONFIGURATION& c) { c.cGateways = KESTRUNE_CONFIG_MAX_GATEWAYS + 1; }},
    {"servers past the array", [](KESTRUNE_CONFIGURATION& c) { c.cDnsServers = 9; }},
    {"ipv6 servers past the array", [](KESTRUNE_CONFIGURATION& c) { c.cIpv6DnsServers = 9; }},
    {"addresses under dhcp", [](KESTRUNE_CONFIGURATION& c) { c.bDhcpEnabled = TRUE; }},
    {"a gateway and no address under dhcp",
     [](KESTRUNE_CONFIGURATION& c) {
         // Clearing the addresses leaves the gateway from StaticRecord() as the only conflict with
         // DHCP. The entry after this one does the reverse, so each of the two is shown to be
         // refused by itself.
         c.bDhcpEnabled = TRUE;
         c.cAddresses = 0;
     }},
    {"an address and no gateway under dhcp",
     [](KESTRUNE_CONFIGURATION& c) {
         c.bDhcpEnabled = TRUE;
         c.cGateways = 0;
     }},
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
    {"suffix label starting with a hyphen",
     [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"-corp.example"); }},
    {"suffix label ending with a hyphen",
     [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp-.example"); }},
    {"suffix last label starting with a hyphen",
     [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp.-example"); }},
    {"suffix last label ending with a hyphen",
     [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"corp.example-"); }},
    {"suffix of 254",
     [](KESTRUNE_CONFIGURATION& c) {
         // 63 + 1 + 63 + 1 + 63 + 1 + 62 = 254 characters. Every label is within its own limit, so
         // only the total is one too long.
         const std::wstring suffix = std::wstring(63, L'a') + L"." + std::wstring(63, L'b') + L"." +
                                     std::wstring(63, L'c') + L"." + std::wstring(62, L'd');
         std::wcscpy(c.szDnsSuffix, suffix.c_str());
     }},
    {"suffix label of 64", [](KESTRUNE_CONFIGURATION& c) { std::wmemset(c.szDnsSuffix, L'a', 64); }},
    {"suffix outside ASCII", [](KESTRUNE_CONFIGURATION& c) { std::wcscpy(c.szDnsSuffix, L"b\x00FCro.example"); }},
    {"suffix unterminated", [](KESTRUNE_CONFIGURATION& c) { std::wmemset(c.szDnsSuffix, L'a', 256); }},
    {"ipv6 servers too long for the value",
     [](KESTRUNE_CONFIGURATION& c) {
         // Each address is allowed by itself, its zone being below 2 to the 32nd, and eight fit
         // the array. Each takes 39 characters, 11 for the zone and a comma, so the joined text is
         // 8 * 51 = 408 characters.
         c.cIpv6DnsServers = 0;
         for (int i = 0; i < 8; ++i) AddIpv6Server(c, L"fd00:1111:2222:3333:4444:5555:6666:7777%4000000000");
     }},
    {"addresses too long for the value",
     [](KESTRUNE_CONFIGURATION& c) {
         // Emptying the list first makes the new addresses replace the old ones. Each takes 15
         // characters and a NUL, so with the closing NUL the value would need 16 * 16 + 1 = 257
         // bytes.
         c.cAddresses = 0;
         for (int i = 0; i < 16; ++i) AddAddress(c, L"192.168.100.200", 24);
     }},
};

}  // namespace

// Every hostile field gives ERROR_INVALID_PARAMETER before anything is
// read or written: both keys unchanged, nobody told, nothing started.
TEST(ConfigurationApply, RefusesEveryHostileFieldWithNothingWritten) {
    // One adapter serves all the records: as none may write anything, a value let through by one
    // case would make the checks of the later ones fail too.
    Adapter adapter;
    for (const Hostile& hostile : kHostileRecords) {
        SCOPED_TRACE(hostile.what);
        // Built anew each time because the edit changes it in place, and edits must not add up.
        KESTRUNE_CONFIGURATION config = StaticRecord();
        hostile.edit(config);
        FakeConfigurationPlatform platform;
        // An arbitrary mark that shows whether a refused comparison touches its output. It must
        // not.
        DWORD changed = 12345;
        EXPECT_EQ(kInvalid, KestruneCompareConfiguration(adapter.Name(), &config, &changed));
        EXPECT_EQ(12345u, changed);
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(adapter.Name(), &config));
        HKESTRUNE_APPLY apply = nullptr;
        // The asynchronous form checks the record before it returns, so the caller gets the error
        // from the call itself and has no handle to release.
        EXPECT_EQ(kInvalid, KestruneApplyConfigurationAsync(adapter.Name(), &config, 5, nullptr, nullptr, &apply));
        EXPECT_EQ(nullptr, apply);
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        // Not even the version is asked for, unlike after a failed write, so the record is checked
        // ahead of that query.
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}

// The adapter name is a GUID text with braces and nothing else.
TEST(ConfigurationApply, RefusesEveryAdapterNameThatIsNoGuidText) {
    Adapter adapter;
    const std::wstring name = adapter.wide;
    std::wstring withNul = name;
    // The string object keeps its full length, but c_str() passes a pointer, and a reader of C
    // strings sees only the first ten characters.
    withNul[10] = L'\0';
    // The cases differ from a good name in one way each: braces missing, text before or after, a
    // wrong digit. The "G", the lone surrogate and the letter outside ASCII each take the place of
    // one digit, so the length is right and only a check of the characters can refuse them.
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
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 50)));
        KESTRUNE_CONFIGURATION read = Empty(0);
        EXPECT_EQ(kInvalid, KestruneReadConfiguration(text.c_str(), &read));
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(text.c_str(), &config));
        // 64 characters are plenty for a short name, so the refusal is due to the adapter name and
        // not to the capacity.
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
    // Only the hexadecimal letters change. Braces, hyphens and decimal digits have no lower case.
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    KESTRUNE_CONFIGURATION read = Empty(0);
    // A read, not an apply, so that the check below still finds the starting values.
    EXPECT_EQ(kSuccess, KestruneReadConfiguration(lower.c_str(), &read));
    EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
    EXPECT_EQ(Calls{}, platform.Calls());
}

// From Windows Vista on the connection is restarted under its UTF-16 name,
// whatever the ANSI code page holds, with the quoting of the ANSI writer.
TEST(ConfigurationApply, RestartsTheConnectionUnderItsUnicodeNameFromVistaOn) {
    // The connection name as stored, and the same name as it must stand between quotes in the
    // restart commands.
    struct Case {
        std::wstring name;
        std::wstring quoted;
    };
    // Backslashes at the end are doubled, two becoming four, because they stand before the closing
    // quote and would otherwise escape it. Everything else passes unchanged, even a lone surrogate
    // and 3000 characters.
    const Case cases[] = {
        {L"Ethernet", L"Ethernet"},
        {L"\x4E2D\x6587 \x0395\x03BB \xD83D\xDE00 caf\x00E9", L"\x4E2D\x6587 \x0395\x03BB \xD83D\xDE00 caf\x00E9"},
        {L"ends in \\\\", L"ends in \\\\\\\\"},
        {L"lone \xDC00 surrogate", L"lone \xDC00 surrogate"},
        {std::wstring(3000, L'n'), std::wstring(3000, L'n')},
    };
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
        // Version 6 is Windows Vista, where the restart begins. It has to be set before the apply,
        // which asks for the version first.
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
    // A quote is refused wherever it stands, as it would end the quoted name early. 33000
    // characters are more than the 32767 that a Windows command line can hold.
    for (const std::wstring& name : {std::wstring(L"a\" b"), std::wstring(L"\""), std::wstring(33000, L'n')}) {
        Adapter adapter;
        Connection connection(adapter.name, name);
        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        EXPECT_EQ(kInvalid, KestruneApplyConfiguration(adapter.Name(), &record));
        EXPECT_EQ(With(kOtherIpv4, kStoredIpv4), adapter.Ipv4());
        // The name matters only if a restart will follow, so the version is asked for before the
        // refusal. Nothing is stored or announced after it.
        EXPECT_EQ(Calls{"GetVersionExA"}, platform.Calls());
    }
    // A NUL inside the stored name ends it there.
    Adapter adapter;
    // The length 6 counts the NUL, the quote and the x after "Eth". The quote lies behind the NUL,
    // so it must neither be returned nor cause a refusal.
    const std::wstring withNul(L"Eth\0\"x", 6);
    // The size is given in bytes, (6 + 1) * 2 = 14 with the terminator, so that the part behind
    // the inner NUL really is stored.
    Connection connection(adapter.name, withNul, static_cast<DWORD>((withNul.size() + 1) * sizeof(wchar_t)));
    WCHAR buffer[16];
    DWORD capacity = 16;
    ASSERT_EQ(kSuccess, KestruneGetConnectionName(adapter.Name(), buffer, &capacity));
    EXPECT_STREQ(L"Eth", buffer);

    // No Connection is made for this adapter, so it has no name to restart it by. The apply still
    // succeeds, with one notification for each address and no command after them.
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

// Holds the first apply in the middle of its store (at its third write)
// until another thread has written a whole record, or 300 ms pass.
struct HeldStore {
    // Must be set before the held thread runs, since SetValue tells the two applies apart by this
    // id alone.
    static inline DWORD heldThread = 0;
    // Counted by the held thread alone, so it needs no atomic, unlike the counter for the other
    // threads.
    static inline int writes = 0;
    static inline std::atomic<int> otherWrites{0};
    static inline HANDLE paused = nullptr;
    static inline HANDLE otherWrote = nullptr;
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        if (::GetCurrentThreadId() != heldThread) {
            const LONG result = ::RegSetValueExA(key, name, reserved, type, data, bytes);
            // Eight writes are one whole record of the shape used here. The real write comes
            // first, so when the event is set all eight values are in the registry.
            if (++otherWrites == 8) ::SetEvent(otherWrote);
            return result;
        }
        // At the third write two values are stored and six are not. If the stores take turns, the
        // other thread cannot write, the wait runs out and the store goes on. If they did not, the
        // other record would be written whole here and then partly overwritten.
        if (++writes == 3) {
            ::SetEvent(paused);
            ::WaitForSingleObject(otherWrote, 300);
        }
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
};

// The argument and the result of one thread. It owns neither pointer, so the adapter, the record
// and this object must all outlive the thread.
struct ApplyOnThread {
    const Adapter* adapter;
    const KESTRUNE_CONFIGURATION* record;
    // Starts as a failure, so a thread that never reached the apply cannot pass for a success.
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
    // The count is set back to 0 so that the new address replaces the two from StaticRecord()
    // instead of joining them.
    records[1].cAddresses = 0;
    AddAddress(records[1], L"172.16.0.9", 12);
    records[1].cDnsServers = 0;
    AddServer(records[1], L"172.16.0.53");
    records[1].cIpv6DnsServers = 0;
    RegistryValues second;
    FakeConfigurationPlatform platform;
    {
        // Applying the second record alone to another adapter gives the expected result. It is
        // done before SetValue is installed, so its writes are not counted as another thread's.
        Adapter reference;
        ASSERT_EQ(kSuccess, KestruneApplyConfiguration(reference.Name(), &records[1]));
        second = With(reference.Ipv4(), reference.Ipv6());
    }
    kestrune::test::ScopedSystemCalls calls;
    calls->RegSetValueExA = &HeldStore::SetValue;
    // The members are static and keep their values between runs, so they are reset before the
    // threads start.
    HeldStore::writes = 0;
    HeldStore::otherWrites = 0;
    // Both events are manual-reset: once set they stay set, so a wait that begins later still
    // returns at once.
    HeldStore::paused = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HeldStore::otherWrote = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ApplyOnThread applies[2] = {{&adapter, &records[0]}, {&adapter, &records[1]}};
    DWORD firstId = 0;
    HANDLE threads[2];
    // Created suspended so that its id can be stored first. Running at once, it could write before
    // heldThread is set and be taken for the other thread.
    threads[0] = ::CreateThread(nullptr, 0, &ApplyOnThread::Run, &applies[0], CREATE_SUSPENDED, &firstId);
    HeldStore::heldThread = firstId;
    ::ResumeThread(threads[0]);
    // The second apply starts only when the first is known to be inside its store. Without this
    // wait the two might simply run one after the other and the test would prove nothing.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(HeldStore::paused, 60000));
    threads[1] = ::CreateThread(nullptr, 0, &ApplyOnThread::Run, &applies[1], 0, nullptr);
    // Both threads must have ended before the events are closed and the results read, because
    // SetValue uses the events and Run writes the results.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, threads, TRUE, 60000));
    for (HANDLE handle : threads) ::CloseHandle(handle);
    ::CloseHandle(HeldStore::paused);
    ::CloseHandle(HeldStore::otherWrote);
    EXPECT_EQ(kSuccess, applies[0].result);
    EXPECT_EQ(kSuccess, applies[1].result);
    EXPECT_EQ(second, With(adapter.Ipv4(), adapter.Ipv6())) << "a mix of both records";
}
