// The interface's address entry (KESTRUNE_ADDRESS) from the library's
// decoded address or from a socket address of the platform's lists and
// tables: one conversion for the adapter snapshot, the tables, the watch and
// the traffic snapshot.
#ifndef KESTRUNE_ADDRESS_ENTRY_H
#define KESTRUNE_ADDRESS_ENTRY_H

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "KestruneApi.h"
#include "address_text.h"

namespace kestrune {

// An address entry of the interface: family, bytes, zone, scope level and
// text, written in place.
void FillAddress(const IpAddress& address, BYTE prefixLength, KESTRUNE_ADDRESS& entry);

// The entry of the socket address of `length` bytes at `socketAddress`;
// false for a null or short one, or one of no family the interface knows:
// `entry` is then an empty entry (cbSize set, everything else 0), which a
// list leaves out and a row keeps.
bool FillSocketAddress(const void* socketAddress, std::size_t length, BYTE prefixLength, KESTRUNE_ADDRESS& entry);

// The same for the platform's two holders of a socket address: the address
// lists' SOCKET_ADDRESS (a pointer and a length, negative taken as none) and
// the tables' SOCKADDR_INET.
bool FillSocketAddress(const SOCKET_ADDRESS& socketAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry);
bool FillSocketAddress(const SOCKADDR_INET& socketAddress, BYTE prefixLength, KESTRUNE_ADDRESS& entry);

// The decoded address of a SOCKET_ADDRESS (false and `address` untouched as
// DecodeSocketAddress).
bool DecodeSocketAddress(const SOCKET_ADDRESS& socketAddress, IpAddress& address);

// The same for a socket address of `length` bytes as the sockets and the
// resolver give it.
bool DecodeSocketAddress(const sockaddr* socketAddress, std::size_t length, IpAddress& address);

// The socket address of `address` and `port` (host order), for the sockets
// and the echo calls; its length.
int SocketAddressOf(const IpAddress& address, std::uint16_t port, sockaddr_storage& storage);

}  // namespace kestrune

#endif  // KESTRUNE_ADDRESS_ENTRY_H
