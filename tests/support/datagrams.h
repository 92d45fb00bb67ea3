// Traffic that the namespace probes send to their test host.
#ifndef KESTRUNE_TEST_DATAGRAMS_H
#define KESTRUNE_TEST_DATAGRAMS_H

#include <winsock2.h>

#include <string>
#include <vector>

namespace kestrune::test {

// Sends `count` datagrams of `bytes` bytes to the discard port of
// `address`, where nothing listens. Gives the number sent.
inline int SendDatagrams(const std::string& address, int count, int bytes) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    int sent = 0;
    const SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sender != INVALID_SOCKET) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = ::htons(9);
        target.sin_addr.s_addr = ::inet_addr(address.c_str());
        const std::vector<char> datagram(bytes, 'k');
        for (int i = 0; i < count; ++i) {
            if (::sendto(sender, datagram.data(), bytes, 0, reinterpret_cast<const sockaddr*>(&target),
                         sizeof target) == bytes)
                ++sent;
        }
        ::closesocket(sender);
    }
    ::WSACleanup();
    return sent;
}

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_DATAGRAMS_H
