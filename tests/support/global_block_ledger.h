// Takes the library's GlobalAlloc and GlobalFree for the length of a scope:
// counts the blocks handed out and freed, can make an allocation fail, and
// places every block at the very end of its own pages, in front of a page
// that cannot be touched, so that reading one byte past a block ends the
// test program with an access violation instead of passing unseen.
//
//   GlobalBlockLedger blocks;
//   ... exercise the library ...
//   EXPECT_EQ(0u, blocks.Live());
#ifndef KESTRUNE_GLOBAL_BLOCK_LEDGER_H
#define KESTRUNE_GLOBAL_BLOCK_LEDGER_H

#include <windows.h>

#include <map>
#include <vector>

#include "support/scoped_system_calls.h"

namespace kestrune::test {

struct BlockRequest {
    UINT flags = 0;
    SIZE_T size = 0;
};

class GlobalBlockLedger {
public:
    GlobalBlockLedger();
    ~GlobalBlockLedger();
    GlobalBlockLedger(const GlobalBlockLedger&) = delete;
    GlobalBlockLedger& operator=(const GlobalBlockLedger&) = delete;

    // Every allocation asked for, in order, failed ones included.
    std::vector<BlockRequest> requests;
    // The allocation with this number (1 = the first) fails; 0: none.
    int failingRequest = 0;
    // Blocks freed, and frees of anything the ledger did not hand out.
    int frees = 0;
    int foreignFrees = 0;

    // Blocks handed out and not yet freed.
    size_t Live() const { return live_.size(); }

    // For the replacements.
    void* Allocate(UINT flags, SIZE_T size);
    bool Free(void* block);

private:
    std::map<void*, void*> live_;  // block -> its pages
    ScopedSystemCalls calls_;
};

}  // namespace kestrune::test

#endif  // KESTRUNE_GLOBAL_BLOCK_LEDGER_H
