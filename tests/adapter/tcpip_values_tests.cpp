// The encodings of the stored TCP/IP values, on tables of byte strings.
#include <gtest/gtest.h>

#include "adapter/tcpip_values.h"
#include "frame/registry_key.h"
#include "support/lead_bytes.h"

using kestrune::StoredValueBuffer;

namespace {

// The bytes that a multi-string write stores: the encoded buffer up to the
// byte count that the write computes.
std::string StoredBytes(const StoredValueBuffer& buffer) {
    // The count is found by scanning the buffer, so this is meant for encoded buffers only. Bytes
    // behind the end of the list are left out of the comparison.
    return std::string(buffer.data(), kestrune::MultiStringByteCount(buffer.data()));
}

std::vector<_IP_ADDRESS> Entries(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<_IP_ADDRESS> entries;
    for (const auto& [address, mask] : pairs) entries.push_back({address, mask, 0});
    return entries;
}

}  // namespace

TEST(StoredValues, InterfaceKeyPathIsTheAdapterNameBelowTheInterfacesKey) {
    // A default set holds no lead bytes, so every byte counts as a whole character.
    const kestrune::LeadBytes none;
    EXPECT_EQ("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{ABC}",
              kestrune::InterfaceKeyPath("{ABC}", none).value());
    // An empty name would give the parent key, a backslash would lead to some other key, and a NUL
    // would cut the path short. Each gives no path at all rather than a shortened one.
    EXPECT_FALSE(kestrune::InterfaceKeyPath("", none));
    EXPECT_FALSE(kestrune::InterfaceKeyPath("{ABC}\\..\\..\\Other", none));
    EXPECT_FALSE(kestrune::InterfaceKeyPath(std::string("{ABC}\0x", 7), none));
    // Half a character at the end, under a double-byte code page only.
    EXPECT_FALSE(kestrune::InterfaceKeyPath("{ABC}\x95", kestrune::test::JapaneseLeadBytes()));
    EXPECT_TRUE(kestrune::InterfaceKeyPath("{ABC}\x95", none));
}

TEST(StoredValues, MultiStringEncodingAndItsByteCount) {
    struct Case {
        std::vector<std::string> entries;
        std::string stored;
    };
    const Case cases[] = {
        {{}, std::string("\0", 1)},
        {{"10.0.0.5", "10.0.0.6"},
         std::string("10.0.0.5\0"
                     "10.0.0.6\0\0",
                     19)},
        {{"255.255.255.0", "255.255.0.0"},
         std::string("255.255.255.0\0"
                     "255.255.0.0\0\0",
                     27)},
        {{"0.0.0.0"}, std::string("0.0.0.0\0\0", 9)},
        // An empty entry ends the list.
        {{"255.255.255.0", "", "255.255.0.0"}, std::string("255.255.255.0\0\0", 15)},
        {{"", "1"}, std::string("\0", 1)},
        // Exactly full: 254 characters, their NUL and the final NUL.
        {{std::string(254, 'a')}, std::string(254, 'a') + std::string("\0\0", 2)},
    };
    for (const Case& c : cases) {
        StoredValueBuffer buffer;
        // The filling makes a forgotten NUL visible; in a zeroed buffer the list would seem to be
        // terminated anyway.
        buffer.fill('x');
        ASSERT_TRUE(kestrune::EncodeMultiString(c.entries, buffer)) << c.stored;
        EXPECT_EQ(c.stored, StoredBytes(buffer));
    }
}

TEST(StoredValues, AListThatDoesNotFitIsRefusedWithoutWritingPastTheBuffer) {
    // The first two miss by one byte: 255 + 2 = 257, and 201 + 55 + 1 = 257. The second shows that
    // the sum counts, not the length of a single string.
    const std::vector<std::vector<std::string>> tooLong = {
        {std::string(255, 'a')},
        {std::string(200, 'a'), std::string(54, 'b')},
        std::vector<std::string>(20, "255.255.255.255"),  // 20 x 16 bytes
    };
    for (const auto& entries : tooLong) {
        StoredValueBuffer buffer;
        buffer.fill('x');
        EXPECT_FALSE(kestrune::EncodeMultiString(entries, buffer));
        // A refused buffer comes back zeroed, holding neither the filling nor the part of the list
        // that would have fitted.
        EXPECT_EQ(StoredValueBuffer{}, buffer);
    }
}

TEST(StoredValues, WalkingAMultiStringVisitsTheStringsInsideTheCount) {
    struct Case {
        std::string data;
        // The final NUL inside the count is a string of its own, so a well-formed list ends with
        // an empty one: of 19 bytes, the last yields "". An empty string in the middle does not
        // end the walk, unlike in encoding.
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {std::string("10.0.0.5\0"
                     "10.0.0.6\0\0",
                     19),
         {"10.0.0.5", "10.0.0.6", ""}},
        {std::string("\0", 1), {""}},
        {std::string(), {}},
        {std::string("10.0.0.5\0\0"
                     "10.0.0.6\0\0",
                     20),
         {"10.0.0.5", "", "10.0.0.6", ""}},
        // Without a terminator inside the count, the last string ends at the count.
        {std::string("ab\0cd", 5), {"ab", "cd"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.strings, kestrune::WalkMultiString(c.data.data(), static_cast<ULONG>(c.data.size())));
    }
}

TEST(StoredValues, NameServerIsCutAtCommasOnly) {
    struct Case {
        std::string text;  // stored with its NUL
        std::vector<std::string> servers;
    };
    const Case cases[] = {
        {"10.0.0.1,10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
        {"10.0.0.1,10.0.0.2,", {"10.0.0.1", "10.0.0.2", ""}},
        {"10.0.0.1,,10.0.0.2", {"10.0.0.1", "", "10.0.0.2"}},
        {"10.0.0.1 10.0.0.2", {"10.0.0.1 10.0.0.2"}},
        {" 10.0.0.1 , x", {" 10.0.0.1 ", " x"}},
        {"", {""}},
        {",", {"", ""}},
    };
    for (const Case& c : cases) {
        // The count includes the NUL, as for a stored value. A comma always separates two servers,
        // so a text ending in a comma has an empty server behind it, and blanks stay part of the
        // server.
        EXPECT_EQ(c.servers, kestrune::CutNameServers(c.text.c_str(), static_cast<ULONG>(c.text.size() + 1))) << c.text;
    }
    // With a count of 0 there is not even a NUL, hence no server; the empty text in the table has
    // a count of 1 and gives one empty server.
    EXPECT_EQ(std::vector<std::string>{}, kestrune::CutNameServers("", 0));
}

TEST(StoredValues, ListsOfAStaticRecordAsStored) {
    // The second entry lacks an address and drops out of both lists together with its mask. The
    // third keeps its place with an empty mask, so addresses and masks stay aligned until they are
    // encoded.
    const auto addresses =
        Entries({{"10.0.0.5", "255.255.255.0"}, {"", "255.0.0.0"}, {"10.0.0.6", ""}, {"10.0.0.7", "255.255.0.0"}});
    EXPECT_EQ((std::vector<std::string>{"10.0.0.5", "10.0.0.6", "10.0.0.7"}), kestrune::StoredAddresses(addresses));
    EXPECT_EQ((std::vector<std::string>{"255.255.255.0", "", "255.255.0.0"}), kestrune::StoredMasks(addresses));
    // The empty mask then ends the stored list.
    StoredValueBuffer buffer;
    ASSERT_TRUE(kestrune::EncodeMultiString(kestrune::StoredMasks(addresses), buffer));
    EXPECT_EQ(std::string("255.255.255.0\0\0", 15), StoredBytes(buffer));

    const auto gateways = Entries({{"0.0.0.0", "1"}, {"10.0.0.1", "2"}, {"", "3"}});
    EXPECT_EQ(std::vector<std::string>{"10.0.0.1"}, kestrune::StoredGateways(gateways));
    // Unlike masks, metrics are not filtered by address: three remain for the one gateway.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), kestrune::StoredMetrics(gateways));
}

TEST(StoredValues, NameServerTexts) {
    const auto servers = Entries({{"10.0.0.1", ""}, {"0.0.0.0", ""}, {"", ""}, {"10.0.0.2", ""}});
    EXPECT_EQ("10.0.0.1,10.0.0.2,", kestrune::NameServerTextOfRecord(servers, false));
    // Automatic DNS wins over the servers that the record holds.
    EXPECT_EQ("", kestrune::NameServerTextOfRecord(servers, true));
    EXPECT_EQ("", kestrune::NameServerTextOfRecord(Entries({{"0.0.0.0", ""}}), false));

    struct Pair {
        const char* first;
        const char* second;
        const char* text;
    };
    const Pair pairs[] = {{"10.0.0.1", "10.0.0.2", "10.0.0.1,10.0.0.2"},
                          {"10.0.0.1", "", "10.0.0.1"},
                          {"", "10.0.0.2", "10.0.0.2"},
                          {"", "", ""}};
    // Here the comma only stands between two servers, while the text of a record has one after
    // each.
    for (const Pair& p : pairs) EXPECT_EQ(p.text, kestrune::NameServerTextOfPair(p.first, p.second));
}

TEST(StoredValues, ReadListsPairByPositionWithEmptyStringsCounted) {
    std::vector<_IP_ADDRESS> entries;
    kestrune::AppendNonEmptyEntries({"10.0.0.5", "", "10.0.0.6", ""}, entries);
    kestrune::PairMasksByPosition({"255.255.255.0", "", "255.255.0.0", ""}, entries);
    EXPECT_EQ(2u, entries.size());
    EXPECT_EQ("255.255.255.0", entries[0].strMask);
    EXPECT_EQ("", entries[1].strMask);

    kestrune::PairMasksByPosition({"1"}, entries);  // fewer texts than entries
    // A second pairing replaces the mask set before, and the entry without a text at its position
    // ends up with an empty one.
    EXPECT_EQ("1", entries[0].strMask);
    EXPECT_EQ("", entries[1].strMask);
}
