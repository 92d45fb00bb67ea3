// An in-memory interface table served in place of IP Helper's GetIfTable,
// laid out in the caller's block as the platform lays it out. Each call is
// recorded (see ScopedSystemCalls::CallLog) as
//   "GetIfTable table=null size=0 order=0"   the size query
//   "GetIfTable table=block size=N order=0"  the call into a block of N bytes
//
//   FakeInterfaceTable interfaces;
//   interfaces.rows.push_back({3, IF_TYPE_ETHERNET_CSMACD, 1000, 500});
//   CNetworkFlux::GetNetworkFlux(in, out);
#ifndef KESTRUNE_FAKE_INTERFACE_TABLE_H
#define KESTRUNE_FAKE_INTERFACE_TABLE_H

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct FakeInterface {
    DWORD index = 0;
    DWORD type = 0;
    DWORD inOctets = 0;
    DWORD outOctets = 0;
};

class FakeInterfaceTable {
public:
    FakeInterfaceTable();
    ~FakeInterfaceTable();
    FakeInterfaceTable(const FakeInterfaceTable&) = delete;
    FakeInterfaceTable& operator=(const FakeInterfaceTable&) = delete;

    std::vector<FakeInterface> rows;
    // Result of a call without a block, or into one too small, which also
    // reports the size needed (the platform gives ERROR_INSUFFICIENT_BUFFER).
    DWORD sizeQueryResult = ERROR_INSUFFICIENT_BUFFER;
    // Result of the call into a block that is large enough.
    DWORD fillResult = NO_ERROR;
    // When set, the row count written into the table instead of the true
    // one (a table that claims more rows than its block holds).
    DWORD claimedEntries = 0;

    // Size of the table's block: the count, then the rows.
    ULONG BlockSize() const;

private:
    ScopedSystemCalls calls_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_FAKE_INTERFACE_TABLE_H
