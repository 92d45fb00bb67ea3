// The adapter and traffic snapshots of the C interface through the seam:
// every field as the platform hands it over (also those that Wine leaves
// empty), the retry when the list grows between calls, the platform's
// failures, callers' structures of other sizes, handles of the wrong kind,
// and texts outside the ANSI code page.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KestruneApi.h"
#include "net/list_fetch.h"
#include "capi/network_fake_platform.h"
#include "flux/flux_totals.h"
#include "flux/traffic_totals.h"
#include "support/fake_ip_helper.h"
#include "support/process_resources.h"

using kestrune::test::AdapterOfType;
using kestrune::test::FakeAdapterAddresses;
using kestrune::test::FakeIpHelper;
using kestrune::test::FakeNetworkPlatform;
using kestrune::test::InterfaceRow;
using kestrune::test::Ipv4;
using kestrune::test::Ipv6;

namespace {

const std::vector<BYTE> kGlobal6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05};
const std::vector<BYTE> kLinkLocal6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
const std::vector<BYTE> kGateway6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

// An adapter with every field set, those Wine leaves empty included: IPv6
// prefix lengths, an IPv6 gateway, link speeds, the IPv6 index.
FakeAdapterAddresses FullAdapter() {
    FakeAdapterAddresses adapter;
    adapter.name = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    adapter.friendlyName = L"Ethernet 2";
    adapter.description = L"Gigabit Network Connection";
    adapter.dnsSuffix = L"corp.example";
    adapter.ifIndex = 7;
    adapter.ipv6IfIndex = 9;
    adapter.luid = 0x0006000007000000ull;
    adapter.operStatus = IfOperStatusLowerLayerDown;
    adapter.mtu = 9000;
    adapter.transmitSpeed = 2500000000ull;
    adapter.receiveSpeed = 1000000000ull;
    adapter.flags = IP_ADAPTER_DHCP_ENABLED | IP_ADAPTER_IPV4_ENABLED;
    adapter.physicalAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    adapter.unicast = {Ipv4(192, 0, 2, 7, 24), Ipv6(kGlobal6, 0, 64), Ipv6(kLinkLocal6, 7, 64)};
    adapter.gateways = {Ipv4(192, 0, 2, 1), Ipv6(kGateway6, 7)};
    adapter.dnsServers = {Ipv4(198, 51, 100, 53), Ipv6(kGlobal6)};
    return adapter;
}

struct Adapters {
    HKESTRUNE_ADAPTERS handle = nullptr;
    DWORD result = 0;
    Adapters() { result = KestruneGetAdapters(&handle); }
    ~Adapters() { KestruneReleaseAdapters(handle); }
    DWORD Count() const {
        DWORD count = 0xDEAD;
        EXPECT_EQ(0u, KestruneGetAdapterCount(handle, &count));
        return count;
    }
    KESTRUNE_ADAPTER At(DWORD index) const {
        KESTRUNE_ADAPTER adapter{};
        adapter.cbSize = sizeof adapter;
        EXPECT_EQ(0u, KestruneGetAdapter(handle, index, &adapter));
        return adapter;
    }
    KESTRUNE_ADDRESS Address(DWORD index, DWORD list, DWORD entry) const {
        KESTRUNE_ADDRESS address{};
        address.cbSize = sizeof address;
        EXPECT_EQ(0u, KestruneGetAdapterAddress(handle, index, list, entry, &address));
        return address;
    }
};

struct Traffic {
    HKESTRUNE_TRAFFIC handle = nullptr;
    DWORD result = 0;
    Traffic() { result = KestruneGetTraffic(&handle); }
    ~Traffic() { KestruneReleaseTraffic(handle); }
    KESTRUNE_TRAFFIC_TOTALS Totals() const {
        KESTRUNE_TRAFFIC_TOTALS totals{};
        totals.cbSize = sizeof totals;
        EXPECT_EQ(0u, KestruneGetTrafficTotals(handle, &totals));
        return totals;
    }
};

}  // namespace

TEST(AdapterSnapshot, HandsOverEveryFieldOfThePlatformsList) {
    FakeNetworkPlatform platform;
    platform.adapters = {FullAdapter()};
    MIB_IF_ROW2 row = InterfaceRow(7, FullAdapter().luid, IF_TYPE_ETHERNET_CSMACD, 0, 0);
    row.MediaConnectState = MediaConnectStateDisconnected;
    platform.rows = {InterfaceRow(1, 0x18000001000000ull, IF_TYPE_SOFTWARE_LOOPBACK, 0, 0), row};

    const Adapters adapters;
    ASSERT_EQ(0u, adapters.result);
    ASSERT_EQ(1u, adapters.Count());
    // One list call (the first buffer is large enough), AF_UNSPEC, with gateways.
    EXPECT_EQ(std::vector<ULONG>{AF_UNSPEC}, platform.listFamilies);
    ASSERT_EQ(1u, platform.listFlags.size());
    EXPECT_TRUE(platform.listFlags[0] & GAA_FLAG_INCLUDE_GATEWAYS);
    EXPECT_FALSE(platform.listFlags[0] &
                 (GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME));
    EXPECT_EQ(platform.tablesGiven, platform.tablesFreed);

    const KESTRUNE_ADAPTER a = adapters.At(0);
    EXPECT_STREQ(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", a.pszAdapterName);
    EXPECT_STREQ(L"Ethernet 2", a.pszFriendlyName);
    EXPECT_STREQ(L"Gigabit Network Connection", a.pszDescription);
    EXPECT_STREQ(L"corp.example", a.pszDnsSuffix);
    EXPECT_EQ(7u, a.dwIfIndex);
    EXPECT_EQ(9u, a.dwIpv6IfIndex);
    EXPECT_EQ(0x0006000007000000ull, a.ullLuid);
    EXPECT_EQ(6u, a.dwIfType);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_LOWER_LAYER_DOWN), a.dwOperStatus);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_MEDIA_DISCONNECTED), a.dwMediaConnectState);
    EXPECT_EQ(9000u, a.dwMtu);
    EXPECT_EQ(2500000000ull, a.ullTransmitLinkSpeed);
    EXPECT_EQ(1000000000ull, a.ullReceiveLinkSpeed);
    EXPECT_TRUE(a.bDhcpEnabled);
    ASSERT_EQ(6u, a.cbPhysicalAddress);
    EXPECT_EQ(0, std::memcmp(a.abPhysicalAddress, "\x00\x1a\x2b\x3c\x4d\x5e", 6));
    ASSERT_EQ(3u, a.cUnicastAddresses);
    ASSERT_EQ(2u, a.cGateways);
    ASSERT_EQ(2u, a.cDnsServers);

    struct Expected {
        DWORD list, entry;
        const wchar_t* text;
        WORD family;
        BYTE prefix;
        DWORD scopeId, scopeLevel;
    };
    const Expected table[] = {
        {KESTRUNE_LIST_UNICAST, 0, L"192.0.2.7", KESTRUNE_FAMILY_IPV4, 24, 0, 0},
        {KESTRUNE_LIST_UNICAST, 1, L"2001:db8::5", KESTRUNE_FAMILY_IPV6, 64, 0, KESTRUNE_SCOPE_GLOBAL},
        {KESTRUNE_LIST_UNICAST, 2, L"fe80::211:22ff:fe33:4455%7", KESTRUNE_FAMILY_IPV6, 64, 7, KESTRUNE_SCOPE_LINK},
        {KESTRUNE_LIST_GATEWAY, 0, L"192.0.2.1", KESTRUNE_FAMILY_IPV4, 0, 0, 0},
        {KESTRUNE_LIST_GATEWAY, 1, L"fe80::1%7", KESTRUNE_FAMILY_IPV6, 0, 7, KESTRUNE_SCOPE_LINK},
        {KESTRUNE_LIST_DNS_SERVER, 0, L"198.51.100.53", KESTRUNE_FAMILY_IPV4, 0, 0, 0},
        {KESTRUNE_LIST_DNS_SERVER, 1, L"2001:db8::5", KESTRUNE_FAMILY_IPV6, 0, 0, KESTRUNE_SCOPE_GLOBAL},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(testing::Message() << "list " << e.list << " entry " << e.entry);
        const KESTRUNE_ADDRESS address = adapters.Address(0, e.list, e.entry);
        EXPECT_STREQ(e.text, address.szAddress);
        EXPECT_EQ(e.family, address.wFamily);
        EXPECT_EQ(e.prefix, address.bPrefixLength);
        EXPECT_EQ(e.scopeId, address.dwScopeId);
        EXPECT_EQ(e.scopeLevel, address.dwScopeLevel);
    }
    EXPECT_EQ(0, std::memcmp(adapters.Address(0, KESTRUNE_LIST_UNICAST, 0).abAddress, "\xc0\x00\x02\x07", 4));
    EXPECT_EQ(0, std::memcmp(adapters.Address(0, KESTRUNE_LIST_UNICAST, 1).abAddress, kGlobal6.data(), 16));
}

// The list grows between the size query and the fill: a fill that answers
// "too small" again is retried with the new size, up to the bound; then the
// result is ERROR_RETRY and nothing is handed out.
TEST(AdapterSnapshot, RetriesAListThatGrewAndGivesUpAfterItsBound) {
    struct Case {
        int growths;
        DWORD result;
        size_t calls;
    };
    const Case cases[] = {{0, ERROR_SUCCESS, 2},
                          {1, ERROR_SUCCESS, 3},
                          {2, ERROR_SUCCESS, 4},
                          {3, ERROR_RETRY, kestrune::kListFetchAttempts},
                          {-1, ERROR_RETRY, kestrune::kListFetchAttempts}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "growths " << c.growths);
        FakeNetworkPlatform platform;
        // Larger than the first buffer: the first call is the size query.
        FakeAdapterAddresses big = FullAdapter();
        big.description.assign(40000, L'd');
        platform.adapters = {big, FullAdapter()};
        platform.growths = c.growths;
        HKESTRUNE_ADAPTERS handle = reinterpret_cast<HKESTRUNE_ADAPTERS>(0x1234);
        EXPECT_EQ(c.result, KestruneGetAdapters(&handle));
        EXPECT_EQ(c.calls, platform.offeredSizes.size());
        // Each retry offers the size the platform reported last.
        for (size_t i = 1; i < platform.offeredSizes.size(); ++i)
            EXPECT_GT(platform.offeredSizes[i], platform.offeredSizes[i - 1]);
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(reinterpret_cast<HKESTRUNE_ADAPTERS>(0x1234), handle);
            continue;
        }
        DWORD count = 0;
        EXPECT_EQ(0u, KestruneGetAdapterCount(handle, &count));
        EXPECT_EQ(2u, count);
        KestruneReleaseAdapters(handle);
    }
}

TEST(AdapterSnapshot, PlatformFailuresReachTheCallerAndAnEmptyListIsNoFailure) {
    {
        FakeNetworkPlatform platform;
        platform.adapters = {FullAdapter()};
        platform.listResult = ERROR_NOT_SUPPORTED;
        HKESTRUNE_ADAPTERS handle = reinterpret_cast<HKESTRUNE_ADAPTERS>(0x1234);
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), KestruneGetAdapters(&handle));
        EXPECT_EQ(reinterpret_cast<HKESTRUNE_ADAPTERS>(0x1234), handle);
    }
    {
        FakeNetworkPlatform platform;  // no adapters: ERROR_NO_DATA
        const Adapters adapters;
        ASSERT_EQ(0u, adapters.result);
        EXPECT_EQ(0u, adapters.Count());
        KESTRUNE_ADAPTER adapter{};
        adapter.cbSize = sizeof adapter;
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetAdapter(adapters.handle, 0, &adapter));
    }
    {
        // Without the 64-bit table the media state is unknown; the rest stays.
        FakeNetworkPlatform platform;
        platform.adapters = {FullAdapter()};
        platform.tableResult = ERROR_NOT_ENOUGH_MEMORY;
        const Adapters adapters;
        ASSERT_EQ(0u, adapters.result);
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_MEDIA_UNKNOWN), adapters.At(0).dwMediaConnectState);
        EXPECT_EQ(9000u, adapters.At(0).dwMtu);
    }
}

// An older system's shorter entry (it reports its own Length) has no link
// speeds, LUID or gateways: they are read as 0 and none, not from past it.
// Its shorter unicast entries have no prefix length: 0, not what lies past
// their end.
// An unknown link speed (all ones) is 0; an address of another family is
// left out; a hardware address longer than 8 bytes is cut to 8.
TEST(AdapterSnapshot, ReadsNoMemberBeyondThePlatformsEntryAndLeavesOutWhatItCannotShow) {
    FakeNetworkPlatform platform;
    FakeAdapterAddresses old = FullAdapter();
    old.length = offsetof(IP_ADAPTER_ADDRESSES, TransmitLinkSpeed);
    for (kestrune::test::FakeSocketAddress& unicast : old.unicast) {
        unicast.entryLength = offsetof(IP_ADAPTER_UNICAST_ADDRESS, OnLinkPrefixLength);
        unicast.prefixLength = 0x77;
    }
    FakeAdapterAddresses odd = FullAdapter();
    odd.transmitSpeed = ~0ull;
    odd.physicalAddress.assign(8, 0xAB);
    odd.unicast.insert(odd.unicast.begin(), kestrune::test::FakeSocketAddress{std::vector<BYTE>(16, 0x11), 8});
    kestrune::test::FakeSocketAddress cut = Ipv6(kGlobal6, 0, 64);
    cut.bytes.resize(20);
    odd.unicast.push_back(cut);
    platform.adapters = {old, odd};
    const Adapters adapters;
    ASSERT_EQ(0u, adapters.result);
    const KESTRUNE_ADAPTER a = adapters.At(0);
    EXPECT_EQ(0u, a.ullTransmitLinkSpeed);
    EXPECT_EQ(0u, a.ullLuid);
    EXPECT_EQ(0u, a.cGateways);
    ASSERT_EQ(3u, a.cUnicastAddresses);
    for (DWORD i = 0; i < 3; ++i) {
        const KESTRUNE_ADDRESS address = adapters.Address(0, KESTRUNE_LIST_UNICAST, i);
        EXPECT_EQ(0u, address.bPrefixLength) << address.szAddress;
    }
    EXPECT_STREQ(L"192.0.2.7", adapters.Address(0, KESTRUNE_LIST_UNICAST, 0).szAddress);
    EXPECT_EQ(24u, adapters.Address(1, KESTRUNE_LIST_UNICAST, 0).bPrefixLength) << "a full entry keeps its own";
    const KESTRUNE_ADAPTER b = adapters.At(1);
    EXPECT_EQ(0u, b.ullTransmitLinkSpeed);
    EXPECT_EQ(1000000000ull, b.ullReceiveLinkSpeed);
    EXPECT_EQ(8u, b.cbPhysicalAddress);
    EXPECT_EQ(3u, b.cUnicastAddresses) << "the entry of family 0x1111 and the cut IPv6 one are left out";
}

// Structures: too small is refused with nothing written; a caller's larger
// (newer) structure is written up to our size, the rest and cbSize kept.
// Indexes past the end, unknown lists, null pointers and handles of the
// other kind are refused, outputs untouched.
TEST(AdapterSnapshot, RefusesBadArgumentsAndWritesOnlyWithinTheCallersSize) {
    FakeNetworkPlatform platform;
    platform.adapters = {FullAdapter()};
    platform.rows = {InterfaceRow(7, FullAdapter().luid, IF_TYPE_ETHERNET_CSMACD, 10, 20)};
    const Adapters adapters;
    ASSERT_EQ(0u, adapters.result);

    struct Larger {
        KESTRUNE_ADAPTER adapter;
        BYTE future[32];
    } larger;
    std::memset(&larger, 0xCC, sizeof larger);
    larger.adapter.cbSize = sizeof larger;
    ASSERT_EQ(0u, KestruneGetAdapter(adapters.handle, 0, &larger.adapter));
    EXPECT_EQ(sizeof larger, larger.adapter.cbSize);
    EXPECT_EQ(9000u, larger.adapter.dwMtu);
    for (BYTE b : larger.future) EXPECT_EQ(0xCC, b);

    KESTRUNE_ADAPTER small;
    std::memset(&small, 0xCC, sizeof small);
    small.cbSize = KESTRUNE_ADAPTER_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdapter(adapters.handle, 0, &small));
    EXPECT_EQ(0xCCCCCCCCu, small.dwMtu);

    KESTRUNE_ADDRESS address;
    std::memset(&address, 0xCC, sizeof address);
    address.cbSize = sizeof address;
    const DWORD cases[][4] = {
        // adapter, list, entry, result
        {0, KESTRUNE_LIST_UNICAST, 3, ERROR_NOT_FOUND},
        {0, KESTRUNE_LIST_GATEWAY, 0xFFFFFFFF, ERROR_NOT_FOUND},
        {1, KESTRUNE_LIST_UNICAST, 0, ERROR_NOT_FOUND},
        {0xFFFFFFFF, KESTRUNE_LIST_DNS_SERVER, 0, ERROR_NOT_FOUND},
        {0, 0, 0, ERROR_INVALID_PARAMETER},
        {0, 4, 0, ERROR_INVALID_PARAMETER},
        {0, 0xFFFFFFFF, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c[3], KestruneGetAdapterAddress(adapters.handle, c[0], c[1], c[2], &address))
            << c[0] << " " << c[1] << " " << c[2];
    }
    EXPECT_EQ(0xCCCCu, address.wFamily);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              KestruneGetAdapterAddress(adapters.handle, 0, KESTRUNE_LIST_UNICAST, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdapterCount(adapters.handle, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdapters(nullptr));
    DWORD count = 77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetAdapterCount(nullptr, &count));

    // The handles of the two kinds are told apart, both ways.
    const Traffic traffic;
    ASSERT_EQ(0u, traffic.result);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
              KestruneGetAdapterCount(reinterpret_cast<HKESTRUNE_ADAPTERS>(traffic.handle), &count));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
              KestruneGetInterfaceTrafficCount(reinterpret_cast<HKESTRUNE_TRAFFIC>(adapters.handle), &count));
    EXPECT_EQ(77u, count);
    // Releasing a handle of the other kind does nothing.
    KestruneReleaseTraffic(reinterpret_cast<HKESTRUNE_TRAFFIC>(adapters.handle));
    EXPECT_EQ(1u, adapters.Count());
}

// Names outside the ANSI code page, a surrogate pair, a lone surrogate and
// a 100,000-character description come out as the platform gave them.
TEST(AdapterSnapshot, TextsSurviveAsThePlatformGaveThem) {
    FakeNetworkPlatform platform;
    FakeAdapterAddresses adapter = FullAdapter();
    adapter.friendlyName = L"\u4EE5\u592A\u7F51 \U0001F310";
    adapter.description.assign(100000, L'\u00E9');
    adapter.description[500] = 0xD800;  // a lone high surrogate
    adapter.dnsSuffix = L"\u0645\u062B\u0627\u0644.example";
    platform.adapters = {adapter};
    const Adapters adapters;
    ASSERT_EQ(0u, adapters.result);
    const KESTRUNE_ADAPTER a = adapters.At(0);
    EXPECT_EQ(adapter.friendlyName, std::wstring(a.pszFriendlyName));
    EXPECT_EQ(adapter.description, std::wstring(a.pszDescription));
    EXPECT_EQ(adapter.dnsSuffix, std::wstring(a.pszDnsSuffix));
}

// Every row of the 64-bit table with each counter in its place, and the
// totals as GetNetworkFlux counts them (the adapter list's indexes, Ethernet
// both ways, PPP sent only, a repeated index twice) without wrapping: with
// few adapters (scanned) and many (sorted index).
TEST(TrafficSnapshot, HandsOverEveryRowAndCountsTheTotalsAsGetNetworkFluxDoesInSixtyFourBits) {
    for (const int adapterCount : {3, 40}) {
        SCOPED_TRACE(testing::Message() << adapterCount << " adapters");
        FakeNetworkPlatform platform;
        FakeIpHelper ipHelper;
        std::vector<kestrune::InterfaceCounters> rows32;
        std::vector<kestrune::TrafficRow> rows64;
        const auto add = [&](DWORD index, DWORD type, ULONG64 in, ULONG64 out) {
            platform.rows.push_back(InterfaceRow(index, 0x1000 + index, type, in, out));
            rows64.push_back({index, type, in, out});
            rows32.push_back({index, type, static_cast<std::uint32_t>(in), static_cast<std::uint32_t>(out)});
        };
        add(1, IF_TYPE_SOFTWARE_LOOPBACK, 900, 900);
        add(2, IF_TYPE_ETHERNET_CSMACD, 5000000000ull, 7000000000ull);  // beyond 32 bits
        add(3, IF_TYPE_PPP, 700, 300);
        add(4, IF_TYPE_ETHERNET_CSMACD, 1000, 500);  // no adapter
        add(2, IF_TYPE_ETHERNET_CSMACD, 11, 13);     // the same index again
        add(6, IF_TYPE_IEEE80211, 100, 100);
        // Adapters 2, 3, 6 and then others that no row has, in descending order.
        for (int i = adapterCount; i >= 1; --i) {
            const DWORD index = i <= 3 ? (i == 1 ? 2u : i == 2 ? 3u : 6u) : 100u + i;
            ipHelper.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, index));
        }

        const Traffic traffic;
        ASSERT_EQ(0u, traffic.result);
        EXPECT_EQ(platform.tablesGiven, platform.tablesFreed);
        DWORD count = 0;
        ASSERT_EQ(0u, KestruneGetInterfaceTrafficCount(traffic.handle, &count));
        ASSERT_EQ(platform.rows.size(), count);
        for (DWORD i = 0; i < count; ++i) {
            KESTRUNE_INTERFACE_TRAFFIC t{};
            t.cbSize = sizeof t;
            ASSERT_EQ(0u, KestruneGetInterfaceTraffic(traffic.handle, i, &t));
            const MIB_IF_ROW2& r = platform.rows[i];
            EXPECT_EQ(r.InterfaceIndex, t.dwIfIndex);
            EXPECT_EQ(r.InterfaceLuid.Value, t.ullLuid);
            EXPECT_EQ(r.Type, t.dwIfType);
            EXPECT_EQ(1u, t.dwOperStatus);
            EXPECT_EQ(1u, t.dwMediaConnectState);
            EXPECT_EQ(r.InOctets, t.ullInOctets);
            EXPECT_EQ(r.OutOctets, t.ullOutOctets);
            EXPECT_EQ(r.InUcastPkts, t.ullInUnicastPackets);
            EXPECT_EQ(r.OutUcastPkts, t.ullOutUnicastPackets);
            EXPECT_EQ(3u, t.ullInNonUnicastPackets);
            EXPECT_EQ(4u, t.ullOutNonUnicastPackets);
            EXPECT_EQ(5u, t.ullInErrors);
            EXPECT_EQ(6u, t.ullOutErrors);
            EXPECT_EQ(7u, t.ullInDiscards);
            EXPECT_EQ(8u, t.ullOutDiscards);
        }
        const KESTRUNE_TRAFFIC_TOTALS totals = traffic.Totals();
        EXPECT_EQ(5000000000ull + 11, totals.ullReceivedOctets);
        EXPECT_EQ(7000000000ull + 300 + 13, totals.ullSentOctets);
        // The low 32 bits are GetNetworkFlux's sums.
        const std::vector<std::uint32_t> indexes = {2, 3, 6};
        const kestrune::FluxTotals flux = kestrune::SumFlux(rows32, indexes);
        EXPECT_EQ(flux.inOctets, static_cast<std::uint32_t>(totals.ullReceivedOctets));
        EXPECT_EQ(flux.outOctets, static_cast<std::uint32_t>(totals.ullSentOctets));
    }
}

TEST(TrafficSnapshot, PlatformFailuresReachTheCallerWithNothingHandedOut) {
    struct Case {
        DWORD tableResult;
        DWORD listSizeResult;  // of GetAdaptersInfo
        DWORD expected;
    };
    const Case cases[] = {
        {ERROR_NOT_ENOUGH_MEMORY, ERROR_BUFFER_OVERFLOW, ERROR_NOT_ENOUGH_MEMORY},
        {NO_ERROR, ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        // No adapters: the totals are 0 and the rows are there.
        {NO_ERROR, ERROR_NO_DATA, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tableResult << " " << c.listSizeResult);
        FakeNetworkPlatform platform;
        FakeIpHelper ipHelper;
        platform.rows = {InterfaceRow(2, 0x1002, IF_TYPE_ETHERNET_CSMACD, 10, 20)};
        platform.tableResult = c.tableResult;
        if (c.listSizeResult != ERROR_NO_DATA) ipHelper.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, 2));
        // The first call offers a buffer: the fill answers.
        ipHelper.sizeQueryResult = c.listSizeResult;
        ipHelper.fillResult = c.listSizeResult == ERROR_BUFFER_OVERFLOW ? NO_ERROR : c.listSizeResult;
        HKESTRUNE_TRAFFIC handle = reinterpret_cast<HKESTRUNE_TRAFFIC>(0x1234);
        EXPECT_EQ(c.expected, KestruneGetTraffic(&handle));
        EXPECT_EQ(platform.tablesGiven, platform.tablesFreed);
        if (c.expected != ERROR_SUCCESS) {
            EXPECT_EQ(reinterpret_cast<HKESTRUNE_TRAFFIC>(0x1234), handle);
            continue;
        }
        KESTRUNE_TRAFFIC_TOTALS totals{};
        totals.cbSize = sizeof totals;
        EXPECT_EQ(0u, KestruneGetTrafficTotals(handle, &totals));
        EXPECT_EQ(0u, totals.ullReceivedOctets + totals.ullSentOctets);
        DWORD count = 0;
        EXPECT_EQ(0u, KestruneGetInterfaceTrafficCount(handle, &count));
        EXPECT_EQ(1u, count);
        KestruneReleaseTraffic(handle);
    }
}

TEST(TrafficSnapshot, RefusesBadArgumentsWithOutputsUntouched) {
    FakeNetworkPlatform platform;
    FakeIpHelper ipHelper;
    ipHelper.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, 2));
    platform.rows = {InterfaceRow(2, 0x1002, IF_TYPE_ETHERNET_CSMACD, 10, 20)};
    const Traffic traffic;
    ASSERT_EQ(0u, traffic.result);
    KESTRUNE_INTERFACE_TRAFFIC row;
    std::memset(&row, 0xCC, sizeof row);
    row.cbSize = sizeof row;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetInterfaceTraffic(traffic.handle, 1, &row));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), KestruneGetInterfaceTraffic(traffic.handle, 0xFFFFFFFF, &row));
    row.cbSize = KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetInterfaceTraffic(traffic.handle, 0, &row));
    EXPECT_EQ(0xCCCCCCCCu, row.dwIfIndex);
    KESTRUNE_TRAFFIC_TOTALS totals;
    std::memset(&totals, 0xCC, sizeof totals);
    totals.cbSize = KESTRUNE_TRAFFIC_TOTALS_V1_SIZE - 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetTrafficTotals(traffic.handle, &totals));
    EXPECT_EQ(0xCCCCCCCCCCCCCCCCull, totals.ullSentOctets);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetTrafficTotals(traffic.handle, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetTrafficTotals(nullptr, &totals));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), KestruneGetTraffic(nullptr));
    KestruneReleaseTraffic(nullptr);
    KestruneReleaseAdapters(nullptr);
}

// Any thread at once, on Wine's own tables: snapshots taken, read and
// released on several threads, every call succeeding.
TEST(NetworkSnapshots, WorkFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 4; ++i) {
                Adapters adapters;
                Traffic traffic;
                if (adapters.result != 0 || traffic.result != 0) {
                    ++failures[t];
                    continue;
                }
                DWORD count = 0;
                if (KestruneGetAdapterCount(adapters.handle, &count) != 0 || count == 0) ++failures[t];
                KESTRUNE_ADAPTER adapter{};
                adapter.cbSize = sizeof adapter;
                if (KestruneGetAdapter(adapters.handle, count - 1, &adapter) != 0) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), failures);
}

namespace {

// `cycle` (one snapshot taken and released; false when a call failed) run
// `cycles` times after a warm-up leaves the heaps' bytes and the committed
// memory as they were: a structure that grew by a few bytes a snapshot
// would be tens of kilobytes here, whatever the count of blocks.
template <class Cycle>
void ExpectNoGrowth(int cycles, Cycle cycle) {
    long failures = 0;
    for (int i = 0; i < 200; ++i) failures += !cycle();
    const kestrune::test::ProcessMemory before = kestrune::test::MeasureProcessMemory();
    for (int i = 0; i < cycles; ++i) failures += !cycle();
    const kestrune::test::ProcessMemory after = kestrune::test::MeasureProcessMemory();
    EXPECT_EQ(0, failures);
    EXPECT_LT(after.heapBytes, before.heapBytes + 16 * 1024)
        << "heap bytes before: " << before.heapBytes << ", after: " << after.heapBytes;
    EXPECT_LT(after.committedBytes, before.committedBytes + 256 * 1024)
        << "committed bytes before: " << before.committedBytes << ", after: " << after.committedBytes;
}

bool AdapterCycle() {
    HKESTRUNE_ADAPTERS adapters = nullptr;
    const DWORD result = KestruneGetAdapters(&adapters);
    KestruneReleaseAdapters(adapters);
    return result == ERROR_SUCCESS;
}

bool TrafficCycle() {
    HKESTRUNE_TRAFFIC traffic = nullptr;
    const DWORD result = KestruneGetTraffic(&traffic);
    KestruneReleaseTraffic(traffic);
    return result == ERROR_SUCCESS;
}

}  // namespace

// 10,000 snapshots of each kind through the seam, with sixteen adapters and
// rows, leave the heaps and the committed memory as they were, and every
// interface table handed out is released.
TEST(NetworkSnapshots, ReleasedSnapshotsLeaveNothingBehind) {
    FakeNetworkPlatform platform;
    FakeIpHelper ipHelper;
    for (DWORD i = 1; i <= 16; ++i) {
        FakeAdapterAddresses adapter = FullAdapter();
        adapter.luid = 0x1000 + i;
        platform.adapters.push_back(adapter);
        platform.rows.push_back(InterfaceRow(i, 0x1000 + i, IF_TYPE_ETHERNET_CSMACD, i * 1000, i * 500));
        ipHelper.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, i));
    }
    // The fakes' call records grow; room for them is made first.
    platform.offeredSizes.reserve(20000);
    platform.listFlags.reserve(20000);
    platform.listFamilies.reserve(20000);
    ExpectNoGrowth(10000, AdapterCycle);
    ExpectNoGrowth(10000, TrafficCycle);
    EXPECT_EQ(platform.tablesGiven, platform.tablesFreed);
    EXPECT_EQ(2 * 10200, platform.tablesGiven);
}

// The same on Wine's own IP Helper, whose calls do the whole work each time
// (run as a test of its own, beside the others: it takes a minute or two).
TEST(SnapshotGrowth, TenThousandSnapshotsOnThePlatformLeaveNothingBehind) {
    ExpectNoGrowth(10000, AdapterCycle);
    ExpectNoGrowth(10000, TrafficCycle);
}
