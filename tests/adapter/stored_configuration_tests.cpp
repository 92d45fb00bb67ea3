// The record writer: the values it stores, read back from the real
// registry byte for byte, and the notification and restart that follow,
// served through the seam.
#include <gtest/gtest.h>

#include "Kestrune.h"
#include "support/fake_configuration.h"
#include "support/fake_ip_helper.h"
#include "support/record_text.h"
#include "support/registry_values.h"
#include "support/test_registry.h"

using kestrune::test::Concat;
using kestrune::test::Dword;
using kestrune::test::EthernetAdapter;
using kestrune::test::FakeConfigurationPlatform;
using kestrune::test::FilledTestKey;
using kestrune::test::FakeIpHelper;
using kestrune::test::InterfaceKeyOf;
using kestrune::test::MultiSz;
using kestrune::test::NewAdapterName;
using kestrune::test::NotificationCalls;
using kestrune::test::RegistryValues;
using kestrune::test::RestartCalls;
using kestrune::test::SettingsText;
using kestrune::test::Sz;
using kestrune::test::TestKey;
using kestrune::test::With;
using Calls = std::vector<std::string>;

namespace {

// Values of the interface key that the writer must leave alone.
const RegistryValues kOtherValues = {{"Domain", Sz("example.test")},
                                     {"Lease", Dword(86400)},
                                     {"DhcpIPAddress", Sz("192.168.1.20")},
                                     {"IPAddress", MultiSz(std::string("192.168.1.9\0\0", 13))}};

// An interface key holding kOtherValues.
struct InterfaceKey : FilledTestKey {
    // IPAddress is the one value here that a successful write replaces. That lets the tests tell a
    // write, which changes it, from a refusal, which must leave the old address in place.
    explicit InterfaceKey(const std::string& adapterName) : FilledTestKey(InterfaceKeyOf(adapterName), kOtherValues) {}
};

// The key of all interfaces, for reading only.
struct InterfacesKey {
    // An empty adapter name gives the path of the parent key itself. Opening it with KEY_READ
    // means that this object cannot add the very values whose absence is tested.
    InterfacesKey() { ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, InterfaceKeyOf("").c_str(), 0, KEY_READ, &key); }
    ~InterfacesKey() { ::RegCloseKey(key); }
    RegistryValues Values() const { return kestrune::test::AllValues(key); }
    HKEY key = nullptr;
};

// Puts the identity fields, settings and servers into one text. Tests take it before and after a
// call to show that the writer leaves the caller's record as it was.
std::string FullText(const _ADAPTER_INFO& record) {
    return std::to_string(record.dwIndex) + " " + record.strAdapterName + " \"" + record.strConnectionName + "\" \"" +
           record.strDescription + "\" " + record.strMacAddress + " " +
           std::to_string(static_cast<DWORD>(record.eMediaSubType)) + " " + SettingsText(record) + " " +
           kestrune::test::EntriesText(record.vecDnsServer);
}

// Sets neither bDhcpEnabled nor bAutoDns, so the tests rely on a new record having both off.
_ADAPTER_INFO StaticRecord(const std::string& adapterName) {
    _ADAPTER_INFO record;
    record.dwIndex = 4;
    record.strAdapterName = adapterName;
    record.strConnectionName = "Local Area Connection";
    record.strDescription = "Fake Ethernet Adapter";
    record.strMacAddress = "00-1A-2B-3C-4D-5E";
    // The third members, 7 and 8, differ from the positions 0 and 1 on purpose: the expected
    // notifications carry the position in the vector, not these numbers.
    record.vecIpAddress = {{"10.0.0.5", "255.255.255.0", 7}, {"10.0.0.6", "255.255.0.0", 8}};
    record.vecGateway = {{"10.0.0.1", "1", 9}};
    record.vecDnsServer = {{"10.0.0.1", "", 0}, {"10.0.0.2", "", 0}};
    return record;
}

// The values a static record stores when it is StaticRecord's.
const RegistryValues kStaticValues = {{"IPAddress", MultiSz(std::string("10.0.0.5\0"
                                                                        "10.0.0.6\0\0",
                                                                        19))},
                                      {"SubnetMask", MultiSz(std::string("255.255.255.0\0"
                                                                         "255.255.0.0\0\0",
                                                                         27))},
                                      {"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))},
                                      {"DefaultGatewayMetric", MultiSz(std::string("1\0\0", 3))},
                                      {"EnableDHCP", Dword(0)},
                                      {"NameServer", Sz("10.0.0.1,10.0.0.2,")}};

// A fresh adapter whose interface key holds kOtherValues, and its StaticRecord.
struct Adapter {
    // Members are initialized in the order of declaration, and both key and record are built from
    // name, so name has to stay first.
    std::string name = NewAdapterName();
    InterfaceKey key{name};
    _ADAPTER_INFO record = StaticRecord(name);
};

// Fails the n-th narrow value write (none for 0) and the wide reads that
// save a value, and records the name of each narrow write.
class FailingRegistry {
public:
    // Resets the shared counters and then routes the two calls through the hooks. The hooks are
    // plain function pointers without an object, so their state is static and only one instance
    // can be in use at a time; a new one starts counting from zero.
    explicit FailingRegistry(int failingWrite, LONG readResult = ERROR_SUCCESS) {
        failingWrite_ = failingWrite;
        readResult_ = readResult;
        writes_ = 0;
        names_.clear();
        calls_->RegSetValueExA = &SetValue;
        calls_->RegQueryValueExW = &QueryValue;
    }
    static const Calls& WrittenNames() { return names_; }

private:
    static LONG WINAPI SetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
        // Recorded before the failure check, so the refused write is in the list as its last
        // attempt.
        names_.push_back(name);
        // The count starts at 1, which is why 0 matches no write. Just the n-th write is refused;
        // a writer that carried on would succeed with the next one and show up in the recorded
        // names.
        if (++writes_ == failingWrite_) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExA(key, name, reserved, type, data, bytes);
    }
    static LONG WINAPI QueryValue(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) {
        // Stands for a value that exists but cannot be read, so the writer has nothing it could
        // put back later.
        if (readResult_ != ERROR_SUCCESS) return readResult_;
        return ::RegQueryValueExW(key, name, reserved, type, data, bytes);
    }
    kestrune::test::ScopedSystemCalls calls_;
    static inline int failingWrite_ = 0;
    static inline int writes_ = 0;
    static inline LONG readResult_ = ERROR_SUCCESS;
    static inline Calls names_;
};

// The notification of every address entry, by position.
Calls NotificationsOf(const std::string& adapterName, const std::vector<_IP_ADDRESS>& entries) {
    Calls calls;
    // The position counts every entry, including one without an address, and an empty list gives
    // no calls at all.
    for (size_t i = 0; i < entries.size(); ++i)
        calls = Concat(
            {calls, NotificationCalls(adapterName, static_cast<int>(i), entries[i].strAddress, entries[i].strMask)});
    return calls;
}

}  // namespace

TEST(StoredConfiguration, StoresAStaticRecordAndNotifiesEachAddress) {
    Adapter adapter;
    const std::string before = FullText(adapter.record);

    FakeConfigurationPlatform platform;
    EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.record));
    EXPECT_EQ(With(kOtherValues, kStaticValues), adapter.key.Values());
    // The order matters: both addresses are notified before the version is asked for. At the
    // fake's default version nothing follows, so the list ends with the version query.
    EXPECT_EQ(Concat({NotificationCalls(adapter.name, 0, "10.0.0.5", "255.255.255.0"),
                      NotificationCalls(adapter.name, 1, "10.0.0.6", "255.255.0.0"),
                      {"GetVersionExA"}}),
              platform.Calls());
    EXPECT_EQ(before, FullText(adapter.record));
}

TEST(StoredConfiguration, StoredContentsOfRecords) {
    const std::string dhcpList("0.0.0.0\0\0", 9);
    const std::string emptyList("\0", 1);
    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&);
        // Only the values that differ from kStaticValues; a row that leaves one out expects it as
        // the unedited record would store it.
        RegistryValues stored;
        // The address and mask texts expected in the notifications, in order of position. They can
        // differ from the stored lists, which drop entries without an address.
        std::vector<_IP_ADDRESS> notified;
    };
    const Case cases[] = {
        {"DHCP: fixed lists whatever the vectors hold, one notification with empty texts",
         [](_ADAPTER_INFO& r) { r.bDhcpEnabled = true; },
         {{"IPAddress", MultiSz(dhcpList)},
          {"SubnetMask", MultiSz(dhcpList)},
          {"DefaultGateway", MultiSz(emptyList)},
          {"DefaultGatewayMetric", MultiSz(emptyList)},
          {"EnableDHCP", Dword(1)},
          {"NameServer", Sz("10.0.0.1,10.0.0.2,")}},
         {{"", ""}}},
        {"DHCP with automatic DNS",
         [](_ADAPTER_INFO& r) { r.bDhcpEnabled = r.bAutoDns = true; },
         {{"IPAddress", MultiSz(dhcpList)},
          {"SubnetMask", MultiSz(dhcpList)},
          {"DefaultGateway", MultiSz(emptyList)},
          {"DefaultGatewayMetric", MultiSz(emptyList)},
          {"EnableDHCP", Dword(1)},
          {"NameServer", Sz("")}},
         {{"", ""}}},
        {"an entry without address is not stored but notified",
         [](_ADAPTER_INFO& r) { r.vecIpAddress[0].strAddress.clear(); },
         {{"IPAddress", MultiSz(std::string("10.0.0.6\0\0", 10))},
          {"SubnetMask", MultiSz(std::string("255.255.0.0\0\0", 13))}},
         {{"", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
        {"an address with an empty mask ends the stored masks",
         [](_ADAPTER_INFO& r) { r.vecIpAddress[0].strMask.clear(); },
         {{"SubnetMask", MultiSz(emptyList)}},
         {{"10.0.0.5", ""}, {"10.0.0.6", "255.255.0.0"}}},
        {"no addresses: empty lists, no notification",
         [](_ADAPTER_INFO& r) { r.vecIpAddress.clear(); },
         {{"IPAddress", MultiSz(emptyList)}, {"SubnetMask", MultiSz(emptyList)}},
         {}},
        {"gateways without address are left out, their metrics are not",
         [](_ADAPTER_INFO& r) {
             r.vecGateway = {{"0.0.0.0", "1", 0}, {"", "3", 0}, {"10.0.0.1", "2", 0}};
         },
         {{"DefaultGateway", MultiSz(std::string("10.0.0.1\0\0", 10))},
          {"DefaultGatewayMetric", MultiSz(std::string("1\0"
                                                       "3\0"
                                                       "2\0\0",
                                                       7))}},
         {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
        {"servers without address are left out, each stored one ends in a comma",
         [](_ADAPTER_INFO& r) {
             // The mask text "x" leaves no trace in the stored value, since only the addresses of
             // servers are used.
             r.vecDnsServer = {{"10.0.0.1", "", 0}, {"0.0.0.0", "", 0}, {"", "", 0}, {"10.0.0.2", "x", 0}};
         },
         {{"NameServer", Sz("10.0.0.1,10.0.0.2,")}},
         {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
        {"no servers",
         [](_ADAPTER_INFO& r) { r.vecDnsServer.clear(); },
         {{"NameServer", Sz("")}},
         {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
        {"static with automatic DNS",
         [](_ADAPTER_INFO& r) { r.bAutoDns = true; },
         {{"NameServer", Sz("")}},
         {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
        {"a list that exactly fills its 256 bytes",
         [](_ADAPTER_INFO& r) {
             // The largest text that fits: 254 characters, their NUL and the final NUL make 256
             // bytes. The mask of 255 characters in the test of lists that do not fit is one byte
             // too long.
             r.vecGateway = {{"10.0.0.1", std::string(254, '9'), 0}};
         },
         {{"DefaultGatewayMetric", MultiSz(std::string(254, '9') + std::string("\0\0", 2))}},
         {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.0.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        c.edit(adapter.record);
        // Taken after the edit, so a difference at the end could come only from the call.
        const std::string before = FullText(adapter.record);

        FakeConfigurationPlatform platform;
        EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.record));
        // Later layers win: the untouched values first, then those of the plain static record,
        // then what this row changes. The comparison covers the whole key, so an additional value
        // would fail it too.
        EXPECT_EQ(With(With(kOtherValues, kStaticValues), c.stored), adapter.key.Values());
        EXPECT_EQ(Concat({NotificationsOf(adapter.name, c.notified), {"GetVersionExA"}}), platform.Calls());
        EXPECT_EQ(before, FullText(adapter.record));
    }
}

TEST(StoredConfiguration, RestartsTheConnectionFromMajorVersionSix) {
    Adapter adapter;
    adapter.record.bDhcpEnabled = true;
    adapter.record.strConnectionName = "LAN 2 (Broadband)";

    FakeConfigurationPlatform platform;
    // Version 6 is the lowest that restarts, so this checks the boundary itself. The restart comes
    // last, after the notification and the version query, and takes the connection name with its
    // blanks and brackets unchanged.
    platform.majorVersion = 6;
    EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.record));
    EXPECT_EQ(
        Concat({NotificationCalls(adapter.name, 0, "", ""), {"GetVersionExA"}, RestartCalls("LAN 2 (Broadband)")}),
        platform.Calls());
}

TEST(StoredConfiguration, AnAdapterWithoutInterfaceKeyGetsNothingStoredButIsStillNotifiedAndRestarted) {
    const std::string name = NewAdapterName();
    // Keys that a name reaching beyond its own key would write to.
    TestKey nested(InterfaceKeyOf(name) + "\\Nested");
    // The nested key really exists, so a writer that merely joined the name to the path would open
    // it and succeed. The copy taken here shows afterwards that nothing was written.
    const RegistryValues nestedBefore = kestrune::test::AllValues(nested.handle());
    // The key that a name ending in half a character opens under code page 932.
    kestrune::test::ExpectDoubleByteCodePageWhereAsked();
    // 0x95 is a lead byte under code page 932 and would swallow the character after it. The result
    // can be empty, which is why it is tested before use at the end.
    const auto halfCharacter = kestrune::test::DoubleByteOnlyKey(InterfaceKeyOf(name + "\x95"));
    const InterfacesKey interfaces;
    struct Case {
        const char* what;
        std::string adapterName;
        // False only for the name of 100000 characters; even then the version query and the
        // restart are expected.
        bool notified;
    };
    const Case cases[] = {
        {"no such key", NewAdapterName(), true},
        {"empty name", "", true},
        {"name reaching into a sub key", name + "\\Nested", true},
        {"the parent key by ..", "..", true},
        // Notified all the same: the service takes the name in wide form.
        {"name ending in half a double-byte character", name + "\x95", true},
        {"name of 100000 characters", std::string(100000, 'n'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _ADAPTER_INFO record = StaticRecord(c.adapterName);
        // One address is enough here, so each notified row expects a single notification, at
        // position 0.
        record.vecIpAddress.resize(1);
        FakeConfigurationPlatform platform;
        platform.majorVersion = 10;
        // A missing key makes the call fail, yet the steps after the storing still run. The result
        // therefore does not tell whether the service was notified.
        EXPECT_EQ(-1, CAdapterInfo::SetAdapterIPInfo(record));
        // The name passes through wide form on its way to the service, and half a character may
        // not come back as the same byte. The expectation takes the same way there and back.
        const std::string notifiedName = kestrune::test::AnsiRoundTrip(c.adapterName);
        EXPECT_EQ(Concat({c.notified ? NotificationCalls(notifiedName, 0, "10.0.0.5", "255.255.255.0") : Calls{},
                          {"GetVersionExA"},
                          RestartCalls("Local Area Connection")}),
                  platform.Calls());
    }
    EXPECT_EQ(nestedBefore, kestrune::test::AllValues(nested.handle()));
    if (halfCharacter) {
        EXPECT_EQ(RegistryValues{}, kestrune::test::AllValues(halfCharacter->handle()));
    }
    // Nor did the empty name write into the key of all interfaces.
    EXPECT_EQ(RegistryValues{}, interfaces.Values());
}

TEST(StoredConfiguration, AListThatDoesNotFitItsValueStoresNothingButStillNotifiesAndRestarts) {
    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&);
    };
    const Case cases[] = {
        {"addresses",
         [](_ADAPTER_INFO& r) {
             // 15 characters and a NUL are 16 bytes, and 20 of them are 320, beyond the 256 bytes
             // of a list.
             r.vecIpAddress.assign(20, {"192.168.100.100", "255.255.255.0", 0});
         }},
        {"masks",
         [](_ADAPTER_INFO& r) {
             // 255 characters with two NULs are 257 bytes, one too many. The address list fits and
             // still must not be stored, so the lists are checked before the first write.
             r.vecIpAddress = {{"10.0.0.5", std::string(255, 'm'), 0}};
         }},
        {"gateways",
         [](_ADAPTER_INFO& r) {
             r.vecGateway.assign(20, {"192.168.100.100", "1", 0});
         }},
        {"metrics",
         [](_ADAPTER_INFO& r) {
             // None of these gateways has an address, so their own list is empty and fits. The
             // metrics are kept all the same: 130 times 2 bytes and the final NUL are 261.
             r.vecGateway.assign(130, {"0.0.0.0", "1", 0});
         }},
        {"an address of 100000 characters",
         [](_ADAPTER_INFO& r) {
             r.vecIpAddress = {{std::string(100000, '1'), "255.0.0.0", 0}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        c.edit(adapter.record);
        const std::string before = FullText(adapter.record);

        FakeConfigurationPlatform platform;
        platform.majorVersion = 6;
        EXPECT_EQ(-1, CAdapterInfo::SetAdapterIPInfo(adapter.record));
        // Not even the lists that fit are stored: the old IPAddress is still there and no new
        // value was added.
        EXPECT_EQ(kOtherValues, adapter.key.Values());
        // The notifications take their texts from the record, not from the encoded lists, so an
        // address too long to store is still passed on.
        EXPECT_EQ(Concat({NotificationsOf(adapter.name, adapter.record.vecIpAddress),
                          {"GetVersionExA"},
                          RestartCalls("Local Area Connection")}),
                  platform.Calls());
        EXPECT_EQ(before, FullText(adapter.record));
    }
}

TEST(StoredConfiguration, AFailedWritePutsBackWhatTheCallWroteAndFails) {
    // Values of the six with other types and sizes, a text without its NUL,
    // one longer than the writer's buffers; two of the six do not exist.
    const RegistryValues before = {
        {"Domain", Sz("example.test")},
        {"IPAddress", MultiSz(std::string("192.168.1.9\0\0", 13))},
        {"SubnetMask", {REG_SZ, "255.255.255.0"}},
        {"EnableDHCP", {REG_BINARY, std::string("\x01\x00\x02", 3)}},
        {"NameServer", {REG_EXPAND_SZ, std::string(299, 'n') + '\0'}},
    };
    struct Case {
        const char* what;
        // The order of the writes depends on this: a static record begins with the addresses, a
        // DHCP record with the gateways.
        bool dhcp;
        Calls order;  // the six writes, in the order the writer makes them
    };
    const Case cases[] = {
        {"static",
         false,
         {"IPAddress", "SubnetMask", "DefaultGateway", "DefaultGatewayMetric", "EnableDHCP", "NameServer"}},
        {"DHCP",
         true,
         {"DefaultGateway", "DefaultGatewayMetric", "IPAddress", "SubnetMask", "EnableDHCP", "NameServer"}},
    };
    for (const Case& c : cases) {
        // 0 is the control run in which all six writes succeed; 1 to 6 let each write fail once. A
        // new adapter for every round keeps the values of one round out of the next.
        for (int failing = 0; failing <= 6; ++failing) {
            SCOPED_TRACE(std::string(c.what) + ", failing write " + std::to_string(failing));
            const std::string name = NewAdapterName();
            FilledTestKey key(InterfaceKeyOf(name), before);
            const RegistryValues stored = key.Stored();
            _ADAPTER_INFO record = StaticRecord(name);
            record.bDhcpEnabled = c.dhcp;

            FakeConfigurationPlatform platform;
            platform.majorVersion = 6;
            FailingRegistry registry(failing);
            EXPECT_EQ(failing == 0 ? 0 : -1, CAdapterInfo::SetAdapterIPInfo(record));
            // The writes in order up to the failing one (values are put back in wide form).
            const Calls attempted(c.order.begin(), c.order.begin() + (failing == 0 ? 6 : failing));
            // For a static record with failing write 3 this expects IPAddress, SubnetMask and
            // DefaultGateway: the writer stops at the first refusal and does not try the remaining
            // values.
            EXPECT_EQ(attempted, FailingRegistry::WrittenNames());
            // After a failure the old types, sizes and bytes must be back, and the two gateway
            // values that did not exist before must be gone again. After a success the values have
            // changed, so there is nothing to compare.
            if (failing != 0) {
                EXPECT_EQ(stored, key.Stored());
            }
            // The same calls are expected for every value of failing, so a rolled back write does
            // not hold back the notification or the restart. DHCP sends one notification with
            // empty texts instead of one for each address.
            EXPECT_EQ(Concat({c.dhcp ? NotificationCalls(name, 0, "", "") : NotificationsOf(name, record.vecIpAddress),
                              {"GetVersionExA"},
                              RestartCalls("Local Area Connection")}),
                      platform.Calls());
        }
    }
}

TEST(StoredConfiguration, AValueThatCannotBeSavedFirstLeavesAllAsTheyWere) {
    Adapter adapter;
    const RegistryValues stored = adapter.key.Stored();
    FakeConfigurationPlatform platform;
    // No write is set to fail; the reads are. Access denied differs from a value that does not
    // exist: the latter is no obstacle, as the test before shows, because putting it back means
    // removing it.
    FailingRegistry registry(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(-1, CAdapterInfo::SetAdapterIPInfo(adapter.record));
    // An empty list means that saving comes before the first write. If saving and writing took
    // turns, an earlier value could already have been replaced.
    EXPECT_EQ(Calls{}, FailingRegistry::WrittenNames());
    EXPECT_EQ(stored, adapter.key.Stored());
}

TEST(StoredConfiguration, RefusesARecordWhoseTextsHoldANul) {
    // The length of 10 counts 8 characters, the NUL and the "9". Without it the string would end
    // at the NUL and be an ordinary address.
    const std::string nul(
        "10.0.0.5\0"
        "9",
        10);
    struct Case {
        const char* what;
        // The text is passed as a parameter because a lambda that captured it would not convert to
        // a function pointer.
        void (*edit)(_ADAPTER_INFO&, const std::string&);
    };
    const Case cases[] = {
        {"adapter name", [](_ADAPTER_INFO& r, const std::string& t) { r.strAdapterName += t; }},
        {"connection name", [](_ADAPTER_INFO& r, const std::string& t) { r.strConnectionName = t; }},
        {"address", [](_ADAPTER_INFO& r, const std::string& t) { r.vecIpAddress[1].strAddress = t; }},
        {"mask", [](_ADAPTER_INFO& r, const std::string& t) { r.vecIpAddress[0].strMask = t; }},
        {"mask of an entry without address",
         [](_ADAPTER_INFO& r, const std::string& t) {
             // This mask would not be stored, but it would go out with the notification, so it is
             // checked as well.
             r.vecIpAddress[0] = {"", t, 0};
         }},
        {"gateway", [](_ADAPTER_INFO& r, const std::string& t) { r.vecGateway[0].strAddress = t; }},
        {"metric", [](_ADAPTER_INFO& r, const std::string& t) { r.vecGateway[0].strMask = t; }},
        {"DNS server", [](_ADAPTER_INFO& r, const std::string& t) { r.vecDnsServer[1].strAddress = t; }},
        {"DNS server of a DHCP record",
         [](_ADAPTER_INFO& r, const std::string& t) {
             // DHCP alone does not switch the server list off; without bAutoDns it is still
             // stored, so its texts have to be free of NULs.
             r.bDhcpEnabled = true;
             r.vecDnsServer[0].strAddress = t;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        c.edit(adapter.record, nul);
        FakeConfigurationPlatform platform;
        // At version 6 a restart would be due, so an empty call list shows that it was held back
        // too.
        platform.majorVersion = 6;
        EXPECT_EQ(-1, CAdapterInfo::SetAdapterIPInfo(adapter.record));
        EXPECT_EQ(kOtherValues, adapter.key.Values());
        // Stricter than a missing key, a list that is too long or a failed write: here the call
        // ends before the notification and even before the version query.
        EXPECT_EQ(Calls{}, platform.Calls());
    }
}

TEST(StoredConfiguration, IgnoresTheTextsItDoesNotUse) {
    const std::string nul(
        "10.0.0.5\0"
        "9",
        10);
    const std::string dhcpList("0.0.0.0\0\0", 9);
    // NameServer is left out because these rows keep bAutoDns off, so the servers of the static
    // record are still stored.
    const RegistryValues dhcpValues = {{"IPAddress", MultiSz(dhcpList)},
                                       {"SubnetMask", MultiSz(dhcpList)},
                                       {"DefaultGateway", MultiSz(std::string("\0", 1))},
                                       {"DefaultGatewayMetric", MultiSz(std::string("\0", 1))},
                                       {"EnableDHCP", Dword(1)}};
    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&, const std::string&);
        RegistryValues stored;
    };
    const Case cases[] = {
        {"addresses of a DHCP record",
         [](_ADAPTER_INFO& r, const std::string& t) {
             r.bDhcpEnabled = true;
             r.vecIpAddress[0].strAddress = t;
         },
         dhcpValues},
        {"gateways of a DHCP record",
         [](_ADAPTER_INFO& r, const std::string& t) {
             r.bDhcpEnabled = true;
             // The strMask of a gateway entry holds its metric, which a DHCP record does not
             // store.
             r.vecGateway[0].strMask = t;
         },
         dhcpValues},
        {"servers under automatic DNS",
         [](_ADAPTER_INFO& r, const std::string& t) {
             // The addresses stay in use here; only the server list is replaced by the empty text.
             r.bAutoDns = true;
             r.vecDnsServer[0].strAddress = t;
         },
         {{"NameServer", Sz("")}}},
        {"the second text of a server, the identity",
         [](_ADAPTER_INFO& r, const std::string& t) {
             // One assignment spoils three texts that are neither stored nor notified. The row's
             // empty list of changes therefore expects exactly the values of the plain static
             // record.
             r.vecDnsServer[0].strMask = r.strDescription = r.strMacAddress = t;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        c.edit(adapter.record, nul);
        FakeConfigurationPlatform platform;
        EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.record));
        EXPECT_EQ(With(With(kOtherValues, kStaticValues), c.stored), adapter.key.Values());
    }
}

TEST(StoredConfiguration, WhatItStoresReadsBackThroughTheStoredListing) {
    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&);
        const char* readBack;
        // Whether writing the read record leaves the key as it is; false expects a real
        // difference, not merely a tolerated one.
        bool storesTheSameAgain;
    };
    const Case cases[] = {
        {"static: one more, empty, server from the comma at the end", [](_ADAPTER_INFO&) {},
         "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/255.255.0.0] gw=[10.0.0.1/1] "
         "dns=[10.0.0.1/,10.0.0.2/,/]",
         true},
        {"a gateway without address keeps its metric, which then pairs by position",
         [](_ADAPTER_INFO& r) {
             r.vecGateway = {{"0.0.0.0", "1", 0}, {"10.0.0.1", "2", 0}};
         },
         "dhcp=0 autodns=0 ip=[10.0.0.5/255.255.255.0,10.0.0.6/255.255.0.0] gw=[10.0.0.1/1] "
         "dns=[10.0.0.1/,10.0.0.2/,/]",
         false},
        {"DHCP with automatic DNS", [](_ADAPTER_INFO& r) { r.bDhcpEnabled = r.bAutoDns = true; },
         "dhcp=1 autodns=1 ip=[] gw=[] dns=[/]", true},
        {"DHCP with servers", [](_ADAPTER_INFO& r) { r.bDhcpEnabled = true; },
         "dhcp=1 autodns=0 ip=[] gw=[] dns=[10.0.0.1/,10.0.0.2/,/]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        c.edit(adapter.record);
        std::vector<_ADAPTER_INFO> records;
        {
            // The inner block ends the life of both fakes before the second platform is set up
            // further down. The records outlive it.
            FakeConfigurationPlatform platform;
            ASSERT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.record));
            FakeIpHelper ipHelper;
            // The listing gets just this adapter, which is why exactly one record is expected
            // back.
            ipHelper.adapters = {EthernetAdapter(adapter.name)};
            ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
        }
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.readBack, SettingsText(records[0]));

        // Written again, the record read back stores the same values (the
        // empty server is not stored), unless a metric lost its gateway.
        const RegistryValues stored = adapter.key.Values();
        FakeConfigurationPlatform platform;
        ASSERT_EQ(0, CAdapterInfo::SetAdapterIPInfo(records[0]));
        EXPECT_EQ(c.storesTheSameAgain, stored == adapter.key.Values());
    }
}
