// The C interface's traffic snapshot: every row of the 64-bit interface
// table (GetIfTable2), and the machine's totals counted as GetNetworkFlux
// counts them, in 64 bits, with rows matched to the adapter list through a
// sorted index.
#include <winsock2.h>
#include <ws2ipdef.h>  // before iphlpapi.h: the 64-bit interface table
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
#include <vector>

#include "../adapter/adapter_snapshot.h"
#include "../adapter/adapter_list.h"
#include "../frame/c_interface.h"
#include "../frame/handle_table.h"
#include "../frame/system_calls.h"
#include "KestruneApi.h"
#include "traffic_totals.h"

// Takes one reading of the platform's interface table, converts it to the published row layout and
// sums the totals from those same rows, so that rows and totals belong to one moment.
// KestruneGetTraffic does all of this and registers the finished snapshot as its last step. The
// other calls find the snapshot by its handle and copy out of it without asking the platform
// again, so fresh counters need a new snapshot. TableRows lets the shared summing code read the
// published rows directly.
struct KestruneTrafficSnapshot {
    std::vector<KESTRUNE_INTERFACE_TRAFFIC> interfaces;
    KESTRUNE_TRAFFIC_TOTALS totals{};
};

namespace kestrune {

namespace {

// Copies every value out of the platform's row, so the result stays usable after the table is
// freed. Fields not assigned here stay zero through the braces.
KESTRUNE_INTERFACE_TRAFFIC TrafficOf(const MIB_IF_ROW2& row) {
    KESTRUNE_INTERFACE_TRAFFIC traffic{};
    traffic.cbSize = sizeof traffic;
    traffic.dwIfIndex = row.InterfaceIndex;
    traffic.ullLuid = row.InterfaceLuid.Value;
    traffic.dwIfType = row.Type;
    traffic.dwOperStatus = static_cast<DWORD>(row.OperStatus);
    traffic.dwMediaConnectState = static_cast<DWORD>(row.MediaConnectState);
    traffic.ullInOctets = row.InOctets;
    traffic.ullOutOctets = row.OutOctets;
    traffic.ullInUnicastPackets = row.InUcastPkts;
    traffic.ullOutUnicastPackets = row.OutUcastPkts;
    traffic.ullInNonUnicastPackets = row.InNUcastPkts;
    traffic.ullOutNonUnicastPackets = row.OutNUcastPkts;
    traffic.ullInErrors = row.InErrors;
    traffic.ullOutErrors = row.OutErrors;
    traffic.ullInDiscards = row.InDiscards;
    traffic.ullOutDiscards = row.OutDiscards;
    return traffic;
}

// The rows of a table as the sums read them.
class TableRows {
public:
    // Keeps a reference only: the vector must outlive this object and must not grow while it is
    // iterated, since the iterators are plain pointers into it.
    explicit TableRows(const std::vector<KESTRUNE_INTERFACE_TRAFFIC>& rows) : rows_(rows) {}
    class Iterator {
    public:
        explicit Iterator(const KESTRUNE_INTERFACE_TRAFFIC* row) : row_(row) {}
        // The values are placed by position: index, type, received, sent. The two counters have
        // the same type, so swapping them would still compile and would exchange the totals.
        TrafficRow operator*() const {
            return {row_->dwIfIndex, row_->dwIfType, row_->ullInOctets, row_->ullOutOctets};
        }
        Iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return row_ != other.row_; }

    private:
        const KESTRUNE_INTERFACE_TRAFFIC* row_;
    };
    Iterator begin() const { return Iterator(rows_.data()); }
    // For an empty vector begin and end are equal, so a loop over the rows does nothing.
    Iterator end() const { return Iterator(rows_.data() + rows_.size()); }

private:
    const std::vector<KESTRUNE_INTERFACE_TRAFFIC>& rows_;
};

}  // namespace

}  // namespace kestrune

namespace {
constexpr kestrune::handles::Kind kKind = kestrune::handles::Kind::Traffic;
}  // namespace

extern "C" DWORD WINAPI KestruneGetTraffic(HKESTRUNE_TRAFFIC* phTraffic) {
    if (phTraffic == nullptr) return ERROR_INVALID_PARAMETER;
    return kestrune::capi::Guarded([&]() -> DWORD {
        const auto getIfTable2 = kestrune::sys::GetIfTable2Entry();
        // GetIfTable2 exists from Windows Vista on; without an entry point the call ends here,
        // before anything is allocated.
        if (getIfTable2 == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
        // Owns the snapshot until it is registered, so each early return below frees it and leaves
        // *phTraffic as it was.
        std::unique_ptr<KestruneTrafficSnapshot> snapshot(new KestruneTrafficSnapshot);
        {
            MIB_IF_TABLE2* table = nullptr;
            const DWORD result = getIfTable2(reinterpret_cast<void**>(&table));
            // Takes the table before the result is examined, so that the early returns and a
            // throwing push_back also pass through its destructor. The enclosing block ends its
            // life before the adapter list is fetched.
            const kestrune::UniqueMibTable owner(table);
            if (result != NO_ERROR) return result;
            if (table == nullptr) return ERROR_INTERNAL_ERROR;
            snapshot->interfaces.reserve(table->NumEntries);
            for (ULONG i = 0; i < table->NumEntries; ++i)
                snapshot->interfaces.push_back(kestrune::TrafficOf(table->Table[i]));
        }
        std::vector<std::uint32_t> indexes;
        const DWORD result = kestrune::AdapterIndexes(indexes);
        // A missing adapter list fails the whole call, unlike GetNetworkFlux, which then returns
        // 10 with both counters at zero.
        if (result != ERROR_SUCCESS) return result;
        // The adapter list limits the totals, not the rows: with rows for indexes 3 and 5 and a
        // list holding only 5, both rows stay in the snapshot but only row 5 can add to the sums.
        // The temporary TableRows lives until the end of this statement, long enough for the
        // summing.
        const kestrune::TrafficTotals totals =
            kestrune::SumAdapterTraffic(kestrune::TableRows(snapshot->interfaces), indexes);
        snapshot->totals.cbSize = sizeof snapshot->totals;
        snapshot->totals.ullReceivedOctets = totals.receivedOctets;
        snapshot->totals.ullSentOctets = totals.sentOctets;
        *phTraffic = kestrune::handles::Register<HKESTRUNE_TRAFFIC>(kKind, std::move(snapshot));
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD WINAPI KestruneGetInterfaceTrafficCount(HKESTRUNE_TRAFFIC hTraffic, DWORD* pdwCount) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneTrafficSnapshot>(hTraffic, kKind, result);
    if (snapshot == nullptr) return result;
    if (pdwCount == nullptr) return ERROR_INVALID_PARAMETER;
    *pdwCount = static_cast<DWORD>(snapshot->interfaces.size());
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI KestruneGetInterfaceTraffic(HKESTRUNE_TRAFFIC hTraffic, DWORD iInterface,
                                                    KESTRUNE_INTERFACE_TRAFFIC* pTraffic) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneTrafficSnapshot>(hTraffic, kKind, result);
    if (snapshot == nullptr) return result;
    // The caller must set cbSize before the call. A structure smaller than the first published
    // size is refused before the index is looked at, so it gives ERROR_INVALID_PARAMETER even when
    // the index is out of range too.
    if (pTraffic == nullptr || pTraffic->cbSize < KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE) return ERROR_INVALID_PARAMETER;
    if (iInterface >= snapshot->interfaces.size()) return ERROR_NOT_FOUND;
    return kestrune::capi::CopyToCaller(snapshot->interfaces[iInterface], pTraffic, KESTRUNE_INTERFACE_TRAFFIC_V1_SIZE);
}

extern "C" DWORD WINAPI KestruneGetTrafficTotals(HKESTRUNE_TRAFFIC hTraffic, KESTRUNE_TRAFFIC_TOTALS* pTotals) {
    DWORD result;
    const auto snapshot = kestrune::handles::Lookup<const KestruneTrafficSnapshot>(hTraffic, kKind, result);
    if (snapshot == nullptr) return result;
    // The sums were made when the snapshot was taken, so repeated calls on one handle give the
    // same figures.
    return kestrune::capi::CopyToCaller(snapshot->totals, pTotals, KESTRUNE_TRAFFIC_TOTALS_V1_SIZE);
}

extern "C" void WINAPI KestruneReleaseTraffic(HKESTRUNE_TRAFFIC hTraffic) {
    kestrune::handles::Release(hTraffic, kKind);
}
