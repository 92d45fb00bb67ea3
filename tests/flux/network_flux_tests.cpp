// CNetworkFlux::GetNetworkFlux through the seam: the interface table and the
// adapter list are served in memory, and every block the call allocates is
// counted and guarded against reads past its end.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "support/fake_interface_table.h"
#include "support/fake_ip_helper.h"
#include "support/global_block_ledger.h"

using kestrune::test::AdapterOfType;
using kestrune::test::FakeInterface;
using kestrune::test::FakeInterfaceTable;
using kestrune::test::FakeIpHelper;
using kestrune::test::GlobalBlockLedger;
using kestrune::test::ScopedSystemCalls;

namespace {

// A mixed table: loopback, Ethernet, PPP, and an
// Ethernet interface that the adapter list does not know.
const std::vector<FakeInterface> kMixedRows = {
    {1, IF_TYPE_SOFTWARE_LOOPBACK, 4000, 4000},
    {3, IF_TYPE_ETHERNET_CSMACD, 1000, 500},
    {4, IF_TYPE_PPP, 700, 300},
    {9, IF_TYPE_ETHERNET_CSMACD, 60000, 60000},
};

// Everything one call needs, served in memory: interfaces, adapters, blocks.
struct Machine {
    FakeIpHelper ipHelper;
    FakeInterfaceTable interfaces;
    GlobalBlockLedger blocks;

    explicit Machine(const std::vector<FakeInterface>& rows, const std::vector<DWORD>& adapterIndexes = {1, 3, 4}) {
        interfaces.rows = rows;
        for (DWORD index : adapterIndexes) ipHelper.adapters.push_back(AdapterOfType(MIB_IF_TYPE_ETHERNET, index));
    }
};

struct Flux {
    long result;
    unsigned long in;
    unsigned long out;
};

// One call, with outputs that held something before it.
Flux Measure() {
    unsigned long in = 77;
    unsigned long out = 88;
    const long result = CNetworkFlux::GetNetworkFlux(in, out);
    return {result, in, out};
}

}  // namespace

TEST(GetNetworkFlux, AsksForTheTableInPlatformOrderThenForTheAdapterList) {
    Machine machine(kMixedRows);
    const ULONG tableSize = machine.interfaces.BlockSize();
    const Flux flux = Measure();

    EXPECT_EQ(1510, flux.result);
    EXPECT_EQ(1000u, flux.in);
    EXPECT_EQ(800u, flux.out);
    EXPECT_EQ((std::vector<std::string>{"GetIfTable table=null size=0 order=0",
                                        "GetIfTable table=block size=" + std::to_string(tableSize) + " order=0"}),
              ScopedSystemCalls::CallLog());
    EXPECT_EQ(2, machine.ipHelper.listCalls);
    // The table's block first, then the list's, both zero-filled, of the
    // sizes reported, and both freed.
    ASSERT_EQ(2u, machine.blocks.requests.size());
    EXPECT_EQ(tableSize, machine.blocks.requests[0].size);
    EXPECT_EQ(machine.ipHelper.ListBlock().size(), machine.blocks.requests[1].size);
    for (const auto& request : machine.blocks.requests) EXPECT_EQ(GMEM_FIXED | GMEM_ZEROINIT, request.flags);
    EXPECT_EQ(0u, machine.blocks.Live());
    EXPECT_EQ(2, machine.blocks.frees);
    EXPECT_EQ(0, machine.blocks.foreignFrees);
}

TEST(GetNetworkFlux, ZeroesTheOutputsOnEveryPathAndFreesWhatItAllocated) {
    struct Case {
        const char* what;
        DWORD tableSizeResult;
        DWORD tableFillResult;
        bool noAdapters;
        DWORD listSizeResult;
        DWORD listFillResult;
        int failingRequest;
        long result;
        int listCalls;
        size_t requests;
    };
    const Case cases[] = {
        {"an unusual answer to the table's size query does not matter", ERROR_NOT_SUPPORTED, NO_ERROR, false,
         ERROR_BUFFER_OVERFLOW, NO_ERROR, 0, 1510, 2, 2},
        {"table not readable", ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_SUPPORTED, false, ERROR_BUFFER_OVERFLOW, NO_ERROR,
         0, -1, 0, 1},
        {"no block for the table", ERROR_INSUFFICIENT_BUFFER, NO_ERROR, false, ERROR_BUFFER_OVERFLOW, NO_ERROR, 1, -1,
         0, 1},
        {"no adapters known", ERROR_INSUFFICIENT_BUFFER, NO_ERROR, true, ERROR_BUFFER_OVERFLOW, NO_ERROR, 0, 10, 1, 1},
        {"list size query answers anything but 111", ERROR_INSUFFICIENT_BUFFER, NO_ERROR, false, NO_ERROR, NO_ERROR, 0,
         10, 1, 1},
        {"list not readable", ERROR_INSUFFICIENT_BUFFER, NO_ERROR, false, ERROR_BUFFER_OVERFLOW, ERROR_INVALID_DATA, 0,
         10, 2, 2},
        {"no block for the list", ERROR_INSUFFICIENT_BUFFER, NO_ERROR, false, ERROR_BUFFER_OVERFLOW, NO_ERROR, 2, 10, 1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine(kMixedRows, c.noAdapters ? std::vector<DWORD>{} : std::vector<DWORD>{1, 3, 4});
        machine.interfaces.sizeQueryResult = c.tableSizeResult;
        machine.interfaces.fillResult = c.tableFillResult;
        machine.ipHelper.sizeQueryResult = c.listSizeResult;
        machine.ipHelper.fillResult = c.listFillResult;
        machine.blocks.failingRequest = c.failingRequest;

        const Flux flux = Measure();
        EXPECT_EQ(c.result, flux.result);
        EXPECT_EQ(c.result == 1510 ? 1000u : 0u, flux.in);
        EXPECT_EQ(c.result == 1510 ? 800u : 0u, flux.out);
        // The table is asked twice unless no block could be had for it.
        EXPECT_EQ(c.failingRequest == 1 ? 1u : 2u, ScopedSystemCalls::CallLog().size());
        EXPECT_EQ(c.listCalls, machine.ipHelper.listCalls);
        EXPECT_EQ(c.requests, machine.blocks.requests.size());
        EXPECT_EQ(0u, machine.blocks.Live());
        EXPECT_EQ(static_cast<int>(c.requests) - (c.failingRequest != 0 ? 1 : 0), machine.blocks.frees);
    }
}

// The result travels as a signed 32-bit value, and each output wraps on its own.
TEST(GetNetworkFlux, GivesTheSumsOfTheCountedRowsWithTheirWrapAround) {
    struct Case {
        const char* what;
        std::vector<FakeInterface> rows;
        std::vector<DWORD> adapterIndexes;
        Flux expected;
    };
    const Case cases[] = {
        {"only loopback", {{1, IF_TYPE_SOFTWARE_LOOPBACK, 4000, 4000}}, {1}, {10, 0, 0}},
        {"no interfaces at all", {}, {1, 3}, {10, 0, 0}},
        {"the same index twice counts twice",
         {{3, IF_TYPE_ETHERNET_CSMACD, 1000, 500}, {3, IF_TYPE_ETHERNET_CSMACD, 1000, 500}},
         {3},
         {3010, 2000, 1000}},
        {"a negative result", {{3, IF_TYPE_ETHERNET_CSMACD, 2147483000u, 638}}, {3}, {LONG_MIN, 2147483000u, 638}},
        {"wrapped sums",
         {{3, IF_TYPE_ETHERNET_CSMACD, 4294967295u, 4294967295u}, {4, IF_TYPE_PPP, 5, 3}},
         {4, 3},
         {8, 4294967295u, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine(c.rows, c.adapterIndexes);
        const Flux flux = Measure();
        EXPECT_EQ(c.expected.result, flux.result);
        EXPECT_EQ(c.expected.in, flux.in);
        EXPECT_EQ(c.expected.out, flux.out);
    }
}

// A table that claims more rows than its block holds: only the rows in the
// block are read (a read past it would end this program).
TEST(GetNetworkFlux, ReadsNoRowPastTheEndOfTheTablesBlock) {
    Machine machine({{3, IF_TYPE_ETHERNET_CSMACD, 1000, 500}});
    machine.interfaces.claimedEntries = 40;
    const Flux flux = Measure();
    EXPECT_EQ(1510, flux.result);
    EXPECT_EQ(1000u, flux.in);
    EXPECT_EQ(500u, flux.out);
    EXPECT_EQ(0u, machine.blocks.Live());
}
