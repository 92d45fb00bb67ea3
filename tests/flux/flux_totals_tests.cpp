// The traffic sums on tables of interface rows and adapter indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flux/flux_totals.h"

using kestrune::FluxTotals;
using kestrune::InterfaceCounters;
using kestrune::SumFlux;

namespace {

// Runs SumFlux over a table of cases, each with interface rows, adapter indexes and the expected
// totals. An Ethernet row whose index is in the adapter list adds to both totals and to the
// result; a listed PPP row adds only its sent octets to the sent total. The one test at the end
// walks the table.
constexpr std::uint32_t kEthernet = kestrune::kInterfaceTypeEthernet;
constexpr std::uint32_t kPpp = kestrune::kInterfaceTypePpp;
// This type and the two below must add nothing, even when the adapter list holds their index.
constexpr std::uint32_t kLoopback = 24;
constexpr std::uint32_t kWireless = 71;
constexpr std::uint32_t kTunnel = 131;

struct Case {
    const char* what;
    std::vector<InterfaceCounters> rows;  // index, type, received, sent
    std::vector<std::uint32_t> adapterIndexes;
    std::uint32_t inOctets;
    // Includes PPP: 500 from Ethernet and 300 from PPP give 800, while the result stays 1510.
    std::uint32_t outOctets;
    // Ten plus the received and sent octets of the counted Ethernet rows, modulo 2^32 and read as
    // signed: 10 + 2147483000 + 638 is 2147483648, which reads as INT32_MIN. PPP's share makes it
    // impossible to derive from the two outputs alone, so it has its own field.
    std::int32_t result;
};

// Several cases sit on either side of a limit: an Ethernet total of 4294967285 gives -1 and one
// octet more gives 0. In the last case 65537 equals 1 in its low 16 bits, so a comparison cut to
// 16 bits would count rows that must stay out.
const Case kCases[] = {
    {"nothing at all", {}, {}, 0, 0, 10},
    {"only loopback, even with an adapter entry", {{1, kLoopback, 5000, 5000}}, {1}, 0, 0, 10},
    {"one Ethernet interface with an adapter", {{3, kEthernet, 1000, 500}}, {3}, 1000, 500, 1510},
    {"PPP adds only its sent octets, and not to the result",
     {{3, kEthernet, 1000, 500}, {4, kPpp, 700, 300}},
     {3, 4},
     1000,
     800,
     1510},
    {"PPP alone", {{4, kPpp, 700, 300}}, {4}, 0, 300, 10},
    {"Ethernet without an adapter of its index",
     {{3, kEthernet, 1000, 500}, {5, kEthernet, 9, 9}},
     {3},
     1000,
     500,
     1510},
    {"no adapters: nothing counts", {{3, kEthernet, 1000, 500}, {4, kPpp, 700, 300}}, {}, 0, 0, 10},
    {"adapters whose indexes no row has", {{3, kEthernet, 1000, 500}}, {7, 8}, 0, 0, 10},
    {"the matching adapter last in the list", {{3, kEthernet, 1000, 500}}, {9, 8, 3}, 1000, 500, 1510},
    {"other types count nowhere", {{7, kWireless, 100, 200}, {8, kTunnel, 300, 400}}, {7, 8}, 0, 0, 10},
    {"two rows with the same index count twice",
     {{3, kEthernet, 1000, 500}, {3, kEthernet, 1000, 500}},
     {3},
     2000,
     1000,
     3010},
    {"two adapters with the same index count the row once", {{3, kEthernet, 1000, 500}}, {3, 3}, 1000, 500, 1510},
    {"the largest positive result", {{3, kEthernet, 2147483000u, 637}}, {3}, 2147483000u, 637, 2147483647},
    {"an Ethernet total of 2147483638 turns the result negative",
     {{3, kEthernet, 2147483000u, 638}},
     {3},
     2147483000u,
     638,
     INT32_MIN},
    {"the total spread over two interfaces",
     {{3, kEthernet, 2000000000u, 0}, {5, kEthernet, 147483638u, 0}},
     {3, 5},
     2147483638u,
     0,
     INT32_MIN},
    {"an Ethernet total of 4294967285 gives -1",
     {{3, kEthernet, 4000000000u, 294967285u}},
     {3},
     4000000000u,
     294967285u,
     -1},
    {"beyond 4294967285 the result wraps to 10 and up",
     {{3, kEthernet, 4000000000u, 294967286u}},
     {3},
     4000000000u,
     294967286u,
     0},
    {"the outputs wrap as unsigned counts",
     {{3, kEthernet, 4294967295u, 4294967290u}, {5, kEthernet, 3, 7}, {6, kPpp, 1, 4}},
     {3, 5, 6},
     2,
     5,
     13},
    {"PPP sent octets wrap the sent total without touching the result",
     {{3, kEthernet, 0, 4294967295u}, {4, kPpp, 4294967295u, 2}},
     {3, 4},
     0,
     1,
     9},
    {"indexes and types compare in all 32 bits: index 1 is not adapter 65537, type 65542 is not Ethernet",
     {{1, kEthernet, 100, 200}, {65537, 65536 + kEthernet, 300, 400}, {65537, 65536 + kPpp, 0, 500}},
     {65537},
     0,
     0,
     10},
};

}  // namespace

TEST(FluxTotals, SumTheCountedInterfacesModulo2To32) {
    for (const Case& c : kCases) {
        // The checks are shared by the whole table, so a failure needs the case's text to be
        // traceable.
        SCOPED_TRACE(c.what);
        const FluxTotals totals = SumFlux(c.rows, c.adapterIndexes);
        EXPECT_EQ(c.inOctets, totals.inOctets);
        EXPECT_EQ(c.outOctets, totals.outOctets);
        EXPECT_EQ(c.result, totals.Result());
    }
}
