#include "address_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kestrune {

// FillAddress writes each member: no padding between them is left unwritten.
static_assert(sizeof(KESTRUNE_ADDRESS) == offsetof(KESTRUNE_ADDRESS, szAddress) + sizeof(KESTRUNE_ADDRESS::szAddress),
              "KESTRUNE_ADDRESS has padding");

void FillAddress(const IpAddress& address, BYTE prefixLength, KESTRUNE_ADDRESS& entry) {
    // Every byte written once: the members, the text, then zeros after it
    // (a table snapshot fills thousands of these).
    entry.cbSize = sizeof entry;
    entry.wFamily = address.family;
    entry.bPrefixLength = prefixLength;
    entry.bReserved = 0;
    std::memcpy(entry.abAddress, address.bytes, sizeof entry.abAddress);
    entry.dwScopeId = address.scopeId;
    entry.dwScopeLevel = ScopeLevelOf(address);
    constexpr std::size_t room = sizeof entry.szAddress / sizeof entry.szAddress[0];
    const std::size_t length = WriteAddressText(address, entry.szAddress, room);
    std::fill(entry.szAddress + length, entry.szAddress + room, L'\0');
}

bool FillSocketAddress(const void* socketAddress, std::size_t length, BYTE prefixLength, KESTRUNE_ADDRESS& entry) {
    IpAddress address;
    if (!DecodeSocketAddress(static_cast<const unsigned char*>(socketAddress), length, address)) {
        std::memset(&entry, 0, sizeof entry);
        entry.cbSize = sizeof entry;
        return false;
    }
    FillAddress(address, prefixLength, entry);
    return true;
}

bool FillSocketAddress(const SOCKET_ADDRESS& socketAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry) {
    const std::size_t length =
        socketAddress.iSockaddrLength < 0 ? 0 : static_cast<std::size_t>(socketAddress.iSockaddrLength);
    return FillSocketAddress(socketAddress.lpSockaddr, length, prefixLength, entry);
}

bool FillSocketAddress(const SOCKADDR_INET& socketAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry) {
    return FillSocketAddress(&socketAddress, sizeof socketAddress, prefixLength, entry);
}

bool DecodeSocketAddress(const SOCKET_ADDRESS& socketAddress, IpAddress& address) {
    if (socketAddress.iSockaddrLength < 0) return false;
    return DecodeSocketAddress(reinterpret_cast<const unsigned char*>(socketAddress.lpSockaddr),
                               static_cast<std::size_t>(socketAddress.iSockaddrLength), address);
}

bool DecodeSocketAddress(const sockaddr* socketAddress, std::size_t length, IpAddress& address) {
    return DecodeSocketAddress(reinterpret_cast<const unsigned char*>(socketAddress), length, address);
}

int SocketAddressOf(const IpAddress& address, std::uint16_t port, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.family == kFamilyIpv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, address.bytes, 4);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, address.bytes, 16);
    v6->sin6_scope_id = address.scopeId;
    return sizeof(sockaddr_in6);
}

}  // namespace kestrune
