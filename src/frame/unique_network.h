// Owners of the network resources that the connection diagnosis and the
// line-quality run hold: echo handles, sockets, resolver results, WinHTTP
// handles, the texts WinHTTP allocates, and Windows Sockets started. Beside unique_any.h, whose wrapper they complete.
#ifndef KESTRUNE_UNIQUE_NETWORK_H
#define KESTRUNE_UNIQUE_NETWORK_H

#include <winsock2.h>
#include <windows.h>

#include "system_calls.h"
#include "unique_any.h"

namespace kestrune {

struct IcmpTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value handle) {
        if (const auto closeIcmp = sys::IcmpCloseHandleEntry()) closeIcmp(handle);
    }
};
using UniqueIcmp = UniqueAny<IcmpTraits>;

struct SocketTraits {
    using Value = SOCKET;
    static Value invalid() { return INVALID_SOCKET; }
    static void close(Value socket) { ::closesocket(socket); }
};
using UniqueSocket = UniqueAny<SocketTraits>;

// A resolver's result list (ADDRINFOW*), freed through the same module.
struct AddrInfoTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value list) {
        if (const auto freeList = sys::FreeAddrInfoWEntry()) freeList(list);
    }
};
using UniqueAddrInfo = UniqueAny<AddrInfoTraits>;

// A WinHTTP handle (session, connection or request).
struct InternetTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value handle) {
        if (const auto closeHandle = sys::WinHttpCloseHandleEntry()) closeHandle(handle);
    }
};
using UniqueInternet = UniqueAny<InternetTraits>;

// Texts that WinHTTP allocates for the caller, freed with GlobalFree.
struct GlobalTextTraits {
    using Value = LPWSTR;
    static Value invalid() { return nullptr; }
    static void close(Value text) { ::GlobalFree(text); }
};
using UniqueGlobalText = UniqueAny<GlobalTextTraits>;

// Windows Sockets started for the length of a scope (a run's thread).
class SocketsStarted {
public:
    SocketsStarted() {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketsStarted() {
        if (started_) ::WSACleanup();
    }
    SocketsStarted(const SocketsStarted&) = delete;
    SocketsStarted& operator=(const SocketsStarted&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

}  // namespace kestrune

#endif  // KESTRUNE_UNIQUE_NETWORK_H
