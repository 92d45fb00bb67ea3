// GetNetworkFlux on Wine's real IP Helper, run by namespace_test.sh inside a
// private network namespace that holds the loopback device and the device
// end of a veth pair; the peer end sits in a second namespace of its own,
// the test host, which answers echo requests. Nothing else is reachable. The
// script passes in the environment:
//   KESTRUNE_NETNS_DEVICE        the device end's Linux name
//   KESTRUNE_NETNS_PEER_ADDRESS  the test host's address
// Linux's own counters are read from /proc/net/dev, which Wine shows on
// drive Z: (the root of the Linux file system).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "support/datagrams.h"
#include "support/namespace_setting.h"

using kestrune::test::NamespaceSetting;
using kestrune::test::SendDatagrams;

namespace {

struct LinkCounters {
    bool found = false;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// A device's octet counters as Linux keeps them for this namespace.
LinkCounters LinuxCounters(const std::string& device) {
    std::ifstream file("Z:\\proc\\net\\dev");
    std::string line;
    LinkCounters counters;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream name(line.substr(0, colon));
        std::string trimmed;
        name >> trimmed;
        if (trimmed != device) continue;
        // Received: octets, packets and six more; then sent: octets, ...
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t values[9] = {};
        for (std::uint64_t& value : values) fields >> value;
        counters.found = static_cast<bool>(fields);
        counters.received = values[0];
        counters.sent = values[8];
    }
    return counters;
}

struct Flux {
    long result = 0;
    unsigned long in = 0;
    unsigned long out = 0;
};

Flux ReadFlux() {
    Flux flux;
    flux.result = CNetworkFlux::GetNetworkFlux(flux.in, flux.out);
    return flux;
}

// The result that the outputs stand for when only Ethernet interfaces count:
// 10 plus both totals, as a signed 32-bit value.
long ResultOf(const Flux& flux) {
    const std::uint32_t bits = 10u + static_cast<std::uint32_t>(flux.in) + static_cast<std::uint32_t>(flux.out);
    return static_cast<std::int32_t>(bits);
}

// Sends `count` echo requests with `bytes` bytes of data to `address`, one
// after the other. Gives the number answered with the same amount of data.
int EchoRequests(const std::string& address, int count, int bytes) {
    HANDLE icmp = ::IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) return 0;
    std::vector<char> request(bytes, 'k');
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + bytes + 64);
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        const DWORD replies =
            ::IcmpSendEcho(icmp, ::inet_addr(address.c_str()), request.data(), static_cast<WORD>(bytes), nullptr,
                           reply.data(), static_cast<DWORD>(reply.size()), 2000);
        const auto* answer = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        if (replies >= 1 && answer->Status == IP_SUCCESS && answer->DataSize == bytes) ++answered;
    }
    ::IcmpCloseHandle(icmp);
    return answered;
}

std::string Text(const Flux& flux) {
    return "result " + std::to_string(flux.result) + ", in " + std::to_string(flux.in) + ", out " +
           std::to_string(flux.out);
}

std::string Text(const LinkCounters& counters) {
    return "received " + std::to_string(counters.received) + ", sent " + std::to_string(counters.sent);
}

constexpr int kDatagrams = 40;
constexpr int kDatagramBytes = 1000;
// A datagram as an IPv4 packet: data, UDP header, IPv4 header.
constexpr std::uint32_t kDatagramPacketBytes = kDatagramBytes + 8 + 20;
constexpr int kEchoes = 20;
constexpr int kEchoBytes = 1000;
// An echo request or reply as an IPv4 packet: data, echo header, IPv4 header.
constexpr std::uint32_t kEchoPacketBytes = kEchoBytes + 8 + 20;

}  // namespace

// The namespace's only Ethernet interface is the device end, so the totals
// are its counters as Linux keeps them, read on either side of the call
// (Wine's counters are Linux's). Datagrams sent one way to the test host
// just before make the sent counter far larger than the received one, so a
// swap would show; those sent over the loopback device must not show, as
// loopback is neither Ethernet nor in the adapter list.
TEST(NamespaceFlux, TotalsAreTheDeviceCountersAndLeaveOutLoopback) {
    const std::string device = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const std::string peer = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS");
    ASSERT_FALSE(device.empty() || peer.empty());
    ASSERT_EQ(kDatagrams, SendDatagrams("127.0.0.1", kDatagrams, kDatagramBytes));
    ASSERT_EQ(kDatagrams, SendDatagrams(peer, kDatagrams, kDatagramBytes));
    const LinkCounters loopback = LinuxCounters("lo");
    ASSERT_TRUE(loopback.found);
    EXPECT_GE(loopback.sent, kDatagrams * kDatagramPacketBytes);

    const LinkCounters before = LinuxCounters(device);
    const Flux flux = ReadFlux();
    const LinkCounters after = LinuxCounters(device);
    ASSERT_TRUE(before.found && after.found) << "no " << device << " in Z:\\proc\\net\\dev";
    SCOPED_TRACE("Linux before: " + Text(before) + "; GetNetworkFlux: " + Text(flux) + "; Linux after: " + Text(after));
    // A fresh namespace: the counters are far below the 32-bit wrap.
    ASSERT_LT(after.received + after.sent, 1u << 31);
    ASSERT_GE(before.sent, before.received + kDatagrams * kDatagramBytes / 2);
    EXPECT_LE(before.received, flux.in);
    EXPECT_GE(after.received, flux.in);
    EXPECT_LE(before.sent, flux.out);
    EXPECT_GE(after.sent, flux.out);
    EXPECT_EQ(ResultOf(flux), flux.result);
}

// Echo requests to the test host and its replies cross the pair: each one
// raises the sent and the received total by at least its IPv4 packet, and
// the totals grow by no more than Linux counted meanwhile.
TEST(NamespaceFlux, EchoesToTheTestHostRaiseBothTotalsByAtLeastTheirBytes) {
    const std::string device = NamespaceSetting("KESTRUNE_NETNS_DEVICE");
    const std::string peer = NamespaceSetting("KESTRUNE_NETNS_PEER_ADDRESS");
    ASSERT_FALSE(device.empty() || peer.empty());

    const LinkCounters linuxBefore = LinuxCounters(device);
    const Flux first = ReadFlux();
    ASSERT_EQ(kEchoes, EchoRequests(peer, kEchoes, kEchoBytes)) << "the test host did not answer every echo";
    const Flux second = ReadFlux();
    const LinkCounters linuxAfter = LinuxCounters(device);
    SCOPED_TRACE("GetNetworkFlux before: " + Text(first) + "; after: " + Text(second) +
                 "; Linux before: " + Text(linuxBefore) + "; after: " + Text(linuxAfter));

    const std::uint32_t sent = static_cast<std::uint32_t>(second.out - first.out);
    const std::uint32_t received = static_cast<std::uint32_t>(second.in - first.in);
    const std::uint32_t total = static_cast<std::uint32_t>(second.result) - static_cast<std::uint32_t>(first.result);
    EXPECT_GE(sent, kEchoes * kEchoPacketBytes);
    EXPECT_GE(received, kEchoes * kEchoPacketBytes);
    EXPECT_EQ(sent + received, total);
    EXPECT_LE(sent, linuxAfter.sent - linuxBefore.sent);
    EXPECT_LE(received, linuxAfter.received - linuxBefore.received);
}
