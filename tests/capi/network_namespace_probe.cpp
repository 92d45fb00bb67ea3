// The C interface's adapters and traffic on Wine's real IP Helper, run by
// network_namespace_test.sh in phases inside a private network namespace
// (see there). The script passes in the environment:
//   KESTRUNE_NETNS_PHASE          up, down, up-again or wrapped
//   KESTRUNE_NETNS_DEVICE         the device end's Linux name
//   KESTRUNE_NETNS_PEER_ADDRESS   the test host's IPv4 address (the gateway)
//   KESTRUNE_NETNS_PEER_ADDRESS6  the test host's IPv6 address (the gateway)
//   KESTRUNE_NETNS_STATE          a folder holding addr.json and link.json,
//                                 what ip -j addr / ip -j link say now
// Linux's counters are read from the namespace's sysfs, which Wine shows on
// drive Z: (the root of the Linux file system).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "KestruneApi.h"
#include "capi/network_json.h"
#include "support/datagrams.h"
#include "support/namespace_setting.h"
#include "support/text.h"

using kestrune::test::Narrow;

using kestrune::test::JsonReader;
using kestrune::test::JsonValue;
using kestrune::test::NamespaceSetting;
using kestrune::test::SendDatagrams;

namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A device as ip -j addr and ip -j link show it.
struct LinuxDevice {
    bool found = false;
    std::string mac;  // 00:1a:2b:...
    int mtu = 0;
    std::string operstate;
    std::set<std::string> addresses;  // address/prefix length
};

LinuxDevice LinuxView(const std::string& name) {
    const std::string state = NamespaceSetting("KESTRUNE_NETNS_STATE");
    JsonValue addresses, links;
    LinuxDevice device;
    EXPECT_TRUE(JsonReader::Parse(FileText(state + "\\addr.json"), addresses)) << "ip -j addr is no JSON";
    EXPECT_TRUE(JsonReader::Parse(FileText(state + "\\link.json"), links)) << "ip -j link is no JSON";
    for (const JsonValue& link : links.items) {
        if (link["ifname"].text != name) continue;
        device.found = true;
        device.mac = link["address"].text;
        device.mtu = static_cast<int>(link["mtu"].number);
        device.operstate = link["operstate"].text;
    }
    for (const JsonValue& entry : addresses.items) {
        if (entry["ifname"].text != name) continue;
        for (const JsonValue& address : entry["addr_info"].items)
            device.addresses.insert(address["local"].text + "/" +
                                    std::to_string(static_cast<int>(address["prefixlen"].number)));
    }
    return device;
}

std::uint64_t LinuxCounter(const std::string& device, const char* counter) {
    std::istringstream text(FileText("Z:\\sys\\class\\net\\" + device + "\\statistics\\" + counter));
    std::uint64_t value = 0;
    text >> value;
    EXPECT_TRUE(static_cast<bool>(text)) << "no " << counter << " for " << device << " in the namespace's sysfs";
    return value;
}

struct LinuxCounters {
    std::uint64_t rxBytes, txBytes, rxPackets, txPackets, rxErrors, txErrors, rxDropped, txDropped;
};

LinuxCounters ReadLinuxCounters(const std::string& device) {
    return {LinuxCounter(device, "rx_bytes"),   LinuxCounter(device, "tx_bytes"),  LinuxCounter(device, "rx_packets"),
            LinuxCounter(device, "tx_packets"), LinuxCounter(device, "rx_errors"), LinuxCounter(device, "tx_errors"),
            LinuxCounter(device, "rx_dropped"), LinuxCounter(device, "tx_dropped")};
}

// One adapter of a snapshot, copied out through the C interface.
struct Adapter {
    KESTRUNE_ADAPTER fixed{};
    std::wstring name, friendlyName, description, dnsSuffix;
    std::vector<KESTRUNE_ADDRESS> unicast, gateways, dnsServers;

    std::string Mac() const {
        static const char kDigits[] = "0123456789abcdef";
        std::string mac;
        for (DWORD i = 0; i < fixed.cbPhysicalAddress; ++i) {
            if (i != 0) mac += ':';
            mac += kDigits[fixed.abPhysicalAddress[i] >> 4];
            mac += kDigits[fixed.abPhysicalAddress[i] & 15];
        }
        return mac;
    }
};

std::vector<KESTRUNE_ADDRESS> List(HKESTRUNE_ADAPTERS snapshot, DWORD index, DWORD list, DWORD count) {
    std::vector<KESTRUNE_ADDRESS> entries(count);
    for (DWORD i = 0; i < count; ++i) {
        entries[i].cbSize = sizeof entries[i];
        EXPECT_EQ(0u, KestruneGetAdapterAddress(snapshot, index, list, i, &entries[i]));
    }
    return entries;
}

std::vector<Adapter> Adapters() {
    std::vector<Adapter> adapters;
    HKESTRUNE_ADAPTERS snapshot = nullptr;
    EXPECT_EQ(0u, KestruneGetAdapters(&snapshot));
    DWORD count = 0;
    EXPECT_EQ(0u, KestruneGetAdapterCount(snapshot, &count));
    for (DWORD i = 0; i < count; ++i) {
        Adapter adapter;
        adapter.fixed.cbSize = sizeof adapter.fixed;
        EXPECT_EQ(0u, KestruneGetAdapter(snapshot, i, &adapter.fixed));
        adapter.name = adapter.fixed.pszAdapterName;
        adapter.friendlyName = adapter.fixed.pszFriendlyName;
        adapter.description = adapter.fixed.pszDescription;
        adapter.dnsSuffix = adapter.fixed.pszDnsSuffix;
        adapter.unicast = List(snapshot, i, KESTRUNE_LIST_UNICAST, adapter.fixed.cUnicastAddresses);
        adapter.gateways = List(snapshot, i, KESTRUNE_LIST_GATEWAY, adapter.fixed.cGateways);
        adapter.dnsServers = List(snapshot, i, KESTRUNE_LIST_DNS_SERVER, adapter.fixed.cDnsServers);
        adapters.push_back(adapter);
    }
    KestruneReleaseAdapters(snapshot);
    return adapters;
}

// An address text without its zone ("fe80::1%3" -> "fe80::1").
std::string WithoutZone(const KESTRUNE_ADDRESS& address) {
    const std::string text = Narrow(address.szAddress);
    return text.substr(0, text.find('%'));
}

std::set<std::string> UnicastSet(const Adapter& adapter) {
    std::set<std::string> set;
    for (const KESTRUNE_ADDRESS& address : adapter.unicast)
        set.insert(WithoutZone(address) + "/" + std::to_string(address.bPrefixLength));
    return set;
}

std::vector<std::string> Texts(const std::vector<KESTRUNE_ADDRESS>& list) {
    std::vector<std::string> texts;
    for (const KESTRUNE_ADDRESS& address : list) texts.push_back(Narrow(address.szAddress));
    return texts;
}

std::string Joined(const std::set<std::string>& set) {
    std::string text;
    for (const std::string& item : set) text += (text.empty() ? "" : " ") + item;
    return text;
}

const Adapter* ByMac(const std::vector<Adapter>& adapters, const std::string& mac) {
    for (const Adapter& adapter : adapters) {
        if (adapter.Mac() == mac) return &adapter;
    }
    return nullptr;
}

const Adapter* Loopback(const std::vector<Adapter>& adapters) {
    for (const Adapter& adapter : adapters) {
        if (adapter.fixed.dwIfType == KESTRUNE_IF_TYPE_LOOPBACK) return &adapter;
    }
    return nullptr;
}

// The adapter of the device end, found by its hardware address.
const Adapter* Device(const std::vector<Adapter>& adapters, const LinuxDevice& linux) {
    EXPECT_TRUE(linux.found) << "ip -j link does not show the device";
    const Adapter* device = ByMac(adapters, linux.mac);
    EXPECT_NE(nullptr, device) << "no adapter with the device's hardware address " << linux.mac;
    return device;
}

void ExpectAddressesOfLinux(const Adapter& adapter, const LinuxDevice& linux) {
    EXPECT_EQ(Joined(linux.addresses), Joined(UnicastSet(adapter))) << "adapter " << Narrow(adapter.friendlyName);
}

struct Traffic {
    KESTRUNE_INTERFACE_TRAFFIC row{};
    KESTRUNE_TRAFFIC_TOTALS totals{};
};

// The device's row (by LUID) and the totals of one traffic snapshot.
Traffic ReadTraffic(ULONG64 luid) {
    Traffic traffic;
    HKESTRUNE_TRAFFIC snapshot = nullptr;
    EXPECT_EQ(0u, KestruneGetTraffic(&snapshot));
    DWORD count = 0;
    EXPECT_EQ(0u, KestruneGetInterfaceTrafficCount(snapshot, &count));
    bool found = false;
    for (DWORD i = 0; i < count; ++i) {
        KESTRUNE_INTERFACE_TRAFFIC row{};
        row.cbSize = sizeof row;
        EXPECT_EQ(0u, KestruneGetInterfaceTraffic(snapshot, i, &row));
        if (row.ullLuid == luid) {
            traffic.row = row;
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no traffic row with the device's LUID";
    traffic.totals.cbSize = sizeof traffic.totals;
    EXPECT_EQ(0u, KestruneGetTrafficTotals(snapshot, &traffic.totals));
    KestruneReleaseTraffic(snapshot);
    return traffic;
}

// low <= value <= high, with the three in the message.
void ExpectWithin(std::uint64_t low, std::uint64_t value, std::uint64_t high, const char* what) {
    EXPECT_LE(low, value) << what << ": Linux before " << low << ", Kestrune " << value << ", Linux after " << high;
    EXPECT_LE(value, high) << what << ": Linux before " << low << ", Kestrune " << value << ", Linux after " << high;
}

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

}  // namespace

// Every IPv4 and IPv6 address Linux shows for the device and for loopback,
// link-local included, with its prefix length, and no other.
TEST(NetworkUp, AddressesAreThoseOfLinuxWithTheirPrefixLengths) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const LinuxDevice linux = LinuxView(name);
    const LinuxDevice linuxLoopback = LinuxView("lo");
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, linux);
    const Adapter* loopback = Loopback(adapters);
    ASSERT_TRUE(device != nullptr && loopback != nullptr);
    ASSERT_EQ(1u, linux.addresses.count("fd00::5/64")) << Joined(linux.addresses);
    ExpectAddressesOfLinux(*device, linux);
    ExpectAddressesOfLinux(*loopback, linuxLoopback);

    bool linkLocal = false;
    for (const KESTRUNE_ADDRESS& address : device->unicast) {
        const std::string text = Narrow(address.szAddress);
        if (address.wFamily == KESTRUNE_FAMILY_IPV4) {
            EXPECT_EQ(0u, address.dwScopeLevel);
            EXPECT_EQ(0u, address.dwScopeId);
        } else if (text.compare(0, 5, "fe80:") == 0) {
            linkLocal = true;
            EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SCOPE_LINK), address.dwScopeLevel) << text;
            EXPECT_NE(0u, address.dwScopeId) << text;
            EXPECT_EQ("%" + std::to_string(address.dwScopeId), text.substr(text.find('%'))) << text;
        } else {
            EXPECT_EQ(static_cast<DWORD>(KESTRUNE_SCOPE_GLOBAL), address.dwScopeLevel) << text;
        }
    }
    EXPECT_TRUE(linkLocal) << "no link-local address";
}

// Identity and state: the GUID name is GetAdapterInfo's for the same index,
// the hardware address, MTU and state are Linux's, the DNS servers and
// suffix those of the namespace's resolv.conf, the IPv4 gateway the test
// host. Fields that Wine 8 leaves empty are named, and checked only when set.
TEST(NetworkUp, IdentityStateAndNameServersAreThoseOfTheNamespace) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const std::string peer = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS");
    const std::string peer6 = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS6");
    const LinuxDevice linux = LinuxView(name);
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, linux);
    ASSERT_NE(nullptr, device);

    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(records));
    int named = 0;
    for (const Adapter& adapter : adapters) {
        for (const _ADAPTER_INFO& record : records) {
            if (record.dwIndex != adapter.fixed.dwIfIndex || record.strAdapterName.empty()) continue;
            EXPECT_EQ(record.strAdapterName, Narrow(adapter.name));
            ++named;
        }
    }
    EXPECT_GE(named, 1) << "no adapter of GetAdapterInfo's list";

    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_IF_TYPE_ETHERNET), device->fixed.dwIfType);
    EXPECT_EQ(static_cast<DWORD>(linux.mtu), device->fixed.dwMtu);
    EXPECT_EQ("UP", linux.operstate);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_UP), device->fixed.dwOperStatus);
    EXPECT_NE(0u, device->fixed.dwIfIndex);
    EXPECT_NE(0u, device->fixed.ullLuid);
    EXPECT_FALSE(device->friendlyName.empty());
    EXPECT_EQ(L"example.test", device->dnsSuffix);
    EXPECT_EQ((std::vector<std::string>{"192.0.2.53", "fd00::53"}), Texts(device->dnsServers));

    std::vector<std::string> ipv4Gateways, ipv6Gateways;
    for (const KESTRUNE_ADDRESS& gateway : device->gateways)
        (gateway.wFamily == KESTRUNE_FAMILY_IPV4 ? ipv4Gateways : ipv6Gateways).push_back(WithoutZone(gateway));
    EXPECT_EQ(std::vector<std::string>{peer}, ipv4Gateways);

    // What Wine 8 does not report: IPv6 gateways, the link speed, the media
    // connect state of an Ethernet device, the IPv6 interface index.
    const std::uint64_t linuxSpeed = LinuxCounter(name, "..\\speed");
    if (ipv6Gateways.empty())
        std::printf("note: Wine reports no IPv6 gateway (Linux routes through %s)\n", peer6.c_str());
    else
        EXPECT_EQ(std::vector<std::string>{peer6}, ipv6Gateways);
    if (device->fixed.ullTransmitLinkSpeed == 0)
        std::printf("note: Wine reports link speed 0 (Linux: %llu Mbit/s)\n",
                    static_cast<unsigned long long>(linuxSpeed));
    else
        EXPECT_EQ(linuxSpeed * 1000000, device->fixed.ullTransmitLinkSpeed);
    if (device->fixed.dwMediaConnectState == KESTRUNE_MEDIA_UNKNOWN)
        std::printf("note: Wine reports the media connect state as unknown\n");
    else
        EXPECT_EQ(static_cast<DWORD>(KESTRUNE_MEDIA_CONNECTED), device->fixed.dwMediaConnectState);
    if (device->fixed.dwIpv6IfIndex == 0)
        std::printf("note: Wine reports IPv6 interface index 0\n");
    else
        EXPECT_EQ(device->fixed.dwIfIndex, device->fixed.dwIpv6IfIndex);
}

// Datagrams to the test host: the device's 64-bit counters lie between
// Linux's read before and after, and grow by at least what was sent; the
// totals are the device's counters (the namespace's only Ethernet adapter),
// equal to GetNetworkFlux's while below 4 GiB.
TEST(NetworkUp, CountersAreLinuxsAndGrowByWhatWasSent) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const std::string peer = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS");
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, LinuxView(name));
    ASSERT_NE(nullptr, device);
    constexpr int kDatagrams = 200, kBytes = 1000;
    constexpr std::uint64_t kPacketBytes = kBytes + 8 + 20;

    const LinuxCounters before = ReadLinuxCounters(name);
    const Traffic first = ReadTraffic(device->fixed.ullLuid);
    const LinuxCounters between = ReadLinuxCounters(name);
    ASSERT_EQ(kDatagrams, SendDatagrams(peer, kDatagrams, kBytes));
    const LinuxCounters sent = ReadLinuxCounters(name);
    const Traffic second = ReadTraffic(device->fixed.ullLuid);
    unsigned long fluxIn = 0, fluxOut = 0;
    CNetworkFlux::GetNetworkFlux(fluxIn, fluxOut);
    const LinuxCounters after = ReadLinuxCounters(name);

    ExpectWithin(before.txBytes, first.row.ullOutOctets, between.txBytes, "octets sent");
    ExpectWithin(before.rxBytes, first.row.ullInOctets, between.rxBytes, "octets received");
    ExpectWithin(sent.txBytes, second.row.ullOutOctets, after.txBytes, "octets sent");
    ExpectWithin(sent.rxBytes, second.row.ullInOctets, after.rxBytes, "octets received");
    EXPECT_GE(second.row.ullOutOctets - first.row.ullOutOctets, kDatagrams * kPacketBytes);
    ExpectWithin(sent.txPackets, second.row.ullOutUnicastPackets + second.row.ullOutNonUnicastPackets, after.txPackets,
                 "packets sent");
    ExpectWithin(sent.rxPackets, second.row.ullInUnicastPackets + second.row.ullInNonUnicastPackets, after.rxPackets,
                 "packets received");
    ExpectWithin(sent.txErrors, second.row.ullOutErrors, after.txErrors, "send errors");
    ExpectWithin(sent.rxErrors, second.row.ullInErrors, after.rxErrors, "receive errors");
    ExpectWithin(sent.txDropped, second.row.ullOutDiscards, after.txDropped, "send discards");
    ExpectWithin(sent.rxDropped, second.row.ullInDiscards, after.rxDropped, "receive discards");

    ExpectWithin(sent.txBytes, second.totals.ullSentOctets, after.txBytes, "total sent");
    ExpectWithin(sent.rxBytes, second.totals.ullReceivedOctets, after.rxBytes, "total received");
    ASSERT_LT(after.txBytes + after.rxBytes, k4GiB);
    ExpectWithin(sent.txBytes, fluxOut, after.txBytes, "GetNetworkFlux sent");
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_UP), second.row.dwOperStatus);
}

// A device that is down is listed, with its status down and its addresses.
TEST(NetworkDown, TheAdapterIsListedWithStatusDown) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const LinuxDevice linux = LinuxView(name);
    EXPECT_EQ("DOWN", linux.operstate);
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, linux);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_DOWN), device->fixed.dwOperStatus);
    ExpectAddressesOfLinux(*device, linux);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_DOWN), ReadTraffic(device->fixed.ullLuid).row.dwOperStatus);
}

TEST(NetworkUpAgain, TheStatusIsUpAgain) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const LinuxDevice linux = LinuxView(name);
    EXPECT_EQ("UP", linux.operstate);
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, linux);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(static_cast<DWORD>(KESTRUNE_OPER_STATUS_UP), device->fixed.dwOperStatus);
    ExpectAddressesOfLinux(*device, linux);
}

// After more than 4 GiB sent: the 64-bit counter and total lie between
// Linux's readings, past 2 to the power 32, while GetNetworkFlux's 32-bit
// total is the same reading wrapped.
TEST(NetworkWrapped, SixtyFourBitTotalsAreExactWhereGetNetworkFluxWrapped) {
    const std::string name = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const std::vector<Adapter> adapters = Adapters();
    const Adapter* device = Device(adapters, LinuxView(name));
    ASSERT_NE(nullptr, device);

    const LinuxCounters before = ReadLinuxCounters(name);
    const Traffic traffic = ReadTraffic(device->fixed.ullLuid);
    unsigned long fluxIn = 0, fluxOut = 0;
    CNetworkFlux::GetNetworkFlux(fluxIn, fluxOut);
    const LinuxCounters after = ReadLinuxCounters(name);

    ASSERT_GT(before.txBytes, k4GiB);
    ExpectWithin(before.txBytes, traffic.row.ullOutOctets, after.txBytes, "octets sent");
    ExpectWithin(before.txBytes, traffic.totals.ullSentOctets, after.txBytes, "total sent");
    ExpectWithin(before.rxBytes, traffic.totals.ullReceivedOctets, after.rxBytes, "total received");
    // The 32-bit total: a reading between the two, modulo 2 to the power 32.
    const std::uint32_t sinceBefore = static_cast<std::uint32_t>(fluxOut) - static_cast<std::uint32_t>(before.txBytes);
    EXPECT_LE(sinceBefore, after.txBytes - before.txBytes)
        << "GetNetworkFlux sent " << fluxOut << ", Linux before " << before.txBytes;
    EXPECT_LT(static_cast<std::uint64_t>(fluxOut), traffic.totals.ullSentOctets);
    std::printf("sent: 64-bit total %llu, GetNetworkFlux %lu (wrapped)\n",
                static_cast<unsigned long long>(traffic.totals.ullSentOctets), fluxOut);
}
