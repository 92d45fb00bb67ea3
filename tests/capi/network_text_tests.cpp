// The pure parts of the network snapshots on tables: socket address
// decoding, address texts and scope levels, the sorted index against a
// plain walk, and the growing list fetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/address_text.h"
#include "net/list_fetch.h"
#include "net/sorted_index.h"
#include "flux/traffic_totals.h"

using kestrune::IpAddress;

namespace {

// Fills the address from the front, in network order. A list shorter than 16 leaves the rest as a
// new IpAddress has it, and the table counts on zeros there: V6({0, 1}) has to read "1::". Nothing
// checks the index, so a list must not be longer than the address.
IpAddress V6(std::initializer_list<int> bytes, std::uint32_t scopeId = 0) {
    IpAddress address;
    address.family = kestrune::kFamilyIpv6;
    int i = 0;
    for (int b : bytes) address.bytes[i++] = static_cast<std::uint8_t>(b);
    address.scopeId = scopeId;
    return address;
}

// The four parts go into the first four bytes in the order they are written, so V4(192, 0, 2, 10)
// reads back as 192.0.2.10. The scope is left as a new IpAddress has it.
IpAddress V4(int a, int b, int c, int d) {
    IpAddress address;
    address.family = kestrune::kFamilyIpv4;
    const int bytes[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return address;
}

}  // namespace

TEST(AddressText, IsTheRecommendedFormWithTheZone) {
    struct Case {
        IpAddress address;
        const wchar_t* text;
        // Expected result of ScopeLevelOf. It is not looked at for IPv4 rows, where the loop
        // expects 0 whatever stands here.
        std::uint32_t scope;
    };
    // The scope of a multicast row is the low half of its second byte: ff02 gives 2, ff0e gives
    // 14, and ff15 gives 5 because the upper half, the flags, does not count. For unicast the top
    // ten bits decide: 0xbf & 0xc0 is 0x80, so febf is still link-local, while 0x7f & 0xc0 is 0x40
    // and fe7f is not. A scope id of 0 adds no zone to the text; another one follows a percent
    // sign in decimal.
    const Case cases[] = {
        {V4(0, 0, 0, 0), L"0.0.0.0", 0},
        {V4(255, 255, 255, 255), L"255.255.255.255", 0},
        {V4(192, 0, 2, 10), L"192.0.2.10", 0},
        {V6({}), L"::", kestrune::kScopeGlobal},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"::1", kestrune::kScopeInterface},
        {V6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}), L"fd00::5", kestrune::kScopeGlobal},
        {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}), L"2001:db8:0:1::1", kestrune::kScopeGlobal},
        // A single zero group is not shortened; of two equal runs the first.
        {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}), L"2001:db8:0:1:1:1:1:1",
         kestrune::kScopeGlobal},
        {V6({0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}), L"2001::1:1:0:0:1", kestrune::kScopeGlobal},
        // The longest run wins even when it comes later.
        {V6({0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}), L"2001:0:0:1::1", kestrune::kScopeGlobal},
        {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), L"2001:db8::", kestrune::kScopeGlobal},
        {V6({0, 1}), L"1::", kestrune::kScopeGlobal},
        {V6({0xAB, 0xCD, 0x0E, 0xF0, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}), L"abcd:ef0:a::ff",
         kestrune::kScopeGlobal},
        {V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x94, 0x17, 0xa7, 0xff, 0xfe, 0xbb, 0x53, 0xeb}, 3),
         L"fe80::9417:a7ff:febb:53eb%3", kestrune::kScopeLink},
        {V6({0xfe, 0xbf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 4294967295u), L"febf::1%4294967295",
         kestrune::kScopeLink},
        {V6({0xfe, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1), L"fec0::1%1", kestrune::kScopeSite},
        // Just below fe80::/10: no link-local address.
        {V6({0xfe, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"fe7f::1", kestrune::kScopeGlobal},
        {V6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"ff02::1", 2},
        {V6({0xff, 0x0e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"ff0e::1", 14},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}), L"::ffff:192.0.2.1", kestrune::kScopeGlobal},
        // Only ten zero bytes and then ffff make an IPv4-mapped address.
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 192, 0, 2, 1}), L"::1:ffff:c000:201", kestrune::kScopeGlobal},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xff, 0xff, 192, 0, 2, 1}), L"::100:ffff:c000:201", kestrune::kScopeGlobal},
        {V6({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0xff, 0xff, 192, 0, 2, 1}), L"::1:0:ffff:c000:201", kestrune::kScopeGlobal},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xfe, 192, 0, 2, 1}), L"::fffe:c000:201", kestrune::kScopeGlobal},
        // All of fe80::/10 is link-local, all of fec0::/10 site-local.
        {V6({0xfe, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"fe90::1", kestrune::kScopeLink},
        {V6({0xfe, 0xa0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"fea0::1", kestrune::kScopeLink},
        {V6({0xfe, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"feff::1", kestrune::kScopeSite},
        {V6({0xfd, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"fd80::1", kestrune::kScopeGlobal},
        {V6({0x7e, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"7e80::1", kestrune::kScopeGlobal},
        {V6({0xff, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), L"ff15::1", 5},
        {V6({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
            4294967295u),
         L"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295", 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.text), kestrune::AddressText(c.address));
        EXPECT_EQ(c.address.family == kestrune::kFamilyIpv4 ? 0u : c.scope, kestrune::ScopeLevelOf(c.address))
            << c.text;
        // The longest row has 39 characters of address, a percent sign and ten digits, 50 in all.
        // A buffer of 64 therefore holds these texts with their terminator, which is also the
        // largest room tried in the next test.
        EXPECT_LT(kestrune::AddressText(c.address).size(), 64u);
    }
    IpAddress other;
    // Neither of the two known families: the text is empty rather than a guess at the bytes.
    other.family = 17;
    EXPECT_EQ(L"", kestrune::AddressText(other));
}

// Written in place: the same text, terminated, cut to the room given.
TEST(AddressText, WrittenInPlaceIsTheSameTextCutToItsRoom) {
    kestrune::IpAddress address;
    address.family = kestrune::kFamilyIpv6;
    // Gives 01, 12, 23 and so on up to ef, then 01 again. The remainder by 15 matters: 0x11 * 15 +
    // 1 is 0x100, which would be cut to a zero byte. No group is zero, so nothing is shortened
    // and, with the ten-digit zone, the text is 49 characters long.
    for (int i = 0; i < 16; ++i) address.bytes[i] = static_cast<std::uint8_t>(0x11 * (i % 15) + 1);
    address.scopeId = 4294967295u;
    const std::wstring whole = kestrune::AddressText(address);
    // The rooms lie on both sides of the edge. With 49 characters, a room of 49 loses the last one
    // to the terminator and a room of 50 just holds everything; a room of 1 holds the terminator
    // alone.
    for (const std::size_t room : {std::size_t{1}, std::size_t{8}, whole.size(), whole.size() + 1, std::size_t{64}}) {
        // Four characters more than the function is told about. They keep their '#' unless it
        // writes past its room, and the last check of the loop looks at the first of them.
        std::wstring out(room + 4, L'#');
        const std::size_t written = kestrune::WriteAddressText(address, &out[0], room);
        // The returned count leaves out the terminator: a room of 8 gives 7 characters, a room of
        // 64 the full 49.
        const std::size_t expected = whole.size() < room ? whole.size() : room - 1;
        EXPECT_EQ(expected, written) << room;
        EXPECT_EQ(whole.substr(0, expected), out.substr(0, written)) << room;
        EXPECT_EQ(L'\0', out[written]) << room;
        EXPECT_EQ(L'#', out[room]) << "written past the room of " << room;
    }
}

TEST(AddressText, DecodesOnlySocketAddressesLongEnoughForTheirFamily) {
    // Laid out as a sockaddr_in: two bytes of family with the low byte first, two of port, then
    // the address from byte 4. The port 80 must not show up in the text.
    unsigned char v4[16] = {2, 0, 0, 80, 192, 0, 2, 7};
    // Laid out as a sockaddr_in6: family 23, the address in bytes 8 to 23 and the scope id in
    // bytes 24 to 27, low byte first. The bytes 04 03 02 01 thus make 0x01020304, which is
    // 16909060 in the zone.
    unsigned char v6[28] = {23, 0};
    v6[8] = 0xfe;
    v6[9] = 0x80;
    v6[23] = 1;
    v6[24] = 0x04;
    v6[25] = 0x03;
    v6[26] = 0x02;
    v6[27] = 0x01;
    IpAddress address;
    ASSERT_TRUE(kestrune::DecodeSocketAddress(v4, sizeof v4, address));
    EXPECT_EQ(L"192.0.2.7", kestrune::AddressText(address));
    ASSERT_TRUE(kestrune::DecodeSocketAddress(v6, sizeof v6, address));
    EXPECT_EQ(0x01020304u, address.scopeId);
    EXPECT_EQ(L"fe80::1%16909060", kestrune::AddressText(address));

    // Holds a known address before the refused calls, so that a decoder writing to its output
    // before it has checked the input shows up as a changed text.
    IpAddress untouched = V4(1, 2, 3, 4);
    // Lengths 0 and 1 do not even hold the family, 15 and 27 are one byte short of their
    // structures, and 16 bytes would do for IPv4 but not for the IPv6 family that v6 names.
    const struct {
        const unsigned char* bytes;
        std::size_t length;
    } refused[] = {{nullptr, 16}, {v4, 15}, {v4, 0}, {v4, 1}, {v6, 27}, {v6, 16}};
    for (const auto& r : refused) {
        EXPECT_FALSE(kestrune::DecodeSocketAddress(r.bytes, r.length, untouched)) << r.length;
        EXPECT_EQ(L"1.2.3.4", kestrune::AddressText(untouched));
    }
    unsigned char other[32] = {10, 0};  // AF_IPX and the like
    EXPECT_FALSE(kestrune::DecodeSocketAddress(other, sizeof other, untouched));
    // The buffer is long enough for either family, so the refusal has to come from the family
    // alone. A decoder that read just the first byte would see 2 here and take it for IPv4.
    other[0] = 2;
    other[1] = 1;  // family 0x0102, not AF_INET
    EXPECT_FALSE(kestrune::DecodeSocketAddress(other, sizeof other, untouched));
}

// The index finds what a walk from the head finds, the first of repeated
// keys included, on short (scanned) and long (sorted) lists.
TEST(SortedIndex, FindsWhatAPlainWalkFinds) {
    // The fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 random(15);
    for (const std::size_t size : {0u, 1u, 8u, 9u, 64u, 300u}) {
        std::vector<std::pair<std::uint32_t, int>> entries;
        // Taking keys from a range slightly wider than the list gives both repeated and absent
        // keys. The value is the entry's position, so comparing values shows which of several
        // equal keys was found, not merely that one was.
        for (std::size_t i = 0; i < size; ++i) entries.emplace_back(random() % (size + 3), static_cast<int>(i));
        const kestrune::SortedIndex<std::uint32_t, int> index(entries);
        // Goes two keys past the largest that can occur: with 300 entries the keys end at 302 and
        // the search at 304. Misses above the last key are thus covered for each size, and the
        // empty list has nothing but misses.
        for (std::uint32_t key = 0; key < size + 5; ++key) {
            const int* walked = nullptr;
            for (const auto& entry : entries) {
                if (entry.first == key) {
                    walked = &entry.second;
                    break;
                }
            }
            const int* found = index.Find(key);
            // Has to be an ASSERT: after a mismatch the comparison below could dereference a null
            // result.
            ASSERT_EQ(walked == nullptr, found == nullptr) << size << " entries, key " << key;
            if (walked != nullptr) {
                EXPECT_EQ(*walked, *found) << size << " entries, key " << key;
            }
        }
    }
}

TEST(ListFetch, GrowsToTheReportedSizeOrTwiceTheLastAndStopsAtItsBound) {
    std::vector<unsigned long> offered;
    // A platform that reports no larger size: the buffer doubles.
    const kestrune::FetchedList doubled = kestrune::FetchGrowingList(
        [&](unsigned char*, unsigned long* size) -> std::uint32_t {
            offered.push_back(*size);
            if (*size >= 4000) return 0;
            *size = 10;
            return kestrune::kListBufferOverflow;
        },
        1000);
    EXPECT_EQ(0u, doubled.result);
    EXPECT_NE(nullptr, doubled.block);
    EXPECT_EQ((std::vector<unsigned long>{1000, 2000, 4000}), offered);

    // Another code ends the fetch at once with that code and no block.
    int calls = 0;
    // The comma counts the call and then yields 87, so a second attempt after an error would show
    // in the count.
    const kestrune::FetchedList failed =
        kestrune::FetchGrowingList([&](unsigned char*, unsigned long*) -> std::uint32_t { return ++calls, 87u; }, 1000);
    EXPECT_EQ(87u, failed.result);
    EXPECT_EQ(nullptr, failed.block);
    EXPECT_EQ(1, calls);
}

// The one size protocol in its three forms, as the ANSI exports (size query,
// global blocks) and the C interface (a first buffer) use it: what each call
// is offered, what ends the fetch, and the bound on the calls.
TEST(ListFetch, EveryProtocolRetriesAGrowingListWithinTheSameBound) {
    using kestrune::ListProtocol;
    using kestrune::SizeQuery;
    constexpr std::uint32_t kOverflow = kestrune::kListBufferOverflow;
    constexpr std::uint32_t kInsufficient = kestrune::kListInsufficientBuffer;
    // One scripted conversation: what the platform answers call by call, and what the fetch must
    // have offered it and returned in the end.
    struct Case {
        const char* what;
        ListProtocol protocol;
        std::vector<std::pair<std::uint32_t, unsigned long>> answers;  // result and size reported, per call
        bool allocationFails;
        std::uint32_t result;
        std::vector<long> offered;  // per call: bytes of the buffer, -1 for none
    };
    // The last member is the code that means "too small" for this protocol. Here the query itself
    // must answer with that code, or the fetch ends with whatever it did answer.
    const ListProtocol query{SizeQuery::kMustOverflow, 0, kOverflow};
    // The code of the query is ignored, as the row answering it with 50 shows; the size it reports
    // is used all the same. For the fills after it the code counts again.
    const ListProtocol sizeOnly{SizeQuery::kSizeOnly, 0, kInsufficient};
    // Starts with a buffer of 100 bytes and no query, so the first call already can succeed.
    const ListProtocol first{SizeQuery::kNone, 100, kOverflow};
    const Case cases[] = {
        {"query, then a fill", query, {{kOverflow, 300}, {0, 300}}, false, 0, {-1, 300}},
        {"the list grew between query and fill",
         query,
         {{kOverflow, 300}, {kOverflow, 500}, {0, 500}},
         false,
         0,
         {-1, 300, 500}},
        {"a query answering anything but too small ends the fetch", query, {{0, 300}}, false, 0, {-1}},
        {"a failed query ends the fetch", query, {{87, 300}}, false, 87, {-1}},
        {"still too small after four calls, the query included",
         query,
         {{kOverflow, 300}, {kOverflow, 400}, {kOverflow, 500}, {kOverflow, 600}},
         false,
         kestrune::kListRetry,
         {-1, 300, 400, 500}},
        {"no buffer to be had", query, {{kOverflow, 300}}, true, kestrune::kListNotEnoughMemory, {-1}},
        {"a failed fill", query, {{kOverflow, 300}, {13, 300}}, false, 13, {-1, 300}},
        {"only the size of the table's query counts", sizeOnly, {{50, 300}, {0, 300}}, false, 0, {-1, 300}},
        {"the table grew", sizeOnly, {{kInsufficient, 300}, {kInsufficient, 350}, {0, 350}}, false, 0, {-1, 300, 350}},
        {"a first buffer without a query", first, {{kOverflow, 300}, {0, 300}}, false, 0, {100, 300}},
        {"a report no larger doubles the buffer", first, {{kOverflow, 10}, {0, 10}}, false, 0, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<long> offered;
        const auto fill = [&](unsigned char* buffer, unsigned long* size) -> std::uint32_t {
            offered.push_back(buffer == nullptr ? -1 : static_cast<long>(*size));
            // A call beyond the script gets an error instead of reading past the answers. The
            // additional entry in offered then makes the final comparison fail.
            if (offered.size() > c.answers.size()) return 1;
            const auto& answer = c.answers[offered.size() - 1];
            *size = answer.second;
            return answer.first;
        };
        const auto allocate = [&](unsigned long size) {
            return c.allocationFails ? std::unique_ptr<unsigned char[]>() : kestrune::ZeroedBytes(size);
        };
        const auto fetched = kestrune::FetchList(fill, allocate, c.protocol);
        EXPECT_EQ(c.result, fetched.result);
        // Success alone does not mean a block: a query answered with 0 ends the fetch with result
        // 0 before a buffer was ever offered.
        EXPECT_EQ(c.result == 0 && c.offered.back() >= 0, fetched.block != nullptr);
        if (fetched.block != nullptr) {
            // The size handed back is that of the buffer offered last, not the one reported. In
            // the doubling row that is 200, although the platform reported 10.
            EXPECT_EQ(static_cast<unsigned long>(c.offered.back()), fetched.size);
        }
        EXPECT_EQ(c.offered, offered);
    }
}

// A call site's size hint: what it needed last time and an eighth more is
// offered at once, without the size query; a fetch that had to grow leaves
// the size it succeeded with, one that did not leaves the hint alone.
TEST(ListFetch, AHintOffersWhatWasNeededLastTimeAndAnEighthWithoutAQuery) {
    using kestrune::ListProtocol;
    using kestrune::SizeQuery;
    constexpr std::uint32_t kOverflow = kestrune::kListBufferOverflow;
    struct Case {
        const char* what;
        ListProtocol protocol;
        unsigned long known;                                           // what the hint knows before
        std::vector<std::pair<std::uint32_t, unsigned long>> answers;  // result and size reported, per call
        std::vector<long> offered;                                     // per call: bytes, -1 for none
        unsigned long knownAfter;
    };
    const ListProtocol query{SizeQuery::kMustOverflow, 0, kOverflow};
    const ListProtocol first{SizeQuery::kNone, 100, kOverflow};
    // From 800 the first offer is 800 + 100 = 900. A report of 850 fits into that and the hint
    // stays at 800; a report of 1000 does not, so exactly 1000 is offered next, and remembered if
    // that fill succeeds.
    const Case cases[] = {
        {"nothing known: the protocol as it stands", first, 0, {{kOverflow, 300}, {0, 300}}, {100, 300}, 300},
        {"known: one call of that size and an eighth", first, 800, {{0, 850}}, {900}, 800},
        {"known, no query", query, 800, {{0, 850}}, {900}, 800},
        {"known but grown past the margin", first, 800, {{kOverflow, 1000}, {0, 1000}}, {900, 1000}, 1000},
        {"a query's size is remembered", query, 0, {{kOverflow, 300}, {0, 300}}, {-1, 300}, 300},
        {"a failed fill leaves the hint", first, 800, {{kOverflow, 1000}, {13, 1000}}, {900, 1000}, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kestrune::SizeHint hint;
        // Remembering 0 counts as knowing nothing: the rows with 0 begin as their protocol says,
        // with a query or with 100 bytes.
        hint.Remember(c.known);
        std::vector<long> offered;
        const auto fill = [&](unsigned char* buffer, unsigned long* size) -> std::uint32_t {
            offered.push_back(buffer == nullptr ? -1 : static_cast<long>(*size));
            if (offered.size() > c.answers.size()) return 1;
            const auto& answer = c.answers[offered.size() - 1];
            *size = answer.second;
            return answer.first;
        };
        kestrune::FetchList(fill, kestrune::ZeroedBytes, c.protocol, &hint);
        EXPECT_EQ(c.offered, offered);
        // The hint is read through the offer it would make next, so the eighth is added here too,
        // in whole numbers: 300 becomes 337 and 1000 becomes 1125.
        const unsigned long after = c.knownAfter + c.knownAfter / 8;
        EXPECT_EQ(after, hint.FirstSize());
    }
}

TEST(TrafficTotals, SumsInSixtyFourBitsAndStopAtTheLargestValue) {
    // The first two rows would wrap round to 4 in 64 bits. The sum must stay at the largest value
    // instead, also when the 99 of the third row is added, while the small sent counts still add
    // up to 1 + 2 + 3.
    const std::vector<kestrune::TrafficRow> rows = {
        {1, kestrune::kInterfaceTypeEthernet, ~std::uint64_t{0} - 5, 1},
        {1, kestrune::kInterfaceTypeEthernet, 10, 2},
        {2, kestrune::kInterfaceTypePpp, 99, 3},
    };
    const kestrune::TrafficTotals totals = kestrune::SumTraffic(rows, [](std::uint32_t) { return true; });
    EXPECT_EQ(~std::uint64_t{0}, totals.receivedOctets);
    EXPECT_EQ(6u, totals.sentOctets);
}
