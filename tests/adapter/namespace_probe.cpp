// Both adapter enumerations on Wine's real IP Helper, run by
// namespace_test.sh inside a private network namespace that holds only the
// loopback device and a veth pair: the device end with an address and the
// default route, the peer end holding the gateway's address. The script
// passes what Linux reports for the pair in the environment:
//   KESTRUNE_NETNS_DEVICE_MAC, KESTRUNE_NETNS_PEER_MAC   hardware addresses as
//                                                        00-1A-2B-3C-4D-5E
//   KESTRUNE_NETNS_DEVICE_ADDRESS, KESTRUNE_NETNS_PEER_ADDRESS (also the gateway)
//   KESTRUNE_NETNS_MASK                                  mask of both ends
// The adapter names (GUID texts) and indexes are Wine's choice, so records
// are found by their hardware address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestrune.h"
#include "support/namespace_setting.h"
#include "support/record_text.h"
#include "support/test_registry.h"

using kestrune::test::ConnectionKeyOf;
using kestrune::test::InterfaceKeyOf;
using kestrune::test::NamespaceSetting;
using kestrune::test::SettingsText;
using kestrune::test::TestConnectionKey;
using kestrune::test::TestKey;

namespace {

struct Namespace {
    std::string deviceMac = NamespaceSetting("KESTRUNE_NETNS_DEVICE_MAC");
    std::string peerMac = NamespaceSetting("KESTRUNE_NETNS_PEER_MAC");
    std::string deviceAddress = NamespaceSetting("KESTRUNE_NETNS_DEVICE_ADDRESS");
    std::string peerAddress = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS");
    std::string mask = NamespaceSetting("KESTRUNE_NETNS_MASK");

    bool Complete() const {
        return !deviceMac.empty() && !peerMac.empty() && !deviceAddress.empty() && !peerAddress.empty() &&
               !mask.empty();
    }
};

// Address entries as address/mask, without their contexts (Wine reports 0).
std::string Entries(const std::vector<_IP_ADDRESS>& entries) {
    std::string text;
    for (const _IP_ADDRESS& entry : entries) text += (text.empty() ? "" : ",") + entry.strAddress + '/' + entry.strMask;
    return text;
}

std::string IdentityText(const _ADAPTER_INFO& record) {
    return "#" + std::to_string(record.dwIndex) + " " + record.strAdapterName + " \"" + record.strDescription + "\" " +
           record.strMacAddress + " \"" + record.strConnectionName + "\" subtype " +
           std::to_string(static_cast<DWORD>(record.eMediaSubType));
}

// Every record, for the failure messages.
std::string ListText(const std::vector<_ADAPTER_INFO>& records) {
    std::string text = std::to_string(records.size()) + " records:";
    for (const _ADAPTER_INFO& record : records) text += "\n  " + IdentityText(record) + " " + SettingsText(record);
    return text;
}

const _ADAPTER_INFO* FindByMac(const std::vector<_ADAPTER_INFO>& records, const std::string& mac) {
    for (const _ADAPTER_INFO& record : records) {
        if (record.strMacAddress == mac) return &record;
    }
    return nullptr;
}

}  // namespace

// Only Ethernet adapters are filled, so finding both ends by their hardware
// address also shows that Wine reports a veth device as Ethernet.
TEST(NamespaceAdapters, LiveRecordsShowTheAddressesRouteAndHardwareAddressOfLinux) {
    const Namespace net;
    ASSERT_TRUE(net.Complete());
    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(records));
    SCOPED_TRACE(ListText(records));

    const _ADAPTER_INFO* device = FindByMac(records, net.deviceMac);
    const _ADAPTER_INFO* peer = FindByMac(records, net.peerMac);
    ASSERT_NE(nullptr, device) << "no record with the device's hardware address " << net.deviceMac;
    ASSERT_NE(nullptr, peer) << "no record with the peer's hardware address " << net.peerMac;
    EXPECT_NE(0u, device->dwIndex);
    EXPECT_NE(device->dwIndex, peer->dwIndex);
    EXPECT_FALSE(device->strAdapterName.empty());
    EXPECT_NE(device->strAdapterName, peer->strAdapterName);

    EXPECT_EQ(net.deviceAddress + "/" + net.mask, Entries(device->vecIpAddress));
    EXPECT_EQ(net.peerAddress + "/", Entries(device->vecGateway));
    EXPECT_EQ(net.peerAddress + "/" + net.mask, Entries(peer->vecIpAddress));
    EXPECT_EQ("", Entries(peer->vecGateway)) << "the default route leaves through the device end only";
    // Not checked: the DHCP flag and the DNS servers, which the namespace
    // does not set. Wine 8 reports every adapter as DHCP-enabled and the
    // servers of the host's /etc/resolv.conf for each one.

    // Nothing else is in the namespace but the loopback device, which Wine
    // leaves out of its adapter list; were it listed (type 24), its record
    // would be a fresh one.
    for (const _ADAPTER_INFO& record : records) {
        if (&record == device || &record == peer) continue;
        EXPECT_EQ("", record.strAdapterName) << "an unexpected filled record: " << IdentityText(record);
    }
}

// The stored list shows the same adapters with the same identity, and the
// settings stored in each one's interface key. Nothing in Wine stores TCP/IP
// settings for its adapters, so the probe stores the device's as the system
// would for the namespace's configuration, and makes sure the peer has none.
TEST(NamespaceAdapters, StoredRecordsShowTheSameAdaptersWithTheirStoredSettings) {
    const Namespace net;
    ASSERT_TRUE(net.Complete());
    std::vector<_ADAPTER_INFO> live;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(live));
    const _ADAPTER_INFO* liveDevice = FindByMac(live, net.deviceMac);
    const _ADAPTER_INFO* livePeer = FindByMac(live, net.peerMac);
    ASSERT_TRUE(liveDevice != nullptr && livePeer != nullptr) << ListText(live);

    TestKey stored(InterfaceKeyOf(liveDevice->strAdapterName));
    stored.SetDword("EnableDHCP", 0);
    stored.SetMultiString("IPAddress", net.deviceAddress + std::string(2, '\0'));
    stored.SetMultiString("SubnetMask", net.mask + std::string(2, '\0'));
    stored.SetMultiString("DefaultGateway", net.peerAddress + std::string(2, '\0'));
    stored.SetMultiString("DefaultGatewayMetric", std::string("1\0\0", 3));
    stored.SetText("NameServer", net.peerAddress);
    TestConnectionKey connection(liveDevice->strAdapterName);
    connection.SetText("Name", "Namespace Link");
    // The prefix is the test's own copy; the peer's keys are removed so that
    // its record can hold nothing but its identity.
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, InterfaceKeyOf(livePeer->strAdapterName).c_str());
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, ConnectionKeyOf(livePeer->strAdapterName).c_str());

    live.clear();
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfo(live));
    std::vector<_ADAPTER_INFO> records;
    ASSERT_EQ(0, CAdapterInfo::GetAdapterInfoEx(records));
    SCOPED_TRACE("live " + ListText(live) + "\nstored " + ListText(records));

    // Loopback (and PPP) are left out of the stored list; the pair is all
    // that remains.
    EXPECT_EQ(2u, records.size());
    const _ADAPTER_INFO* device = FindByMac(records, net.deviceMac);
    const _ADAPTER_INFO* peer = FindByMac(records, net.peerMac);
    liveDevice = FindByMac(live, net.deviceMac);
    livePeer = FindByMac(live, net.peerMac);
    ASSERT_TRUE(device != nullptr && peer != nullptr && liveDevice != nullptr && livePeer != nullptr);

    EXPECT_EQ(IdentityText(*liveDevice), IdentityText(*device));
    EXPECT_EQ(IdentityText(*livePeer), IdentityText(*peer));
    EXPECT_EQ("Namespace Link", device->strConnectionName);
    EXPECT_EQ("dhcp=0 autodns=0 ip=[" + net.deviceAddress + "/" + net.mask + "] gw=[" + net.peerAddress + "/1] dns=[" +
                  net.peerAddress + "/]",
              SettingsText(*device));
    EXPECT_EQ("dhcp=0 autodns=0 ip=[] gw=[] dns=[]", SettingsText(*peer));
}
