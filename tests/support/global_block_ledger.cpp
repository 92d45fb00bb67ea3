#include "support/global_block_ledger.h"

namespace kestrune::test {

namespace {

GlobalBlockLedger* g_current = nullptr;

HGLOBAL WINAPI LedgerGlobalAlloc(UINT flags, SIZE_T size) { return g_current->Allocate(flags, size); }

HGLOBAL WINAPI LedgerGlobalFree(HGLOBAL block) { return g_current->Free(block) ? nullptr : block; }

SIZE_T PageSize() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

GlobalBlockLedger::GlobalBlockLedger() {
    g_current = this;
    calls_->GlobalAlloc = &LedgerGlobalAlloc;
    calls_->GlobalFree = &LedgerGlobalFree;
}

GlobalBlockLedger::~GlobalBlockLedger() {
    // Blocks the code under test left behind are released here, so that one
    // failing test does not leak into the next.
    for (const auto& entry : live_) ::VirtualFree(entry.second, 0, MEM_RELEASE);
    g_current = nullptr;
}

void* GlobalBlockLedger::Allocate(UINT flags, SIZE_T size) {
    requests.push_back({flags, size});
    if (static_cast<int>(requests.size()) == failingRequest) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Fresh pages come zero-filled, which serves GMEM_ZEROINIT; the tests
    // check the flag itself in `requests`.
    const SIZE_T page = PageSize();
    const SIZE_T dataPages = (size + page - 1) / page;
    BYTE* pages = static_cast<BYTE*>(::VirtualAlloc(nullptr, (dataPages + 1) * page, MEM_RESERVE, PAGE_NOACCESS));
    if (pages == nullptr) return nullptr;
    if (dataPages > 0 && ::VirtualAlloc(pages, dataPages * page, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        ::VirtualFree(pages, 0, MEM_RELEASE);
        return nullptr;
    }
    void* block = pages + dataPages * page - size;
    live_[block] = pages;
    return block;
}

bool GlobalBlockLedger::Free(void* block) {
    const auto entry = live_.find(block);
    if (entry == live_.end()) {
        ++foreignFrees;
        return false;
    }
    ::VirtualFree(entry->second, 0, MEM_RELEASE);
    live_.erase(entry);
    ++frees;
    return true;
}

}  // namespace kestrune::test
