// Stored configurations read into records: the forms the system stores
// and what a record cannot hold.
#include <gtest/gtest.h>

#include "configuration/configuration_fixture.h"

// The reader takes what the system stores, also in forms this library
// does not write, and refuses what a record cannot hold.
TEST(ConfigurationRead, TakesTheSystemsFormsAndRefusesWhatARecordCannotHold) {
    struct Case {
        const char* what;
        // These values are written over the ones the adapter starts with, so a value not named
        // here keeps its stored form. An empty list leaves the adapter as stored.
        RegistryValues ipv4;
        DWORD result;
        // Compared on success alone; the zeros of a refused row are never looked at.
        DWORD addresses, gateways, servers;
    };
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
        // Written raw with the row's own type, so that a row can store text where a number or a
        // list belongs.
        for (const auto& [name, value] : test.ipv4)
            adapter.ipv4.SetRaw(name.c_str(), value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
        KESTRUNE_CONFIGURATION read = Empty(0);
        // A count no row expects, so that a refusal which still wrote to the output would show.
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

// The two keys count differently: without the IPv4 key there is no adapter to read, while a
// missing IPv6 key merely leaves that part out of a reading. Storing an IPv6 part still needs the
// IPv6 key.
TEST(ConfigurationRead, AnAdapterWithoutKeysIsNotFoundAndWithoutTheIpv6KeyHasNoIpv6Part) {
    const std::wstring unknown = Wide(NewAdapterName());
    KESTRUNE_CONFIGURATION read = Empty(0);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneReadConfiguration(unknown.c_str(), &read));

    const std::string name = NewAdapterName();
    // Makes the IPv4 key alone; the name has no IPv6 key for the rest of the test.
    FilledTestKey ipv4{kestrune::test::InterfaceKeyOf(name), kStoredIpv4};
    ASSERT_EQ(kSuccess, KestruneReadConfiguration(Wide(name).c_str(), &read));
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CONFIG_ADDRESSING | KESTRUNE_CONFIG_DNS_IPV4 | KESTRUNE_CONFIG_DNS_SUFFIX),
              read.dwFields);
    KESTRUNE_CONFIGURATION ipv6 = Empty(KESTRUNE_CONFIG_DNS_IPV6);
    AddIpv6Server(ipv6, L"fd00::1");
    FakeConfigurationPlatform platform;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneApplyConfiguration(Wide(name).c_str(), &ipv6));
    // The refused apply must leave the existing key as it was.
    EXPECT_EQ(kStoredIpv4, ipv4.Values());
}
