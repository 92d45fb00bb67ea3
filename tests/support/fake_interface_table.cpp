/*
 * Serves GetIfTable from the rows of the live FakeInterfaceTable, which its constructor publishes
 * in g_current. Each call is logged, then either told the size needed or filled. Rows are read
 * afresh each time, so a test may change them between calls.
 */
#include "support/fake_interface_table.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace kestrune::test {

namespace {

FakeInterfaceTable* g_current = nullptr;

std::string CallText(const MIB_IFTABLE* table, const ULONG* size, BOOL order) {
    return std::string("GetIfTable table=") + (table == nullptr ? "null" : "block") +
           " size=" + (size == nullptr ? "null" : std::to_string(*size)) + " order=" + std::to_string(order);
}

DWORD WINAPI FakeGetIfTable(PMIB_IFTABLE table, PULONG size, BOOL order) {
    const FakeInterfaceTable& fake = *g_current;
    RecordCall(CallText(table, size, order));
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    const ULONG needed = fake.BlockSize();
    if (table == nullptr || *size < needed) {
        *size = needed;
        return fake.sizeQueryResult;
    }
    if (fake.fillResult != NO_ERROR) return fake.fillResult;
    // Only the count follows claimedEntries: with two rows and a claim of five, two rows are
    // written.
    table->dwNumEntries = fake.claimedEntries != 0 ? fake.claimedEntries : static_cast<DWORD>(fake.rows.size());
    for (size_t i = 0; i < fake.rows.size(); ++i) {
        MIB_IFROW& row = table->table[i];
        std::memset(&row, 0, sizeof row);
        row.dwIndex = fake.rows[i].index;
        row.dwType = fake.rows[i].type;
        row.dwInOctets = fake.rows[i].inOctets;
        row.dwOutOctets = fake.rows[i].outOctets;
    }
    return NO_ERROR;
}

}  // namespace

FakeInterfaceTable::FakeInterfaceTable() {
    g_current = this;
    calls_->GetIfTable = &FakeGetIfTable;
}

FakeInterfaceTable::~FakeInterfaceTable() { g_current = nullptr; }

ULONG FakeInterfaceTable::BlockSize() const {
    // MIB_IFTABLE already contains one row, so its sizeof would count one too many; without rows
    // the block is just the 4-byte count.
    return static_cast<ULONG>(offsetof(MIB_IFTABLE, table) + rows.size() * sizeof(MIB_IFROW));
}

}  // namespace kestrune::test
