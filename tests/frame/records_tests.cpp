/*
 * Checks how adapter records start out and how they copy. The helpers compare records member by
 * member and go down into the nested address lists, so that a test can hold two records against
 * each other in one expectation. The tests build a record over dirtied storage, change copies
 * while watching the source, and send numbers up to the 32-bit maximum through the media subtype.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Kestrune.h"

namespace {

bool SameEntry(const _IP_ADDRESS& a, const _IP_ADDRESS& b) {
    return a.strAddress == b.strAddress && a.strMask == b.strMask && a.dwContext == b.dwContext;
}

bool SameEntries(const std::vector<_IP_ADDRESS>& a, const std::vector<_IP_ADDRESS>& b) {
    // The four-iterator form gives false for lists of different lengths instead of reading past
    // the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameEntry);
}

bool SameRecord(const _ADAPTER_INFO& a, const _ADAPTER_INFO& b) {
    return a.dwIndex == b.dwIndex && a.bDhcpEnabled == b.bDhcpEnabled && a.bAutoDns == b.bAutoDns &&
           a.strConnectionName == b.strConnectionName && SameEntries(a.vecIpAddress, b.vecIpAddress) &&
           SameEntries(a.vecGateway, b.vecGateway) && SameEntries(a.vecDnsServer, b.vecDnsServer) &&
           a.strDescription == b.strDescription && a.strAdapterName == b.strAdapterName &&
           a.strMacAddress == b.strMacAddress && a.eMediaSubType == b.eMediaSubType;
}

}  // namespace

TEST(AdapterRecord, ADefaultRecordIsZeroFalseAndEmpty) {
    // Dirty the storage first, so that only the initialisers can make it clean.
    alignas(_ADAPTER_INFO) unsigned char storage[sizeof(_ADAPTER_INFO)];
    std::memset(storage, 0xA5, sizeof storage);
    // Written without parentheses, this default-initialises: a member that no initialiser sets
    // keeps its 0xA5 bytes. With parentheses the language could zero such members first and hide
    // the gap.
    _ADAPTER_INFO* made = new (storage) _ADAPTER_INFO;

    _ADAPTER_INFO cleared;
    // Set by hand, so that the expected side does not lean on the initialisers under test.
    cleared.dwIndex = 0;
    cleared.bDhcpEnabled = false;
    cleared.bAutoDns = false;
    cleared.eMediaSubType = static_cast<_MediaSubType>(0);
    EXPECT_TRUE(SameRecord(cleared, *made));
    EXPECT_TRUE(made->strConnectionName.empty() && made->vecIpAddress.empty() && made->vecGateway.empty() &&
                made->vecDnsServer.empty() && made->strDescription.empty() && made->strAdapterName.empty() &&
                made->strMacAddress.empty());
    // The object lives in a plain byte array, so its destructor has to be called here or its
    // strings and vectors would leak.
    made->~_ADAPTER_INFO();

    alignas(_IP_ADDRESS) unsigned char entryStorage[sizeof(_IP_ADDRESS)];
    std::memset(entryStorage, 0xA5, sizeof entryStorage);
    _IP_ADDRESS* entry = new (entryStorage) _IP_ADDRESS;
    EXPECT_TRUE(SameEntry(_IP_ADDRESS{"", "", 0}, *entry));
    entry->~_IP_ADDRESS();
}

TEST(AdapterRecord, ACopySharesNothingWithItsSource) {
    _ADAPTER_INFO source;
    source.dwIndex = 7;
    source.strAdapterName = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    source.vecGateway = {{"10.0.0.1", "1", 11}, {"10.0.0.2", "2", 12}, {"10.0.0.3", "3", 13}};
    source.vecIpAddress = {{"10.0.0.5", "255.255.255.0", 3}};

    _ADAPTER_INFO copy(source);
    ASSERT_TRUE(SameRecord(source, copy));
    copy.vecGateway[1].strMask = "20";
    copy.vecIpAddress[0].strAddress = "10.0.0.9";
    EXPECT_EQ("2", source.vecGateway[1].strMask);
    EXPECT_EQ("10.0.0.5", source.vecIpAddress[0].strAddress);

    _ADAPTER_INFO assigned;
    assigned = source;
    assigned.vecGateway.pop_back();
    EXPECT_EQ(3u, source.vecGateway.size());
}

TEST(AdapterRecord, TheMediaSubTypeHoldsAnyStoredNumber) {
    static_assert(sizeof(_MediaSubType) == 4, "the subtype is a 32-bit number");
    static_assert(MEDIA_SUBTYPE_DEFAULT == 1, "the library's default subtype is 1");
    // The largest, 4294967295, has every bit set, so a copy that narrowed the number would show.
    for (DWORD stored : {0ul, 1ul, 7ul, 0x80000000ul, 4294967295ul}) {
        _ADAPTER_INFO record;
        record.eMediaSubType = static_cast<_MediaSubType>(stored);
        const _ADAPTER_INFO copy = record;
        EXPECT_EQ(stored, static_cast<DWORD>(copy.eMediaSubType));
    }
}
