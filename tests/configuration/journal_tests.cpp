// The journal of a store that never finished: put back by the next call
// that touches the adapter's stored values, on either face, before it
// reads or writes; hostile journals are dropped without a write; the
// journal's own encoding round trip.
#include <gtest/gtest.h>

#include "adapter/interrupted_store.h"
#include "configuration/configuration_fixture.h"
#include "support/fake_ip_helper.h"

namespace {

using kestrune::JournalEntry;
using kestrune::test::RegistryValue;

// The key of the journals, as the library opens it.
struct JournalKey {
    HKEY key = nullptr;
    JournalKey() {
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kestrune::kJournalKey, 0, nullptr, 0,
                                                   KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    }
    ~JournalKey() { ::RegCloseKey(key); }
    // What a store killed after writing its journal leaves: the journal,
    // and the adapter's mark up in the shared store marks.
    void Put(const std::string& adapterName, DWORD type, const std::vector<BYTE>& bytes) const {
        kestrune::StoreMarks* const marks = kestrune::StoreMarks::Shared();
        ASSERT_NE(nullptr, marks);
        kestrune::MarkStoreBegun(marks->Claim(kestrune::AdapterStoreKey(adapterName)));
        EXPECT_EQ(ERROR_SUCCESS,
                  ::RegSetValueExA(key, adapterName.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())));
    }
    bool Pending(const std::string& adapterName) const {
        return ::RegQueryValueExA(key, adapterName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
};

// Whether the adapter's mark is up in the shared store marks.
bool MarkedBusy(const std::string& adapterName) {
    return kestrune::StoreMarkedBusy(kestrune::StoreMarks::Shared()->Find(kestrune::AdapterStoreKey(adapterName)));
}

// A value as it stands, as a store journals it.
JournalEntry Entry(std::uint8_t family, const char* name, const kestrune::RegistryKey& key) {
    kestrune::SavedValue value;
    EXPECT_EQ(ERROR_SUCCESS, key.SaveValue(name, value));
    JournalEntry entry;
    entry.family = family;
    entry.name = name;
    entry.exists = value.exists;
    entry.type = value.type;
    entry.bytes.assign(value.bytes.begin(), value.bytes.end());
    return entry;
}

// The values of both keys as they stand, journalled as a store would
// journal them before replacing them.
std::vector<BYTE> JournalOfNow(const Adapter& adapter) {
    kestrune::RegistryKey ipv4, ipv6;
    EXPECT_EQ(ERROR_SUCCESS, ipv4.Open(HKEY_LOCAL_MACHINE, adapter.ipv4.path().c_str()));
    EXPECT_EQ(ERROR_SUCCESS, ipv6.Open(HKEY_LOCAL_MACHINE, adapter.ipv6.path().c_str()));
    std::vector<JournalEntry> entries;
    for (const char* name :
         {"IPAddress", "SubnetMask", "DefaultGateway", "DefaultGatewayMetric", "EnableDHCP", "NameServer", "Domain"}) {
        entries.push_back(Entry(4, name, ipv4));
    }
    entries.push_back(Entry(6, "NameServer", ipv6));
    return kestrune::EncodeJournal(entries);
}

// A store cut short after some of its writes: new values in both keys,
// a value that did not exist made.
void HalfWritten(const Adapter& adapter) {
    adapter.ipv4.SetMultiString("IPAddress", std::string("172.16.0.9\0\0", 12));
    adapter.ipv4.SetText("Domain", "half.example");
    adapter.ipv6.SetText("NameServer", "fd00::99,");
}

}  // namespace

// Every call that reads or writes the stored values puts an interrupted
// store's values back first: the C reading, comparison and apply, and the
// ANSI listing of the stored settings and name-server writer.
TEST(ConfigurationJournal, TheNextCallPutsAnInterruptedStoreBackFirst) {
    struct Case {
        const char* what;
        std::function<void(const Adapter&)> call;
        RegistryValues ipv4Changes;  // what the call itself changes
    };
    const Case cases[] = {
        {"read",
         [](const Adapter& adapter) {
             KESTRUNE_CONFIGURATION read = Empty(0);
             EXPECT_EQ(kSuccess, KestruneReadConfiguration(adapter.Name(), &read));
             EXPECT_EQ(1u, read.cAddresses);
             EXPECT_STREQ(L"10.1.0.5", read.addresses[0].szAddress);
         },
         {}},
        {"compare",
         [](const Adapter& adapter) {
             KESTRUNE_CONFIGURATION record = Empty(KESTRUNE_CONFIG_DNS_SUFFIX);
             DWORD changed = 0;
             EXPECT_EQ(kSuccess, KestruneCompareConfiguration(adapter.Name(), &record, &changed));
             EXPECT_EQ(static_cast<DWORD>(KESTRUNE_VALUE_DOMAIN), changed) << "compared with no \"Domain\"";
         },
         {}},
        {"apply of the servers alone",
         [](const Adapter& adapter) {
             KESTRUNE_CONFIGURATION record = Empty(KESTRUNE_CONFIG_DNS_IPV4);
             AddServer(record, L"10.9.0.53");
             EXPECT_EQ(kSuccess, KestruneApplyConfiguration(adapter.Name(), &record));
         },
         {{"NameServer", Sz("10.9.0.53,")}}},
        {"ANSI listing",
         [](const Adapter& adapter) {
             kestrune::test::FakeIpHelper ipHelper;
             ipHelper.adapters = {kestrune::test::EthernetAdapter(adapter.name)};
             std::vector<_ADAPTER_INFO> records;
             ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
             ASSERT_EQ(1u, records.size());
             ASSERT_EQ(1u, records[0].vecIpAddress.size());
             EXPECT_EQ("10.1.0.5", records[0].vecIpAddress[0].strAddress);
         },
         {}},
        {"ANSI name servers",
         [](const Adapter& adapter) {
             EXPECT_EQ(0, CAdapterInfo::SetAdapterIPInfo(adapter.name, "", "", "", "10.9.0.53", "", 0, false));
         },
         {{"NameServer", Sz("10.9.0.53")}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Adapter adapter;
        FakeConfigurationPlatform platform;
        platform.ipHelperModuleLoads = false;
        JournalKey journal;
        journal.Put(adapter.name, REG_BINARY, JournalOfNow(adapter));
        HalfWritten(adapter);
        test.call(adapter);
        EXPECT_EQ(With(With(kOtherIpv4, kStoredIpv4), test.ipv4Changes), adapter.Ipv4());
        EXPECT_EQ(With(kOtherIpv6, kStoredIpv6), adapter.Ipv6());
        EXPECT_FALSE(journal.Pending(adapter.name));
        EXPECT_FALSE(MarkedBusy(adapter.name)) << "readers would take the lock for ever";
    }
}

// A store killed after its journal went leaves only its mark: the next
// reading takes the lock, finds nothing to put back and lowers it.
TEST(ConfigurationJournal, AMarkLeftWithoutAJournalIsLoweredByTheNextReading) {
    Adapter adapter;
    HalfWritten(adapter);
    const RegistryValues before = adapter.Ipv4(), beforeIpv6 = adapter.Ipv6();
    kestrune::MarkStoreBegun(kestrune::StoreMarks::Shared()->Claim(kestrune::AdapterStoreKey(adapter.name)));
    ASSERT_TRUE(MarkedBusy(adapter.name));
    KESTRUNE_CONFIGURATION read = Empty(0);
    EXPECT_EQ(kSuccess, KestruneReadConfiguration(adapter.Name(), &read));
    EXPECT_STREQ(L"172.16.0.9", read.addresses[0].szAddress);
    EXPECT_EQ(before, adapter.Ipv4());
    EXPECT_EQ(beforeIpv6, adapter.Ipv6());
    EXPECT_FALSE(MarkedBusy(adapter.name));
}

// A journal that no store of the library wrote (another type, bytes that
// do not decode, a value name beyond the record's, an entry cut short, one
// name twice) is dropped, and nothing is written for it.
TEST(ConfigurationJournal, AHostileJournalIsDroppedWithoutAWrite) {
    JournalEntry known;
    known.name = "IPAddress";
    known.exists = true;
    known.type = REG_MULTI_SZ;
    known.bytes = {'1', 0, 0, 0};
    JournalEntry foreign = known;
    foreign.name = "ImagePath";
    JournalEntry wrongFamily = known;
    wrongFamily.family = 6;
    const std::vector<BYTE> whole = kestrune::EncodeJournal({known});
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {"text", REG_SZ, {'K', 'J', '1', 0}},
        {"no journal", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"empty", REG_BINARY, {}},
        {"a value beyond the record's", REG_BINARY, kestrune::EncodeJournal({foreign})},
        {"an IPv6 value the record has not", REG_BINARY, kestrune::EncodeJournal({wrongFamily})},
        {"one name twice", REG_BINARY, kestrune::EncodeJournal({known, known})},
        {"cut short", REG_BINARY, std::vector<BYTE>(whole.begin(), whole.end() - 1)},
        {"bytes after the end", REG_BINARY,
         [&] {
             std::vector<BYTE> longer = whole;
             longer.push_back(0);
             return longer;
         }()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Adapter adapter;
        HalfWritten(adapter);
        const RegistryValues before = adapter.Ipv4(), beforeIpv6 = adapter.Ipv6();
        JournalKey journal;
        journal.Put(adapter.name, test.type, test.bytes);
        KESTRUNE_CONFIGURATION read = Empty(0);
        EXPECT_EQ(kSuccess, KestruneReadConfiguration(adapter.Name(), &read));
        EXPECT_EQ(before, adapter.Ipv4());
        EXPECT_EQ(beforeIpv6, adapter.Ipv6());
        EXPECT_FALSE(journal.Pending(adapter.name));
    }
}

// Every entry form encodes and decodes to itself; every shorter prefix of
// an encoding decodes to none.
TEST(ConfigurationJournal, TheEncodingRoundTripsAndRefusesEveryCut) {
    JournalEntry missing;
    missing.name = "Domain";
    JournalEntry dword;
    dword.name = "EnableDHCP";
    dword.exists = true;
    dword.type = REG_DWORD;
    dword.bytes = {1, 0, 0, 0};
    JournalEntry empty;
    empty.name = "NameServer";
    empty.family = 6;
    empty.exists = true;
    empty.type = REG_SZ;
    const std::vector<JournalEntry> entries{missing, dword, empty};
    const std::vector<BYTE> bytes = kestrune::EncodeJournal(entries);
    const auto decoded = kestrune::DecodeJournal(bytes);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(entries.size(), decoded->size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].family, (*decoded)[i].family);
        EXPECT_EQ(entries[i].name, (*decoded)[i].name);
        EXPECT_EQ(entries[i].exists, (*decoded)[i].exists);
        EXPECT_EQ(entries[i].type, (*decoded)[i].type);
        EXPECT_EQ(entries[i].bytes, (*decoded)[i].bytes);
    }
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(kestrune::DecodeJournal(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut)).has_value())
            << "cut at " << cut;
}
