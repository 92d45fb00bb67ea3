// The platform structures that the library reads and writes, laid out as
// the system lays them out for the build's architecture. The toolchain's
// headers declare them; these checks hold those declarations to the sizes
// and offsets of the system's own ABI, so that a header or packing change
// that would move a field fails the build of the tests of that architecture.
// The drive-control request blocks are checked where they are built
// (src/hardware/drive_readers.cpp): they are packed and the same on both.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>
#include <vector>

namespace {

constexpr bool k64Bit = sizeof(void*) == 8;
constexpr std::size_t PerArch(std::size_t bits32, std::size_t bits64) { return k64Bit ? bits64 : bits32; }

// IP Helper's adapter list: pointer-sized links, and the 32-bit time_t of
// the 32-bit system's records (64-bit on x86_64).
static_assert(sizeof(IP_ADDR_STRING) == PerArch(40, 48), "IP_ADDR_STRING as the system lays it out");
static_assert(offsetof(IP_ADDR_STRING, IpAddress) == PerArch(4, 8), "after the Next pointer");
static_assert(offsetof(IP_ADDR_STRING, Context) == PerArch(36, 40), "after the two texts");
static_assert(sizeof(IP_ADAPTER_INFO) == PerArch(640, 704), "IP_ADAPTER_INFO as the system lays it out");
static_assert(offsetof(IP_ADAPTER_INFO, AdapterName) == PerArch(8, 12), "after Next and ComboIndex");
static_assert(offsetof(IP_ADAPTER_INFO, Index) == PerArch(412, 416), "layout as the system has it");
static_assert(offsetof(IP_ADAPTER_INFO, Type) == PerArch(416, 420), "layout as the system has it");
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == PerArch(428, 440), "after CurrentIpAddress");
static_assert(offsetof(IP_ADAPTER_INFO, GatewayList) == PerArch(468, 488), "layout as the system has it");
static_assert(offsetof(IP_ADAPTER_INFO, LeaseObtained) == PerArch(632, 688), "time_t of the architecture");
static_assert(sizeof(IP_PER_ADAPTER_INFO) == PerArch(52, 64), "IP_PER_ADAPTER_INFO as the system lays it out");
static_assert(offsetof(IP_PER_ADAPTER_INFO, DnsServerList) == PerArch(12, 16), "after CurrentDnsServer");

// The interface table holds no pointers: the same on both.
static_assert(sizeof(MIB_IFROW) == 860 && offsetof(MIB_IFTABLE, table) == 4, "MIB_IFTABLE as the system has it");
static_assert(offsetof(MIB_IFROW, dwType) == 516 && offsetof(MIB_IFROW, dwInOctets) == 552 &&
                  offsetof(MIB_IFROW, dwOutOctets) == 576,
              "the fields the traffic totals read");

// The disk answers that are read out of byte buffers.
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12 &&
                  offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24,
              "descriptor offsets as the system has them");
static_assert(offsetof(DISK_GEOMETRY_EX, Geometry) + offsetof(DISK_GEOMETRY, MediaType) == 8,
              "geometry media type as the system has it");

// Texts and lengths that cross into the system in 32-bit fields.
static_assert(sizeof(DWORD) == 4 && sizeof(ULONG) == 4 && sizeof(unsigned long) == 4, "LLP64 on both");
static_assert(sizeof(SIZE_T) == sizeof(void*) && sizeof(ULONG_PTR) == sizeof(void*), "pointer-sized on both");

}  // namespace

// The system's own interface table agrees with the declared layout: the size
// it reports is the header and whole rows.
TEST(PlatformLayout, TheSystemsInterfaceTableIsHeaderAndWholeRows) {
    ULONG size = 0;
    ASSERT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), ::GetIfTable(nullptr, &size, FALSE));
    ASSERT_GE(size, offsetof(MIB_IFTABLE, table));
    std::vector<unsigned char> block(size);
    auto* table = reinterpret_cast<MIB_IFTABLE*>(block.data());
    ASSERT_EQ(static_cast<DWORD>(NO_ERROR), ::GetIfTable(table, &size, FALSE));
    EXPECT_LE(offsetof(MIB_IFTABLE, table) + table->dwNumEntries * sizeof(MIB_IFROW), block.size());
    ASSERT_GT(table->dwNumEntries, 0u);
    // The loopback interface is among them, with its type where the header has it.
    bool loopback = false;
    for (DWORD row = 0; row < table->dwNumEntries; ++row) loopback |= table->table[row].dwType == MIB_IF_TYPE_LOOPBACK;
    EXPECT_TRUE(loopback);
}

// The system's adapter list links its records through Next pointers that
// stay inside the block it filled, and names each adapter in the text field
// where the header declares it.
TEST(PlatformLayout, TheSystemsAdapterListLinksRecordsInsideItsBlock) {
    ULONG size = 0;
    const DWORD query = ::GetAdaptersInfo(nullptr, &size);
    if (query == ERROR_NO_DATA) GTEST_SKIP() << "the system reports no adapters";
    ASSERT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), query);
    std::vector<unsigned char> block(size);
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(block.data());
    ASSERT_EQ(static_cast<DWORD>(NO_ERROR), ::GetAdaptersInfo(first, &size));
    const unsigned char* begin = block.data();
    const unsigned char* end = begin + block.size();
    for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
        const auto* at = reinterpret_cast<const unsigned char*>(adapter);
        ASSERT_TRUE(at >= begin && at + sizeof *adapter <= end);
        EXPECT_EQ('{', adapter->AdapterName[0]) << "adapter names are GUID texts";
        for (const IP_ADDR_STRING* address = &adapter->IpAddressList; address != nullptr; address = address->Next) {
            const auto* text = reinterpret_cast<const unsigned char*>(address);
            ASSERT_TRUE(text >= begin && text + sizeof *address <= end);
        }
    }
}
