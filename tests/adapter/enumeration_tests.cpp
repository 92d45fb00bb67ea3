// Both adapter enumerations: the adapter list is served in memory through
// the seam, the stored settings and connection keys are real registry keys.
#include <gtest/gtest.h>

#include <memory>

#include "Kestrune.h"
#include "adapter/tcpip_values.h"
#include "frame/registry_key.h"
#include "support/fake_ip_helper.h"
#include "support/record_text.h"
#include "support/registry_values.h"
#include "support/test_registry.h"

using kestrune::test::AdapterOfType;
using kestrune::test::Dword;
using kestrune::test::FilledTestKey;
using kestrune::test::MultiSz;
using kestrune::test::RegistryValues;
using kestrune::test::Sz;
using kestrune::test::EthernetAdapter;
using kestrune::test::FakeAdapter;
using kestrune::test::FakeIpHelper;
using kestrune::test::InterfaceKeyOf;
using kestrune::test::NewAdapterName;
using kestrune::test::SettingsText;
using kestrune::test::TestConnectionKey;
using kestrune::test::TestKey;

namespace {

using Enumeration = long (*)(std::vector<_ADAPTER_INFO>&);

// An enumeration with the name that a failing test shows for it, since a function pointer alone
// would not tell which of the two failed.
struct NamedEnumeration {
    const char* name;
    Enumeration call;
};
// Both calls share one signature and have to agree on how they obtain the list, report failure and
// append. The AdapterEnumeration tests run through this table; what the two put into a record
// differs, so the live and stored tests call one of them directly.
const NamedEnumeration kBothEnumerations[] = {{"GetAdapterInfo", &CAdapterInfo::GetAdapterInfo},
                                              {"GetAdapterInfoEx", &CAdapterInfo::GetAdapterInfoEx}};

// A record already in the caller's vector, which must stay in front.
std::vector<_ADAPTER_INFO> VectorWithOneRecord() {
    // Only the name is set: it is enough to recognise the record again, and the enumerated
    // adapters get other names.
    _ADAPTER_INFO earlier;
    earlier.strAdapterName = "earlier";
    return {earlier};
}

// The settings text of a record nobody filled: both flags off and three empty lists. It is also
// what a stored reading gives when the interface key holds no values or does not open.
const char kFreshSettings[] = "dhcp=0 autodns=0 ip=[] gw=[] dns=[]";

// Checks that a record still has its initial members, the index included. An adapter that is
// listed but not filled therefore cannot be told from its record; only its position in the vector
// ties it to the list.
void ExpectFreshRecord(const _ADAPTER_INFO& record) {
    EXPECT_EQ(0u, record.dwIndex);
    EXPECT_EQ("", record.strAdapterName);
    EXPECT_EQ("", record.strDescription);
    EXPECT_EQ("", record.strMacAddress);
    EXPECT_EQ("", record.strConnectionName);
    EXPECT_EQ(0u, static_cast<DWORD>(record.eMediaSubType));
    EXPECT_EQ(kFreshSettings, SettingsText(record));
}

}  // namespace

// Failure is -1 for each way the list can be refused, and the caller's vector keeps its one
// earlier record, neither cleared nor extended. The number of list calls tells how far the
// enumeration got: 1 means it gave up after the size query, 2 that it also tried the fill.
TEST(AdapterEnumeration, FailsWithTheVectorUnchangedWhenTheListCannotBeObtained) {
    struct Case {
        const char* what;
        bool noAdapters;
        DWORD sizeQueryResult;
        // Counts only once the size query has let the enumeration go on, which is the last case
        // alone; the others stop at the first call.
        DWORD fillResult;
        int listCalls;
    };
    // Only ERROR_BUFFER_OVERFLOW from the size query leads on to a fill. NO_ERROR there is a
    // failure too: a call that was given no block and claims success has delivered no list. The
    // first case keeps the overflow setting but has no adapter to list, and still ends after one
    // call.
    const Case cases[] = {
        {"no adapters", true, ERROR_BUFFER_OVERFLOW, NO_ERROR, 1},
        {"size query fails", false, ERROR_NOT_SUPPORTED, NO_ERROR, 1},
        {"size query reports success", false, NO_ERROR, NO_ERROR, 1},
        {"call into the block fails", false, ERROR_BUFFER_OVERFLOW, ERROR_INVALID_DATA, 2},
    };
    for (const NamedEnumeration& enumeration : kBothEnumerations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(enumeration.name) + ": " + c.what);
            // A new fake for each case, so that adapters and call counts do not carry over from
            // the case before.
            FakeIpHelper ipHelper;
            if (!c.noAdapters) ipHelper.adapters.push_back(EthernetAdapter(NewAdapterName()));
            ipHelper.sizeQueryResult = c.sizeQueryResult;
            ipHelper.fillResult = c.fillResult;
            std::vector<_ADAPTER_INFO> records = VectorWithOneRecord();
            EXPECT_EQ(-1, enumeration.call(records));
            // An assertion that ends the test, because the next line reads the first record.
            ASSERT_EQ(1u, records.size());
            EXPECT_EQ("earlier", records[0].strAdapterName);
            EXPECT_EQ(c.listCalls, ipHelper.listCalls);
        }
    }
}

namespace {

// An adapter that appears between the list's size query and its fill, once.
FakeIpHelper* g_growing = nullptr;
// The list call that was in place before the growing one replaced it. It is kept in a global, as
// are the fake and the call number, because a plain function pointer put into the call table
// cannot carry state of its own.
decltype(kestrune::sys::SystemCalls::GetAdaptersInfo) g_servedList = nullptr;
int g_grownAtCall = 0;

// Passes each call on to the saved one, but adds a second adapter just before the first fill. The
// caller's block was sized for one adapter, so that fill is too small for the two it now has to
// hold. A size query, which has no buffer, never triggers the growth.
ULONG WINAPI ListThatGrowsOnce(PIP_ADAPTER_INFO buffer, PULONG size) {
    if (buffer != nullptr && g_grownAtCall == 0) {
        // The fake has not counted the present call yet, hence the one added: after one size query
        // this gives 1 + 1 = 2. A value other than zero also marks the growth as done, so the
        // repeated fill finds a list that stands still.
        g_grownAtCall = g_growing->listCalls + 1;
        g_growing->adapters.push_back(EthernetAdapter(NewAdapterName(), 7));
    }
    return g_servedList(buffer, size);
}

}  // namespace

// The list grew between the size query and the fill: the fill answers "too
// small" with the new size, and a second fill into a block of that size
// gives every adapter.
TEST(AdapterEnumeration, ListsAListThatGrewAfterItsSizeQuery) {
    for (const NamedEnumeration& enumeration : kBothEnumerations) {
        SCOPED_TRACE(enumeration.name);
        FakeIpHelper ipHelper;
        ipHelper.adapters.push_back(EthernetAdapter(NewAdapterName(), 3));
        // Declared after the fake, for two reasons: the entry saved below is the one in place
        // while the fake exists, and this object is destroyed before the fake is.
        kestrune::test::ScopedSystemCalls calls;
        g_growing = &ipHelper;
        g_servedList = calls->GetAdaptersInfo;
        // The globals outlive a pass of the loop. Left at 2 from the first enumeration, this would
        // keep the list from growing for the second, which would then find one adapter instead of
        // two.
        g_grownAtCall = 0;
        calls->GetAdaptersInfo = &ListThatGrowsOnce;
        std::vector<_ADAPTER_INFO> records;
        EXPECT_EQ(0, enumeration.call(records));
        EXPECT_EQ(2, g_grownAtCall);
        // Size query, fill that proves too small, fill that succeeds. Fewer calls would mean the
        // growth was missed, more that the size was asked for again.
        EXPECT_EQ(3, ipHelper.listCalls);
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ(3u, records[0].dwIndex);
        EXPECT_EQ(7u, records[1].dwIndex);
    }
}

// Neither enumeration clears the vector, so a caller that wants a fresh list has to clear it
// first. One earlier record and two calls of two adapters each make 1 + 2 + 2 = 5.
TEST(AdapterEnumeration, AppendsToTheVectorOnEveryCall) {
    for (const NamedEnumeration& enumeration : kBothEnumerations) {
        SCOPED_TRACE(enumeration.name);
        FakeIpHelper ipHelper;
        ipHelper.adapters = {EthernetAdapter(NewAdapterName(), 1), EthernetAdapter(NewAdapterName(), 2)};
        std::vector<_ADAPTER_INFO> records = VectorWithOneRecord();
        EXPECT_EQ(0, enumeration.call(records));
        EXPECT_EQ(0, enumeration.call(records));
        ASSERT_EQ(5u, records.size());
        EXPECT_EQ("earlier", records[0].strAdapterName);
        // Records 1 to 4 map to adapters 0, 1, 0, 1: the second call appends after the first one's
        // records and keeps the list's order.
        for (size_t i = 1; i < 5; ++i) EXPECT_EQ(ipHelper.adapters[(i - 1) % 2].name, records[i].strAdapterName);
    }
}

// The live enumeration gives one record for each listed adapter, so positions match the list, but
// fills the Ethernet ones only. Of the five adapters here, those at 0 and 3 are filled and those
// at 1, 2 and 4 stay fresh.
TEST(LiveEnumeration, FillsEthernetAdaptersAndGivesEveryOtherTypeAFreshRecord) {
    const std::string first = NewAdapterName();
    TestConnectionKey connection(first);
    connection.SetText("Name", "Local Area Connection");
    connection.SetDword("MediaSubType", 2);

    FakeIpHelper ipHelper;
    FakeAdapter ethernet = EthernetAdapter(first, 11);
    ethernet.description = "Intel(R) PRO/1000";
    // Eight bytes, of which the record's text shows the first six: 6F and 70 do not appear.
    ethernet.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    ethernet.addresses = {{"10.0.0.5", "255.255.255.0", 7}, {"0.0.0.0", "0.0.0.0", 9}, {"10.0.0.6", "255.0.0.0", 8}};
    ethernet.gateways = {{"0.0.0.0", "", 3}, {"10.0.0.1", "255.255.255.255", 4}};
    // The opposite of the first adapter: no usable address or gateway, a short hardware address
    // and no connection key, yet still an Ethernet adapter and therefore filled.
    FakeAdapter unaddressed = EthernetAdapter(NewAdapterName(), 12);
    unaddressed.hardwareAddress = {0x01, 0x02, 0x03, 0x04};
    unaddressed.dhcpEnabled = true;
    unaddressed.addresses = {{"0.0.0.0", "0.0.0.0", 0}};
    unaddressed.gateways = {{"0.0.0.0", "", 0}};
    unaddressed.dnsServers = {"10.0.0.53"};
    // Has a real address, so that a fresh record for it shows that the type decided and not a lack
    // of data.
    FakeAdapter ppp = AdapterOfType(MIB_IF_TYPE_PPP, 13);
    ppp.addresses = {{"10.1.0.1", "255.255.255.255", 1}};
    ipHelper.adapters = {ethernet, ppp, AdapterOfType(MIB_IF_TYPE_LOOPBACK, 14), unaddressed,
                         AdapterOfType(IF_TYPE_IEEE80211, 15)};

    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(records));
    ASSERT_EQ(5u, records.size());

    const _ADAPTER_INFO& filled = records[0];
    EXPECT_EQ(11u, filled.dwIndex);
    EXPECT_EQ(first, filled.strAdapterName);
    EXPECT_EQ("Intel(R) PRO/1000", filled.strDescription);
    EXPECT_EQ("00-1A-2B-3C-4D-5E", filled.strMacAddress);
    EXPECT_EQ("Local Area Connection", filled.strConnectionName);
    EXPECT_EQ(2u, static_cast<DWORD>(filled.eMediaSubType));
    EXPECT_EQ("dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0#7,10.0.0.6/255.0.0.0#8] gw=[10.0.0.1/#4] dns=[]",
              SettingsText(filled));

    // Not even the index is taken over: the adapters were listed with 13, 14 and 15, and their
    // records say 0.
    ExpectFreshRecord(records[1]);
    ExpectFreshRecord(records[2]);
    ExpectFreshRecord(records[4]);

    // A short hardware address still gives six bytes, the rest of the array
    // being zero; without a connection key the lookups leave their members.
    const _ADAPTER_INFO& dhcp = records[3];
    EXPECT_EQ(12u, dhcp.dwIndex);
    EXPECT_EQ("01-02-03-04-00-00", dhcp.strMacAddress);
    EXPECT_EQ("", dhcp.strConnectionName);
    EXPECT_EQ(0u, static_cast<DWORD>(dhcp.eMediaSubType));
    EXPECT_EQ("dhcp=1 autodns=0 ip=[] gw=[] dns=[10.0.0.53/]", SettingsText(dhcp));

    // Per-adapter data is asked for the filled adapters only: size and data.
    EXPECT_EQ(4, ipHelper.perAdapterCalls);
}

// Automatic DNS is reported only for a DHCP adapter whose per-adapter data was read and has no
// first server. A static adapter without servers does not count as automatic, nor does a DHCP
// adapter whose data could not be read.
TEST(LiveEnumeration, DnsServersAndAutomaticDns) {
    struct Case {
        const char* what;
        bool dhcp;
        std::vector<std::string> servers;
        // The answer to the per-adapter size query. ERROR_BUFFER_OVERFLOW is the one that leads on
        // to the data; with another code the servers stay unknown and the record keeps an empty
        // list.
        DWORD sizeResult;
        const char* settings;
    };
    const Case cases[] = {
        {"DHCP without servers", true, {}, ERROR_BUFFER_OVERFLOW, "dhcp=1 autodns=1 ip=[] gw=[] dns=[]"},
        {"DHCP with a server",
         true,
         {"10.0.0.1"},
         ERROR_BUFFER_OVERFLOW,
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[10.0.0.1/]"},
        {"static without servers", false, {}, ERROR_BUFFER_OVERFLOW, "dhcp=0 autodns=0 ip=[] gw=[] dns=[]"},
        {"static, no-address entries left out",
         false,
         {"10.0.0.1", "0.0.0.0", "10.0.0.2"},
         ERROR_BUFFER_OVERFLOW,
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[10.0.0.1/,10.0.0.2/]"},
        // The first entry of the list, before filtering, decides.
        {"DHCP whose first server is 0.0.0.0",
         true,
         {"0.0.0.0"},
         ERROR_BUFFER_OVERFLOW,
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[]"},
        {"per-adapter data unavailable",
         true,
         {"10.0.0.1"},
         ERROR_NOT_SUPPORTED,
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeIpHelper ipHelper;
        FakeAdapter adapter = EthernetAdapter(NewAdapterName());
        adapter.dhcpEnabled = c.dhcp;
        adapter.dnsServers = c.servers;
        adapter.perAdapterSizeResult = c.sizeResult;
        ipHelper.adapters = {adapter};
        std::vector<_ADAPTER_INFO> records;
        ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(records));
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.settings, SettingsText(records[0]));
    }
}

namespace {

// An adapter in the list whose interface key holds `values`; its record
// from GetAdapterInfoEx.
_ADAPTER_INFO StoredRecordOf(const RegistryValues& values, UINT type = MIB_IF_TYPE_ETHERNET) {
    const std::string name = NewAdapterName();
    // Has to live until the enumeration below has run, since that reads the values from the
    // registry. The new adapter name gives each call a key of its own, so one case's values cannot
    // reach the next.
    const FilledTestKey key(InterfaceKeyOf(name), values);
    FakeIpHelper ipHelper;
    FakeAdapter adapter = EthernetAdapter(name);
    adapter.type = type;
    // Live settings that must not show in the stored record.
    adapter.dhcpEnabled = true;
    // An address and a server that no stored case expects, so either of them in a result would
    // show that live data had leaked in.
    adapter.addresses = {{"192.168.7.7", "255.255.255.0", 5}};
    adapter.dnsServers = {"192.168.7.1"};
    ipHelper.adapters = {adapter};
    std::vector<_ADAPTER_INFO> records;
    EXPECT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    EXPECT_EQ(1u, records.size());
    // The stored servers come from the interface key, so the platform is not asked for per-adapter
    // data at all.
    EXPECT_EQ(0, ipHelper.perAdapterCalls);
    // The expectations above do not end the function when they fail, so an empty vector is caught
    // here instead of being indexed.
    return records.empty() ? _ADAPTER_INFO{} : records[0];
}

// The length is given because a string made from the literal alone would end at its first NUL: 8 +
// 1 + 8 + 1 + 1 = 19 bytes, the last NUL ending the list. The literal is split after the first \0
// because the digits of the next address would otherwise be read as part of the escape.
const std::string kTwoAddresses(
    "10.0.0.5\0"
    "10.0.0.6\0\0",
    19);

}  // namespace

// Stored lists are paired by position, and a mask or metric that has no partner is dropped. For a
// DHCP adapter the stored addresses and gateways are ignored, and DNS is automatic only when the
// server value was read and is empty. A server value that is missing, too long or of another type
// leaves autodns=0.
TEST(StoredEnumeration, ReadsTheStoredSettings) {
    struct Case {
        const char* what;
        // The values the interface key gets; a name not listed here is absent from the key, which
        // differs from a value that is present but empty.
        RegistryValues values;
        std::string settings;
    };
    const Case cases[] = {
        {"static adapter",
         {{"EnableDHCP", Dword(0)}, {"IPAddress", MultiSz(kTwoAddresses)},
          {"SubnetMask", MultiSz(std::string("255.255.255.0\0\0", 15))},
          {"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))},
          {"DefaultGatewayMetric", MultiSz(std::string("1\0"
                                                   "2\0\0",
                                                   5))},
          {"NameServer", Sz("10.0.0.1,10.0.0.2")}},
         "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/] gw=[10.0.0.1/1] dns=[10.0.0.1/,10.0.0.2/]"},
        {"empty strings: skipped in addresses, counted in masks",
         {{"IPAddress", MultiSz(std::string("10.0.0.5\0\0"
                                        "10.0.0.6\0\0",
                                        20))},
          {"SubnetMask", MultiSz(std::string("255.255.255.0\0\0"
                                         "255.255.0.0\0\0",
                                         28))},
          {"DefaultGateway", MultiSz(std::string("\0"
                                             "10.0.0.1\0\0",
                                             11))},
          {"DefaultGatewayMetric", MultiSz(std::string("1\0"
                                                   "2\0\0",
                                                   5))}},
         "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/] gw=[10.0.0.1/1] dns=[]"},
        {"texts taken as they are",
         {{"IPAddress", MultiSz(std::string("0.0.0.0\0"
                                        "not an address\0\0",
                                        24))}},
         "dhcp=0 autodns=0 ip=[0.0.0.0/,not an address/] gw=[] dns=[]"},
        {"DHCP: stored lists ignored, empty server list means automatic DNS",
         {{"EnableDHCP", Dword(1)}, {"IPAddress", MultiSz(kTwoAddresses)},
          {"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))}, {"NameServer", Sz("")}},
         "dhcp=1 autodns=1 ip=[] gw=[] dns=[/]"},
        {"DHCP with a stored server",
         {{"EnableDHCP", Dword(1)}, {"NameServer", Sz("10.0.0.1")}},
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[10.0.0.1/]"},
        {"EnableDHCP 5 is DHCP",
         {{"EnableDHCP", Dword(5)}, {"IPAddress", MultiSz(kTwoAddresses)}},
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[]"},
        {"EnableDHCP as text is static",
         {{"EnableDHCP", Sz("1")}, {"IPAddress", MultiSz(kTwoAddresses)}},
         "dhcp=0 autodns=0 ip=[10.0.0.5/,10.0.0.6/] gw=[] dns=[]"},
        {"static with an empty server list", {{"NameServer", Sz("")}}, "dhcp=0 autodns=0 ip=[] gw=[] dns=[/]"},
        {"servers with a comma at the end",
         {{"NameServer", Sz("10.0.0.1,10.0.0.2,")}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[10.0.0.1/,10.0.0.2/,/]"},
        {"servers separated by a blank",
         {{"NameServer", Sz("10.0.0.1 10.0.0.2")}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[10.0.0.1 10.0.0.2/]"},
        {"two commas in a row",
         {{"NameServer", Sz("10.0.0.1,,10.0.0.2")}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[10.0.0.1/,/,10.0.0.2/]"},
        {"expandable server text, not expanded",
         {{"NameServer", {REG_EXPAND_SZ, std::string("%DNS%\0", 6)}}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[%DNS%/]"},
        {"server text of 300 bytes",
         {{"EnableDHCP", Dword(1)}, {"NameServer", Sz(std::string(299, '1'))}},
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[]"},
        {"server text of 256 bytes",
         {{"NameServer", Sz(std::string(255, '1'))}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[" + std::string(255, '1') + "/]"},
        // Zero bytes give no entry; on a DHCP adapter that is no stored
        // server, hence automatic DNS.
        {"DHCP, server value of zero bytes",
         {{"EnableDHCP", Dword(1)}, {"NameServer", {REG_SZ, ""}}},
         "dhcp=1 autodns=1 ip=[] gw=[] dns=[]"},
        {"static, server value of zero bytes", {{"NameServer", {REG_SZ, ""}}}, "dhcp=0 autodns=0 ip=[] gw=[] dns=[]"},
        {"server list of another type",
         {{"EnableDHCP", Dword(1)}, {"NameServer", MultiSz(std::string("10.0.0.1\0\0", 10))}},
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[]"},
        {"unusable lists are absent, the others still read",
         {{"IPAddress", {REG_SZ, std::string("10.0.0.5\0", 9)}},
          {"SubnetMask", MultiSz(std::string("255.0.0.0\0", 10))},
          {"DefaultGateway", MultiSz(std::string(298, '1') + std::string("\0\0", 2))},
          {"DefaultGatewayMetric", MultiSz(std::string("1\0\0", 3))},
          {"NameServer", Sz("10.0.0.1")}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[10.0.0.1/]"},
        {"a list of exactly 256 bytes",
         {{"IPAddress", MultiSz(std::string(200, '1') + '\0' + std::string(53, '2') + std::string("\0\0", 2))}},
         "dhcp=0 autodns=0 ip=[" + std::string(200, '1') + "/," + std::string(53, '2') + "/] gw=[] dns=[]"},
        {"single-NUL lists",
         {{"IPAddress", MultiSz(std::string("\0", 1))}, {"DefaultGateway", MultiSz(std::string("\0", 1))}},
         "dhcp=0 autodns=0 ip=[] gw=[] dns=[]"},
        {"more metrics than gateways",
         {{"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))}, {"DefaultGatewayMetric", MultiSz(std::string("1\0"
                                                                                                            "2\0"
                                                                                                            "3\0\0",
                                                                                                            7))}},
         "dhcp=0 autodns=0 ip=[] gw=[10.0.0.1/1] dns=[]"},
        {"more masks than addresses, masks in a second walk",
         {{"IPAddress", MultiSz(std::string("10.0.0.5\0\0", 10))}, {"SubnetMask", MultiSz(std::string("255.0.0.0\0"
                                                                                             "255.255.0.0\0\0",
                                                                                             23))}},
         "dhcp=0 autodns=0 ip=[10.0.0.5/255.0.0.0] gw=[] dns=[]"},
        {"no values at all", {}, kFreshSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.settings, SettingsText(StoredRecordOf(c.values)));
    }
}

// Unlike the live enumeration, the stored one gives no record at all for a dial-up or loopback
// adapter, so a record's position no longer matches the list: five adapters give three records,
// with the indexes 1, 4 and 5. A caller has to identify records by index or name.
TEST(StoredEnumeration, LeavesOutDialUpAndLoopbackAndFillsEveryOtherType) {
    const std::string wirelessName = NewAdapterName();
    TestKey wirelessKey(InterfaceKeyOf(wirelessName));
    // Ten bytes: eight characters, the NUL that ends the string and the one that ends the list.
    wirelessKey.SetMultiString("IPAddress", std::string("10.0.0.9\0\0", 10));
    TestConnectionKey wirelessConnection(wirelessName);
    wirelessConnection.SetText("Name", "Wireless Network Connection");
    wirelessConnection.SetDword("MediaSubType", 2);

    FakeIpHelper ipHelper;
    FakeAdapter ethernet = EthernetAdapter(NewAdapterName(), 1);
    FakeAdapter wireless = EthernetAdapter(wirelessName, 4);
    wireless.type = IF_TYPE_IEEE80211;
    // Four bytes only; the text still has six, the missing ones shown as 00.
    wireless.hardwareAddress = {0xAA, 0xBB, 0xCC, 0xDD};
    ipHelper.adapters = {ethernet, AdapterOfType(MIB_IF_TYPE_PPP, 2), AdapterOfType(MIB_IF_TYPE_LOOPBACK, 3), wireless,
                         AdapterOfType(MIB_IF_TYPE_TOKENRING, 5)};

    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(1u, records[0].dwIndex);
    EXPECT_EQ(5u, records[2].dwIndex);

    const _ADAPTER_INFO& filled = records[1];
    EXPECT_EQ(4u, filled.dwIndex);
    EXPECT_EQ(wirelessName, filled.strAdapterName);
    EXPECT_EQ(wireless.description, filled.strDescription);
    EXPECT_EQ("AA-BB-CC-DD-00-00", filled.strMacAddress);
    EXPECT_EQ("Wireless Network Connection", filled.strConnectionName);
    EXPECT_EQ(2u, static_cast<DWORD>(filled.eMediaSubType));
    EXPECT_EQ("dhcp=0 autodns=0 ip=[10.0.0.9/] gw=[] dns=[]", SettingsText(filled));
}

// Index, name and hardware address come from the adapter list and survive without stored settings.
// The settings do not fall back to the live ones: the adapter below has DHCP on and an address,
// and its record still shows the fresh settings.
TEST(StoredEnumeration, AnAdapterWhoseInterfaceKeyDoesNotOpenKeepsItsIdentityOnly) {
    const std::string name = NewAdapterName();
    TestConnectionKey connection(name);
    connection.SetText("Name", "Broadband");
    // An adapter name that would reach another key opens none.
    const std::string crafted = name + "\\..\\" + name;
    TestKey nested(InterfaceKeyOf(crafted), InterfaceKeyOf(name));
    // The address a record would show if the crafted name were taken as a path and its key opened.
    nested.SetMultiString("IPAddress", std::string("10.0.0.5\0\0", 10));

    for (const std::string& adapterName : {name, crafted}) {
        FakeIpHelper ipHelper;
        FakeAdapter adapter = EthernetAdapter(adapterName, 7);
        adapter.dhcpEnabled = true;
        adapter.addresses = {{"10.0.0.5", "255.0.0.0", 1}};
        ipHelper.adapters = {adapter};
        std::vector<_ADAPTER_INFO> records;
        ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(7u, records[0].dwIndex);
        EXPECT_EQ(adapterName, records[0].strAdapterName);
        EXPECT_EQ("00-1A-2B-3C-4D-07", records[0].strMacAddress);
        EXPECT_EQ(kFreshSettings, SettingsText(records[0]));
    }
}

// Takes a record through the writers' encoders, the registry and the reader, then stores what was
// read and reads it again. The trip is not exact the first time, but the second gives the same
// text as the first, so repeated saving does not make the lists grow.
TEST(StoredValues, WhatTheWritersStoreIsWhatTheReaderReads) {
    // Stores a record's values with the encoders the writers use.
    const auto store = [](const TestKey& key, const _ADAPTER_INFO& record) {
        kestrune::RegistryKey writer;
        // A failed assertion leaves only this lambda; the test goes on and then fails on what it
        // reads.
        ASSERT_EQ(ERROR_SUCCESS, writer.Open(HKEY_LOCAL_MACHINE, key.path().c_str()));
        const std::pair<const char*, std::vector<std::string>> lists[] = {
            {"IPAddress", kestrune::StoredAddresses(record.vecIpAddress)},
            {"SubnetMask", kestrune::StoredMasks(record.vecIpAddress)},
            {"DefaultGateway", kestrune::StoredGateways(record.vecGateway)},
            {"DefaultGatewayMetric", kestrune::StoredMetrics(record.vecGateway)}};
        for (const auto& [name, entries] : lists) {
            kestrune::StoredValueBuffer buffer;
            ASSERT_TRUE(kestrune::EncodeMultiString(entries, buffer));
            EXPECT_EQ(ERROR_SUCCESS, writer.SetMultiStringValue(name, buffer.data()));
        }
        const DWORD dhcp = record.bDhcpEnabled ? 1 : 0;
        key.SetDword("EnableDHCP", dhcp);
        const std::string servers = kestrune::NameServerTextOfRecord(record.vecDnsServer, record.bAutoDns);
        EXPECT_EQ(ERROR_SUCCESS, writer.SetStringValue("NameServer", servers.c_str()));
    };

    _ADAPTER_INFO written;
    written.vecIpAddress = {{"10.0.0.5", "255.255.255.0", 0}, {"10.0.0.6", "255.255.0.0", 0}};
    // The 0.0.0.0 gateway is not stored, its metric is: metrics then pair
    // by position only.
    written.vecGateway = {{"0.0.0.0", "1", 0}, {"10.0.0.1", "2", 0}};
    // Two servers that stay in the copy made for the DHCP case further down, where automatic DNS
    // has to win over them.
    written.vecDnsServer = {{"10.0.0.1", "", 0}, {"10.0.0.2", "", 0}};

    const std::string name = NewAdapterName();
    TestKey key(InterfaceKeyOf(name));
    store(key, written);
    FakeIpHelper ipHelper;
    ipHelper.adapters = {EthernetAdapter(name)};
    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    ASSERT_EQ(1u, records.size());
    // One more, empty, server from the comma at the end.
    EXPECT_EQ(
        "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/255.255.0.0] gw=[10.0.0.1/1] "
        "dns=[10.0.0.1/,10.0.0.2/,/]",
        SettingsText(records[0]));

    // Written again, the empty server is dropped.
    store(key, records[0]);
    // The enumeration appends, so without this the first record would still be the one read before
    // the second store. The clearing comes after that store, which takes its values from this
    // record.
    records.clear();
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    EXPECT_EQ(
        "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/255.255.0.0] gw=[10.0.0.1/1] "
        "dns=[10.0.0.1/,10.0.0.2/,/]",
        SettingsText(records[0]));

    // Automatic DNS on a DHCP adapter comes back as automatic DNS.
    _ADAPTER_INFO dhcp = written;
    dhcp.bDhcpEnabled = true;
    dhcp.bAutoDns = true;
    // A DHCP adapter's record may hold the no-address entry. The reader skips the stored addresses
    // of such an adapter, so none comes back.
    dhcp.vecIpAddress = {{kestrune::kNoAddress, kestrune::kNoAddress, 0}};
    dhcp.vecGateway.clear();
    store(key, dhcp);
    records.clear();
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    // The one empty server comes from the empty text stored for automatic DNS; on a DHCP adapter
    // that same empty text is what the reader takes as automatic.
    EXPECT_EQ("dhcp=1 autodns=1 ip=[] gw=[] dns=[/]", SettingsText(records[0]));
}
