// The comparison of two adapter lists, the interval, and the records filled
// from a platform list built by hand (the address texts and scope levels are
// address_text's, tested with it).
#include "watch/fake_platform.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

using namespace kestrune::watch;
using kestrune::test::Adapter;
using kestrune::test::Ipv4;
using kestrune::test::Ipv6;

namespace {

// The text of an address (ASCII), as the comparisons below name them.
std::string Text(const WatchedAddress& address) {
    // An address text holds only digits, hex letters, dots, colons and a percent sign, all ASCII,
    // so narrowing unit by unit loses nothing.
    const std::wstring wide = kestrune::AddressText(address.ip);
    return kestrune::test::Narrow(wide);
}

// A change in short: kind, LUID and the address text ("" for none).
std::string Describe(const WatchedChange& change) {
    // Indexed by the numeric value of ChangeKind, so the order must follow that enumeration: value
    // 3 reads as "address+". Renumbering the kinds would mislabel the texts without a compile
    // error.
    static const char* const kKinds[] = {"?", "adapter+", "adapter-", "address+", "address-", "oper", "media"};
    const auto kind = static_cast<std::uint32_t>(change.kind);
    // The 7 is the length of kKinds and must grow with it; a value beyond the table prints as "?"
    // instead of reading past its end.
    std::string text = std::string(kind < 7 ? kKinds[kind] : "?") + " " + std::to_string(change.luid);
    // The zone index belongs to the address text and the prefix length follows it: LUID 7 losing
    // fe80::1 in zone 3 reads "address- 7 fe80::1%3/64".
    if (change.kind == ChangeKind::AddressAdded || change.kind == ChangeKind::AddressRemoved)
        text += " " + Text(change.address) + "/" + std::to_string(change.address.prefixLength);
    // The status is printed only for its own kind of change, although the other kinds carry one
    // too; the test of the stamps below compares those fields directly.
    if (change.kind == ChangeKind::OperStatus) text += " " + std::to_string(change.operStatus);
    if (change.kind == ChangeKind::MediaState) text += " " + std::to_string(change.mediaState);
    return text;
}

// Keeps the order of the changes, so comparing the result with an expected list checks the
// sequence as well as the content.
std::vector<std::string> DescribeAll(const std::vector<WatchedChange>& changes) {
    std::vector<std::string> texts;
    for (const WatchedChange& change : changes) texts.push_back(Describe(change));
    return texts;
}

const WatchedAddress kV4 = Ipv4(192, 0, 2, 10, 24);
const WatchedAddress kV4b = Ipv4(192, 0, 2, 20, 24);
const WatchedAddress kV6 = Ipv6({0xfd00, 0, 0, 0, 0, 0, 0, 5}, 64);
// The last argument is the zone index, which shows as "%3" in the text.
const WatchedAddress kLinkLocal = Ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 64, 3);

// Filled by position in the table below, so the order of the fields matters: name, list before,
// list after, expected texts.
struct DiffCase {
    const char* name;
    std::vector<WatchedAdapter> before;
    std::vector<WatchedAdapter> after;
    std::vector<std::string> expected;
};

}  // namespace

// The expected texts also fix the order of the changes. Addresses of a vanished adapter go before
// the adapter itself, and those of a new adapter come after it. Where an adapter stays, its status
// and media state come before its addresses, and a removed address before an added one.
TEST(ChangeDiff, TurnsOneListIntoTheOther) {
    // Adapter takes the LUID, the interface index, the addresses, the operational status and the
    // media state. The LUID identifies an adapter: index 3 becoming 5 under LUID 7 yields nothing,
    // while LUID 8 taking over index 3 yields a removal and an addition.
    const std::vector<DiffCase> cases = {
        {"nothing changed", {Adapter(7, 3, {kV4, kV6}), Adapter(9, 4)}, {Adapter(7, 3, {kV4, kV6}), Adapter(9, 4)}, {}},
        {"both empty", {}, {}, {}},
        {"the order of adapters and addresses",
         {Adapter(7, 3, {kV4, kV6}), Adapter(9, 4)},
         {Adapter(9, 4), Adapter(7, 3, {kV6, kV4})},
         {}},
        {"an adapter appears with its addresses",
         {Adapter(9, 4)},
         {Adapter(9, 4), Adapter(7, 3, {kV4, kV6})},
         {"adapter+ 7", "address+ 7 192.0.2.10/24", "address+ 7 fd00::5/64"}},
        {"an adapter goes with its addresses",
         {Adapter(7, 3, {kV4, kV6}), Adapter(9, 4)},
         {Adapter(9, 4)},
         {"address- 7 192.0.2.10/24", "address- 7 fd00::5/64", "adapter- 7"}},
        {"an address is added", {Adapter(7, 3, {kV4})}, {Adapter(7, 3, {kV4, kV4b})}, {"address+ 7 192.0.2.20/24"}},
        {"an address is removed",
         {Adapter(7, 3, {kV4, kLinkLocal})},
         {Adapter(7, 3, {kV4})},
         {"address- 7 fe80::1%3/64"}},
        {"a new prefix length is another address",
         {Adapter(7, 3, {kV4})},
         {Adapter(7, 3, {Ipv4(192, 0, 2, 10, 16)})},
         {"address- 7 192.0.2.10/24", "address+ 7 192.0.2.10/16"}},
        {"a new zone index alone is no change",
         {Adapter(7, 3, {kLinkLocal})},
         {Adapter(7, 3, {Ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 64, 4)})},
         {}},
        {"the same bytes in another family differ",
         {Adapter(7, 3, {Ipv4(0, 0, 0, 0, 0)})},
         {Adapter(7, 3, {Ipv6({0, 0, 0, 0, 0, 0, 0, 0}, 0)})},
         {"address- 7 0.0.0.0/0", "address+ 7 ::/0"}},
        {"the link goes down and takes an address",
         {Adapter(7, 3, {kV4, kLinkLocal}, 1, 1)},
         {Adapter(7, 3, {kV4}, 2, 2)},
         {"oper 7 2", "media 7 2", "address- 7 fe80::1%3/64"}},
        {"the status alone", {Adapter(7, 3, {}, 1, 2)}, {Adapter(7, 3, {}, 2, 2)}, {"oper 7 2"}},
        {"the media state alone", {Adapter(7, 3, {}, 1, 2)}, {Adapter(7, 3, {}, 1, 1)}, {"media 7 1"}},
        {"an index change alone is no change", {Adapter(7, 3)}, {Adapter(7, 5)}, {}},
        {"an adapter listed twice counts at its first place",
         {Adapter(7, 3, {kV4})},
         {Adapter(7, 3, {kV4}), Adapter(7, 3, {kV4b}, 2)},
         {}},
        {"an address listed twice counts once",
         {Adapter(7, 3)},
         {Adapter(7, 3, {kV4, kV4, kV4})},
         {"address+ 7 192.0.2.10/24"}},
        {"a removed adapter listed twice goes once",
         {Adapter(7, 3, {kV4}), Adapter(7, 3, {kV4b})},
         {},
         {"address- 7 192.0.2.10/24", "adapter- 7"}},
        {"one adapter replaced by another on the same index",
         {Adapter(7, 3, {kV4})},
         {Adapter(8, 3, {kV4})},
         {"address- 7 192.0.2.10/24", "adapter- 7", "adapter+ 8", "address+ 8 192.0.2.10/24"}},
    };
    for (const DiffCase& c : cases) {
        // The case name is printed on failure, since all cases share this one line.
        EXPECT_EQ(c.expected, DescribeAll(DiffAdapters(c.before, c.after))) << c.name;
    }
}

TEST(ChangeDiff, StampsEachChangeWithTheAdaptersStateNowOrAsLastSeen) {
    const std::vector<WatchedChange> changes =
        DiffAdapters({Adapter(7, 3, {kV4}, 1, 1), Adapter(9, 4, {}, 2, 2)}, {Adapter(7, 5, {kV4b}, 7, 0)});
    // Must be an assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(5u, changes.size());
    // Adapter 9 went: reported as it was last seen.
    EXPECT_EQ(ChangeKind::AdapterRemoved, changes[0].kind);
    EXPECT_EQ(4u, changes[0].ifIndex);
    EXPECT_EQ(2u, changes[0].operStatus);
    EXPECT_EQ(2u, changes[0].mediaState);
    // Adapter 7 stays: every change carries its state and index as they are now.
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_EQ(7u, changes[i].luid);
        // This covers the removed address too: it was last seen under index 3, yet its change
        // carries 5.
        EXPECT_EQ(5u, changes[i].ifIndex);
        EXPECT_EQ(7u, changes[i].operStatus);
        EXPECT_EQ(0u, changes[i].mediaState);
    }
}

TEST(ChangeDiff, IntervalIsTheDefaultForZeroAndHeldInsideItsRange) {
    // Pairs of requested and effective interval. Zero selects 1000 rather than the lower bound,
    // whereas 1 is raised to 50; each bound is tested with its neighbours, and the largest 32-bit
    // value comes down to 3600000.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1000},
        {1, 50},
        {49, 50},
        {50, 50},
        {51, 51},
        {1000, 1000},
        {3600000, 3600000},
        {3600001, 3600000},
        {0xFFFFFFFFu, 3600000},
    };
    for (const auto& [requested, effective] : cases) EXPECT_EQ(effective, EffectiveInterval(requested)) << requested;
}

// A platform list built by hand, as the platform lays it out.
class PlatformList : public ::testing::Test {
protected:
    // Appends an entry to the adapter's address list. The socket address is not copied, so the
    // caller's variable must outlive the use of the list. The length is passed separately so that
    // a test can claim one that does not fit the family.
    IP_ADAPTER_UNICAST_ADDRESS* AddUnicast(IP_ADAPTER_ADDRESSES& adapter, const void* socketAddress, INT length,
                                           UINT8 prefixLength) {
        unicasts_.emplace_back();
        IP_ADAPTER_UNICAST_ADDRESS& unicast = unicasts_.back();
        unicast = {};
        unicast.Length = sizeof unicast;
        unicast.Address.lpSockaddr = static_cast<sockaddr*>(const_cast<void*>(socketAddress));
        unicast.Address.iSockaddrLength = length;
        unicast.OnLinkPrefixLength = prefixLength;
        // Points at the link to be filled rather than at an entry, so an empty list needs no
        // special case. Appending at the tail keeps the addresses in the order in which they were
        // added.
        IP_ADAPTER_UNICAST_ADDRESS** link = &adapter.FirstUnicastAddress;
        while (*link != nullptr) link = &(*link)->Next;
        *link = &unicast;
        return &unicast;
    }
    // A deque, because adding at its end leaves the existing elements where they are; the lists
    // hold pointers to them, which a growing vector would leave dangling.
    std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicasts_;
};

TEST_F(PlatformList, RecordsTheAdaptersStatesAndTheAddressesItCanRead) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(0xC000020A);
    sockaddr_in6 linkLocal{};
    linkLocal.sin6_family = AF_INET6;
    linkLocal.sin6_addr.s6_addr[0] = 0xfe;
    linkLocal.sin6_addr.s6_addr[1] = 0x80;
    linkLocal.sin6_addr.s6_addr[15] = 1;
    linkLocal.sin6_scope_id = 3;
    // The copy keeps scope ID 3 on purpose: the result must read "fd00::5" without "%3", which
    // shows that the zone index was dropped.
    sockaddr_in6 global = linkLocal;
    global.sin6_addr.s6_addr[0] = 0xfd;
    global.sin6_addr.s6_addr[1] = 0x00;
    global.sin6_addr.s6_addr[15] = 5;
    sockaddr unknown{};
    unknown.sa_family = AF_UNSPEC;

    // Zeroed, so that unset links are null and end their lists.
    IP_ADAPTER_ADDRESSES first{}, second{}, old{};
    first.Length = sizeof first;
    first.IfIndex = 3;
    first.Luid.Value = 0x6000003000000;
    first.OperStatus = IfOperStatusUp;
    first.Next = &second;
    AddUnicast(first, &ipv4, sizeof ipv4, 24);
    AddUnicast(first, &linkLocal, sizeof linkLocal, 64);
    AddUnicast(first, &global, sizeof global, 64);
    AddUnicast(first, &unknown, sizeof unknown, 0);      // no family the watch knows
    // The variable itself is a complete IPv6 address; only the stated length of an IPv4 one makes
    // the entry unreadable.
    AddUnicast(first, &global, sizeof(sockaddr_in), 8);  // too short for its family
    AddUnicast(first, nullptr, 0, 0);
    // IPv4 off: the IPv6 index stands in.
    second.Length = sizeof second;
    second.IfIndex = 0;
    second.Ipv6IfIndex = 9;
    second.Luid.Value = 0x18000001000000;
    second.OperStatus = IfOperStatusDown;
    second.Next = &old;
    // An entry of the older, shorter layout has no LUID.
    old.Length = offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex);
    old.IfIndex = 4;
    // These values lie beyond the stated length. They are set so that reading them would show: the
    // record must have LUID 0, not 77, and index 4.
    old.Luid.Value = 77;
    old.Ipv6IfIndex = 78;
    old.OperStatus = IfOperStatusUp;

    // MIB_IF_TABLE2 declares a single row, so room for two is counted from the offset of the
    // first.
    std::vector<unsigned char> tableBytes(offsetof(MIB_IF_TABLE2, Table) + 2 * sizeof(MIB_IF_ROW2));
    auto* table = reinterpret_cast<MIB_IF_TABLE2*>(tableBytes.data());
    table->NumEntries = 2;
    // The rows stand in the reverse order of the adapters, so the media states come out right only
    // when matched by LUID, not by position.
    table->Table[0].InterfaceLuid.Value = 0x18000001000000;
    table->Table[0].MediaConnectState = MediaConnectStateDisconnected;
    table->Table[1].InterfaceLuid.Value = 0x6000003000000;
    table->Table[1].MediaConnectState = MediaConnectStateConnected;

    const std::vector<WatchedAdapter> adapters = WatchedAdaptersOf(&first, kestrune::MediaStatesOf(table));
    ASSERT_EQ(3u, adapters.size());
    EXPECT_EQ(0x6000003000000u, adapters[0].luid);
    EXPECT_EQ(3u, adapters[0].ifIndex);
    EXPECT_EQ(1u, adapters[0].operStatus);
    EXPECT_EQ(1u, adapters[0].mediaState);
    // Three of the six entries remain: the unknown family, the short length and the null address
    // are skipped without ending the walk.
    ASSERT_EQ(3u, adapters[0].addresses.size());
    EXPECT_EQ("192.0.2.10", Text(adapters[0].addresses[0]));
    EXPECT_EQ(24, adapters[0].addresses[0].prefixLength);
    EXPECT_EQ("fe80::1%3", Text(adapters[0].addresses[1]));
    // A global address keeps no zone index.
    EXPECT_EQ("fd00::5", Text(adapters[0].addresses[2]));
    EXPECT_EQ(64, adapters[0].addresses[2].prefixLength);

    EXPECT_EQ(9u, adapters[1].ifIndex);
    EXPECT_EQ(2u, adapters[1].operStatus);
    EXPECT_EQ(2u, adapters[1].mediaState);

    EXPECT_EQ(0u, adapters[2].luid);
    EXPECT_EQ(4u, adapters[2].ifIndex);
    // With no LUID to look up, the media state stays unknown, which is 0.
    EXPECT_EQ(0u, adapters[2].mediaState);

    // Without the interface table every media state is unknown.
    for (const WatchedAdapter& adapter : WatchedAdaptersOf(&first, kestrune::MediaStatesOf(nullptr)))
        EXPECT_EQ(0u, adapter.mediaState);
    // A null adapter list gives an empty result even when the interface table is there.
    EXPECT_TRUE(WatchedAdaptersOf(nullptr, kestrune::MediaStatesOf(table)).empty());
}

TEST(ChangeForCaller, FillsTheAddressOnlyForAddressChanges) {
    WatchedChange change;
    change.kind = ChangeKind::AddressAdded;
    change.luid = 0x6000003000000;
    change.ifIndex = 3;
    change.operStatus = 1;
    change.mediaState = 2;
    change.address = Ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 64, 3);
    const KESTRUNE_CHANGE out = ChangeForCaller(change);
    EXPECT_EQ(sizeof(KESTRUNE_CHANGE), out.cbSize);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_ADDRESS_ADDED), out.dwKind);
    EXPECT_EQ(0x6000003000000u, out.ullLuid);
    EXPECT_EQ(3u, out.dwIfIndex);
    EXPECT_EQ(1u, out.dwOperStatus);
    EXPECT_EQ(2u, out.dwMediaConnectState);
    EXPECT_EQ(sizeof(KESTRUNE_ADDRESS), out.address.cbSize);
    EXPECT_EQ(KESTRUNE_FAMILY_IPV6, out.address.wFamily);
    EXPECT_EQ(64, out.address.bPrefixLength);
    // The bytes are in network order: fe80::1 starts with 0xfe and has its 1 in the last of the 16
    // bytes.
    EXPECT_EQ(0xfe, out.address.abAddress[0]);
    EXPECT_EQ(1, out.address.abAddress[15]);
    EXPECT_EQ(3u, out.address.dwScopeId);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SCOPE_LINK), out.address.dwScopeLevel);
    EXPECT_STREQ(L"fe80::1%3", out.address.szAddress);

    // Only the kind is altered and the IPv6 address stays in the change, so the empty fields below
    // show that the kind decides whether it is handed on.
    change.kind = ChangeKind::OperStatus;
    const KESTRUNE_CHANGE state = ChangeForCaller(change);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_CHANGE_OPER_STATUS), state.dwKind);
    // The size is filled in even for an address that is left empty.
    EXPECT_EQ(sizeof(KESTRUNE_ADDRESS), state.address.cbSize);
    EXPECT_EQ(0, state.address.wFamily);
    EXPECT_EQ(0u, state.address.dwScopeId);
    EXPECT_STREQ(L"", state.address.szAddress);
}
