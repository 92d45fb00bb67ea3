// The reply of an IPv6 echo request, which the toolchain does not declare:
// the replying address in a packed block, then status and round trip. The
// diagnosis's gateway stage and the line-quality probes read it.
#ifndef KESTRUNE_ICMP6_REPLY_H
#define KESTRUNE_ICMP6_REPLY_H

#include <windows.h>

namespace kestrune {

#pragma pack(push, 1)
struct Ipv6AddressEx {
    USHORT port;
    ULONG flowInfo;
    USHORT address[8];
    ULONG scopeId;
};
#pragma pack(pop)
struct Icmp6EchoReply {
    Ipv6AddressEx address;
    ULONG Status;
    unsigned int RoundTripTime;
};

}  // namespace kestrune

#endif  // KESTRUNE_ICMP6_REPLY_H
