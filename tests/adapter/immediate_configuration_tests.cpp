// The immediate configuration: the platform's address change served
// through the seam, "NameServer" in the real registry, and the
// notification and restart that follow.
#include <gtest/gtest.h>

#include <memory>

#include "Kestrune.h"
#include "configuration/configuration.h"
#include "support/fake_configuration.h"
#include "support/registry_values.h"
#include "support/test_registry.h"

using kestrune::test::Concat;
using kestrune::test::Converted;
using kestrune::test::Dword;
using kestrune::test::FailedLookupCalls;
using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::FilledTestKey;
using kestrune::test::InterfaceKeyOf;
using kestrune::test::NewAdapterName;
using kestrune::test::NotificationCalls;
using kestrune::test::RegistryValues;
using kestrune::test::RestartCalls;
using kestrune::test::Sz;
using kestrune::test::SystemPath;
using kestrune::test::TestConnectionKey;
using kestrune::test::TestKey;
using kestrune::test::With;
using Calls = std::vector<std::string>;

namespace {

// The ImmediateAddress tests look at platform calls alone, so this fixed name needs no key behind
// it. The tests that store servers or run the whole configuration take a name from NewAdapterName
// instead.
const std::string kAdapter = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Values of the interface key that only "NameServer" may change.
const RegistryValues kStoredValues = {{"EnableDHCP", Dword(1)},
                                      {"IPAddress", kestrune::test::MultiSz(std::string("0.0.0.0\0\0", 9))},
                                      {"NameServer", Sz("192.168.1.1")}};

// The interface key of one adapter, filled with kStoredValues. Tests compare all of its values
// afterwards, so a stray write beside "NameServer" shows up as well as a missing one.
struct InterfaceKey : FilledTestKey {
    explicit InterfaceKey(const std::string& adapterName) : FilledTestKey(InterfaceKeyOf(adapterName), kStoredValues) {}
};

// The order of the members matters: they are initialised as declared, and key is built from name.
// With the two swapped, key would read a string that is not yet constructed.
struct Adapter {
    std::string name = NewAdapterName();
    InterfaceKey key{name};
};

// The platform's address change, from loading the module to freeing it.
Calls AddressChangeCalls(const std::string& adapterName, const std::string& arguments, bool accepted) {
    Calls calls = {"LoadLibraryA " + SystemPath("iphlpapi.dll"), "GetProcAddress iphlpapi.dll SetAdapterIpAddress",
                   "SetAdapterIpAddress(" + adapterName + ", " + arguments + ")"};
    // A refused change is not waited for, but the module is freed either way. After an accepted
    // change the free comes behind the sleep, so the module stays loaded for the whole wait.
    if (accepted) calls.push_back("Sleep 5000");
    calls.push_back("FreeLibrary iphlpapi.dll");
    return calls;
}

}  // namespace

// The number 7 is the last parameter here but stands directly behind the adapter name in the call
// to the entry point. Comparing the whole list also fixes the order: load, look up, change, sleep,
// free.
TEST(ImmediateAddress, HandsTheAddressToTheSystemModuleAndWaitsAfterAnAcceptedChange) {
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, kestrune::ApplyAddressNow(kAdapter, "10.0.0.5", "255.255.255.0", "10.0.0.1", 7));
    EXPECT_EQ(AddressChangeCalls(kAdapter, "7, 10.0.0.5, 255.255.255.0, 10.0.0.1", true), platform.Calls());
}

// A failure at any of the three stages gives -1, and the recorded calls show how far the attempt
// came. None of the expected lists holds a sleep.
TEST(ImmediateAddress, FailsWithoutWaitingWhenTheModuleTheEntryPointOrTheChangeFails) {
    struct Case {
        const char* what;
        bool loads;
        bool found;
        DWORD result;
        Calls calls;
    };
    // Each case lets one stage fail. With the module missing, the found flag has no effect,
    // because the lookup is not reached. The refused change still ends with FreeLibrary, as
    // AddressChangeCalls builds it for accepted = false.
    const Case cases[] = {
        {"module missing", false, true, 0, FailedLookupCalls("iphlpapi.dll", "SetAdapterIpAddress", false)},
        {"entry point missing", true, false, 0, FailedLookupCalls("iphlpapi.dll", "SetAdapterIpAddress", true)},
        {"change refused", true, true, ERROR_INVALID_PARAMETER,
         AddressChangeCalls(kAdapter, "0, 10.0.0.5, 255.0.0.0, 10.0.0.1", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case keeps the recorded calls and the settings of one case out of
        // the next.
        FakeConfigurationPlatform platform;
        platform.ipHelperModuleLoads = c.loads;
        platform.setAddressEntryFound = c.found;
        platform.setAddressResult = c.result;
        EXPECT_EQ(-1, kestrune::ApplyAddressNow(kAdapter, "10.0.0.5", "255.0.0.0", "10.0.0.1", 0));
        EXPECT_EQ(c.calls, platform.Calls());
    }
}

// The name limit is 255 characters: 255 pass and 256 fail, which leaves one place of a
// 256-character buffer for the terminator. Address, mask and gateway have no such limit, but a NUL
// in any of the texts is refused.
TEST(ImmediateAddress, RefusesTextHoldingANulAndNamesTooLongForTheBuffer) {
    // The literal is split because "\01" would be read as a single octal escape. The length is
    // given because a plain C string would end at the NUL: 8 characters, the NUL and the "1" make
    // 10.
    const std::string nul(
        "10.0.0.5\0"
        "1",
        10);
    struct Case {
        const char* what;
        std::string name, address, mask, gateway;
    };
    // Only one argument is bad in each case, so a refusal can be traced to it. The name of 256
    // characters is the shortest that no longer fits.
    const Case cases[] = {
        {"NUL in the adapter name", kAdapter + nul, "10.0.0.5", "255.0.0.0", "10.0.0.1"},
        {"NUL in the address", kAdapter, nul, "255.0.0.0", "10.0.0.1"},
        {"NUL in the mask", kAdapter, "10.0.0.5", nul, "10.0.0.1"},
        {"NUL in the gateway", kAdapter, "10.0.0.5", "255.0.0.0", nul},
        {"name of 256 characters", std::string(256, 'n'), "10.0.0.5", "255.0.0.0", "10.0.0.1"},
        {"name of 100000 characters", std::string(100000, 'n'), "10.0.0.5", "255.0.0.0", "10.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConfigurationPlatform platform;
        EXPECT_EQ(-1, kestrune::ApplyAddressNow(c.name, c.address, c.mask, c.gateway, 0));
        // No recorded call means that the texts are checked before the module is loaded.
        EXPECT_EQ(Calls{}, platform.Calls());
    }

    // The longest name that fits, and texts that are no addresses.
    const std::string longest(255, 'n');
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, kestrune::ApplyAddressNow(longest, "", std::string(100000, '1'), "10.0.0.256", 1));
    EXPECT_EQ(AddressChangeCalls(longest, "1, " + Converted("") + ", 255.255.255.255, 255.255.255.255", true),
              platform.Calls());
}

// The servers are stored as plain text: nothing is trimmed, parsed or rejected for not being an
// address. The comma is written only between two texts that are both non-empty.
TEST(ImmediateNameServers, StoresThePairAndNothingElse) {
    struct Case {
        const char* first;
        const char* second;
        const char* stored;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.2", "10.0.0.1,10.0.0.2"},
        {"10.0.0.1", "", "10.0.0.1"},
        {"", "10.0.0.2", "10.0.0.2"},
        {"", "", ""},
        {"0.0.0.0", "10.0.0.2", "0.0.0.0,10.0.0.2"},
        {"10.0.0.1 ", "not,an address", "10.0.0.1 ,not,an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Adapter adapter;
        FakeConfigurationPlatform platform;
        EXPECT_EQ(0, kestrune::StoreNameServerPair(adapter.name, c.first, c.second));
        // The whole key is compared, so a change to "EnableDHCP" or "IPAddress" would fail here
        // too.
        EXPECT_EQ(With(kStoredValues, {{"NameServer", Sz(c.stored)}}), adapter.key.Values());
        // Storing works on the registry alone. The address change, notification and restart are
        // separate steps that SetAdapterIPInfo adds.
        EXPECT_EQ(Calls{}, platform.Calls());
    }

    // Beyond what the stored listing reads, at whatever length the texts give.
    Adapter adapter;
    // The stored text is 100000 + 1 + 8 = 100009 characters long, so a fixed buffer on the way to
    // the registry would cut it or fail.
    const std::string longServer(100000, '1');
    EXPECT_EQ(0, kestrune::StoreNameServerPair(adapter.name, longServer, "10.0.0.2"));
    EXPECT_EQ(With(kStoredValues, {{"NameServer", Sz(longServer + ",10.0.0.2")}}), adapter.key.Values());
}

// A name must stand for exactly one existing interface key. Names that would lead to another key,
// up, down or elsewhere, are refused, and the keys checked at the end must be as they were before.
TEST(ImmediateNameServers, FailsWithoutWritingForAnAdapterWithoutKeyANameOfNoKeyOrANul) {
    Adapter adapter;
    // This key is really there, so the case that reaches into it cannot pass merely because
    // nothing was found to open.
    TestKey nested(InterfaceKeyOf(adapter.name) + "\\Nested");
    // The key that a name ending in half a character opens under code page 932.
    kestrune::test::ExpectDoubleByteCodePageWhereAsked();
    // The byte 0x95 is a lead byte in code page 932 and has no trail byte here. The result can be
    // empty, which is why it is tested before use below.
    const auto halfCharacter = kestrune::test::DoubleByteOnlyKey(InterfaceKeyOf(adapter.name + "\x95"));
    // Split for the same reason as above: "\02" would be one octal escape. The length of 10 keeps
    // the NUL and the "2" in the string.
    const std::string nul(
        "10.0.0.1\0"
        "2",
        10);
    struct Case {
        const char* what;
        std::string name, first, second;
    };
    // The name with a NUL at its end matters most: cut at the NUL it would be exactly this
    // adapter's own name, and the write would land in its key.
    const Case cases[] = {
        {"no interface key", NewAdapterName(), "10.0.0.1", ""},
        {"empty name", "", "10.0.0.1", ""},
        {"name reaching into a sub key", adapter.name + "\\Nested", "10.0.0.1", ""},
        {"name of 100000 characters", std::string(100000, 'n'), "10.0.0.1", ""},
        {"the parent key by ..", "..", "10.0.0.1", ""},
        {"a drive root", "C:\\", "10.0.0.1", ""},
        {"NUL in the name", adapter.name + std::string("\0", 1), "10.0.0.1", ""},
        {"name ending in half a double-byte character", adapter.name + "\x95", "10.0.0.1", ""},
        {"NUL in the first server", adapter.name, nul, ""},
        {"NUL in the second server", adapter.name, "", nul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-1, kestrune::StoreNameServerPair(c.name, c.first, c.second));
    }
    // Checked once after all cases, since a write by any of them would still show in these values.
    EXPECT_EQ(kStoredValues, adapter.key.Values());
    EXPECT_EQ(RegistryValues{}, kestrune::test::AllValues(nested.handle()));
    if (halfCharacter) {
        EXPECT_EQ(RegistryValues{}, kestrune::test::AllValues(halfCharacter->handle()));
    }
}

// The number 1 goes to the address change, while the notification carries position 0 whatever
// number was given. The fake's default major version is below six, so the calls end with the
// version query and no restart follows.
TEST(ImmediateConfiguration, StoresTheServersChangesTheAddressAndNotifiesPositionZero) {
    Adapter adapter;
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.name, "10.0.0.6", "255.255.0.0", "10.0.0.1", "10.0.0.53",
                                                "10.0.0.54", 1, false));
    EXPECT_EQ(With(kStoredValues, {{"NameServer", Sz("10.0.0.53,10.0.0.54")}}), adapter.key.Values());
    EXPECT_EQ(Concat({AddressChangeCalls(adapter.name, "1, 10.0.0.6, 255.255.0.0, 10.0.0.1", true),
                      NotificationCalls(adapter.name, 0, "10.0.0.6", "255.255.0.0"),
                      {"GetVersionExA"}}),
              platform.Calls());
}

// With automatic DNS the server texts are not used. The second one ends in a NUL, which would be
// refused if the last argument were false, yet the call succeeds and both servers are dropped.
TEST(ImmediateConfiguration, AutomaticDnsStoresTheEmptyServerText) {
    Adapter adapter;
    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.name, "10.0.0.6", "255.255.0.0", "10.0.0.1", "10.0.0.53",
                                                std::string("10.0.0.54\0", 10), 1, true));
    EXPECT_EQ(With(kStoredValues, {{"NameServer", Sz("")}}), adapter.key.Values());
}

// The result is -1 only when storing the servers and changing the address both fail. Notification
// and version query follow in all five cases, even after a double failure.
TEST(ImmediateConfiguration, SucceedsWhenEitherStepSucceeds) {
    struct Case {
        const char* what;
        bool withKey;
        bool entryFound;
        DWORD changeResult;
        long result;
    };
    const Case cases[] = {
        {"both steps", true, true, 0, 0},
        {"servers only: entry point missing, no wait", true, false, 0, 0},
        {"servers only: change refused", true, true, 87, 0},
        {"address only: no interface key", false, true, 0, 0},
        {"neither", false, true, 87, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = NewAdapterName();
        // A null pointer leaves the adapter without an interface key, which makes the server step
        // fail while the address step can still succeed.
        std::unique_ptr<InterfaceKey> key(c.withKey ? new InterfaceKey(name) : nullptr);
        FakeConfigurationPlatform platform;
        platform.setAddressEntryFound = c.entryFound;
        platform.setAddressResult = c.changeResult;
        EXPECT_EQ(c.result, CAdapterInfo::SetAdapterIPInfo(name, "10.0.0.6", "255.255.0.0", "10.0.0.1", "10.0.0.53", "",
                                                           0, false));
        if (key) {
            EXPECT_EQ(With(kStoredValues, {{"NameServer", Sz("10.0.0.53")}}), key->Values());
        }
        // The expected list follows the case: without the entry point it stops at the failed
        // lookup, and with it the sleep appears only for a change result of 0.
        const Calls change = c.entryFound
                                 ? AddressChangeCalls(name, "0, 10.0.0.6, 255.255.0.0, 10.0.0.1", c.changeResult == 0)
                                 : FailedLookupCalls("iphlpapi.dll", "SetAdapterIpAddress", true);
        EXPECT_EQ(Concat({change, NotificationCalls(name, 0, "10.0.0.6", "255.255.0.0"), {"GetVersionExA"}}),
                  platform.Calls());
    }
}

// The name for the restart comes from the adapter's connection key. An adapter without that key
// does not skip the restart; it runs with an empty name.
TEST(ImmediateConfiguration, RestartsTheConnectionFromMajorVersionSixWithTheStoredNameOrTheEmptyOne) {
    Adapter named;
    TestConnectionKey connection(named.name);
    connection.SetText("Name", "Broadband Connection");
    Adapter unnamed;
    // The first element spells out the pair type because the element type of the list is deduced
    // from it; the second can then be a plain braced pair.
    for (const auto& [adapter, connectionName] :
         {std::pair<const Adapter*, std::string>{&named, "Broadband Connection"}, {&unnamed, ""}}) {
        SCOPED_TRACE(connectionName);
        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        EXPECT_EQ(
            0, CAdapterInfo::SetAdapterIPInfo(adapter->name, "10.0.0.6", "255.255.0.0", "10.0.0.1", "", "", 2, false));
        EXPECT_EQ(Concat({AddressChangeCalls(adapter->name, "2, 10.0.0.6, 255.255.0.0, 10.0.0.1", true),
                          NotificationCalls(adapter->name, 0, "10.0.0.6", "255.255.0.0"),
                          {"GetVersionExA"},
                          RestartCalls(connectionName)}),
                  platform.Calls());
    }
}

// All six texts are checked before the first step. A NUL in the gateway, for example, must already
// keep the servers from being stored, although storing comes first.
TEST(ImmediateConfiguration, RefusesTextHoldingANulBeforeAnyStep) {
    const std::string nul(
        "1\0"
        "2",
        3);
    for (int which = 0; which < 6; ++which) {
        SCOPED_TRACE(which);
        Adapter adapter;
        std::string texts[6] = {adapter.name, "10.0.0.6", "255.255.0.0", "10.0.0.1", "10.0.0.53", "10.0.0.54"};
        texts[which] += nul;
        FakeConfigurationPlatform platform;
        // From version six a restart would follow, so one that ran in spite of the refusal would
        // appear among the calls.
        platform.majorVersion = 6;
        EXPECT_EQ(-1,
                  CAdapterInfo::SetAdapterIPInfo(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], 0, false));
        EXPECT_EQ(kStoredValues, adapter.key.Values());
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}
