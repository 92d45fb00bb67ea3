// CNetworkFlux::GetNetworkFlux: the octet totals of the Ethernet and PPP
// interfaces that IP Helper's adapter list also knows.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../adapter/adapter_list.h"
#include "../net/ip_helper_block.h"
#include "../frame/system_calls.h"
#include "Kestrune.h"
#include "flux_totals.h"

namespace {

// The rows of an interface table as the sums read them.
class InterfaceRows {
public:
    InterfaceRows(const MIB_IFROW* rows, std::size_t count) : rows_(rows), count_(count) {}

    class Iterator {
    public:
        explicit Iterator(const MIB_IFROW* row) : row_(row) {}
        kestrune::InterfaceCounters operator*() const {
            return {row_->dwIndex, row_->dwType, row_->dwInOctets, row_->dwOutOctets};
        }
        Iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return row_ != other.row_; }

    private:
        const MIB_IFROW* row_;
    };
    Iterator begin() const { return Iterator(rows_); }
    Iterator end() const { return Iterator(rows_ + count_); }

private:
    const MIB_IFROW* rows_;
    std::size_t count_;
};

// The rows of a table in a block of `blockSize` bytes: as many as it
// reports, but never more than the block holds.
InterfaceRows RowsOf(const MIB_IFTABLE* table, ULONG blockSize) {
    const std::size_t header = offsetof(MIB_IFTABLE, table);
    if (blockSize < header) return InterfaceRows(nullptr, 0);
    const std::size_t fitting = (blockSize - header) / sizeof(MIB_IFROW);
    return InterfaceRows(table->table, table->dwNumEntries < fitting ? table->dwNumEntries : fitting);
}

}  // namespace

long CNetworkFlux::GetNetworkFlux(unsigned long& dwInFlux, unsigned long& dwOutFlux) {
    dwInFlux = 0;
    dwOutFlux = 0;

    // Rows in the platform's order (bOrder FALSE).
    const kestrune::FetchedGlobalBlock table = kestrune::FetchReportedSize([](void* buffer, ULONG* size) {
        return kestrune::sys::GetIfTable(static_cast<MIB_IFTABLE*>(buffer), size, FALSE);
    });
    if (!table.block) return -1;

    // Without an adapter list nothing is counted.
    std::vector<std::uint32_t> adapterIndexes;
    if (kestrune::AdapterIndexes(adapterIndexes) != ERROR_SUCCESS) return 10;

    const kestrune::FluxTotals totals =
        kestrune::SumFlux(RowsOf(static_cast<const MIB_IFTABLE*>(table.block.get()), table.size), adapterIndexes);
    dwInFlux = totals.inOctets;
    dwOutFlux = totals.outOctets;
    return totals.Result();
}
