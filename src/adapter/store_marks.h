// Marks of the stores of adapters' TCP/IP values, in a section of shared
// memory that every process of the library maps (both architectures): per
// adapter, a count of the stores finished and a mark while one is in
// progress. A reader looks at them before and after it reads the values and
// needs neither the store lock nor the journal when they say that no store
// of the adapter was in progress or finished in between; else it reads
// again under the lock. Only holders of the adapter's store lock change its
// marks (the scan below only raises them), so a store that is killed leaves
// its mark up until the next holder, who takes the abandoned lock over, has
// put the values back.
//
// A section made anew (after a reboot, or once every process that had it
// ended) knows nothing of journals left from before: until one scan of the
// journal key has marked each of them in progress, no reader goes without
// the lock. Removing a value shifts the listing past the next one, so until
// then every removal of a journal waits for the scan (the section's scan
// mutex); values made meanwhile are those of marked stores.
#ifndef KESTRUNE_STORE_MARKS_H
#define KESTRUNE_STORE_MARKS_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "../frame/unique_any.h"

namespace kestrune {

// One adapter's marks. Key 0 is a free slot (an adapter whose key is 0
// always reads under the lock).
struct StoreMarkSlot {
    volatile LONG64 key;
    volatile LONG finished;  // stores finished, counted round
    volatile LONG busy;      // 1 from before a store's first write until its journal is gone
};

constexpr unsigned kStoreMarkSlots = 4096;

// The section's layout, the same on both architectures.
struct StoreMarkTable {
    volatile LONG ready;  // 1 once the journals left from before were marked
    volatile LONG full;   // 1 once an adapter found no free slot: unmarked adapters read under the lock
    LONG reserved[2];
    StoreMarkSlot slots[kStoreMarkSlots];
};
// Both architectures map one table: no field may move between them.
static_assert(sizeof(StoreMarkSlot) == 16 && offsetof(StoreMarkSlot, busy) == 12, "one slot layout");
static_assert(offsetof(StoreMarkTable, slots) == 16 && sizeof(StoreMarkTable) == 16 + 16 * kStoreMarkSlots,
              "one table layout");

// What a reader saw before reading the values.
struct ReadStamp {
    StoreMarkSlot* slot = nullptr;  // none: the adapter had no slot
    LONG finished = 0;
};

class StoreMarks {
public:
    // The marks every process of the library shares (the section
    // "Global\Kestrune.ConfigurationStores.1", mapped once for the
    // process's life); null when the section cannot be made or opened for
    // reading and writing, `error` then says why.
    static StoreMarks* Shared(DWORD* error = nullptr);
    // Of a section of another name (for tests); null when it fails.
    static std::unique_ptr<StoreMarks> Open(const wchar_t* sectionName, DWORD* error = nullptr);

    // A reader: false when it must read under the lock (the left journals
    // not yet marked, a store in progress, the table full without the
    // adapter); else `stamp` for EndRead.
    bool BeginRead(std::uint64_t key, ReadStamp& stamp);
    // Whether no store of the adapter began or finished since BeginRead.
    bool EndRead(std::uint64_t key, const ReadStamp& stamp);

    // The adapter's slot; null when it has none. With `claim` (and the
    // adapter's store lock held) taken when it has none: null then when
    // the table is full (marked full from then on) or the key is 0.
    StoreMarkSlot* Find(std::uint64_t key, bool claim = false);
    StoreMarkSlot* Claim(std::uint64_t key) { return Find(key, true); }
    // Marks every journal the journal key holds in progress, then the table
    // ready (when every name was plain ASCII, whose slot is known for sure).
    void MarkLeftJournals();
    // The scan mutex, made or opened; null when neither works.
    UniqueHandle ScanMutex() const;

    StoreMarkTable& Table() { return *table_; }

private:
    StoreMarks(UniqueHandle section, UniqueView view, std::wstring scanName);

    UniqueHandle section_;
    UniqueView view_;
    StoreMarkTable* table_;
    std::wstring scanName_;
};

// Held around the removal of a journal value: the section's scan mutex
// while its left journals are not yet marked, nothing after.
class JournalRemoval {
public:
    explicit JournalRemoval(StoreMarks* marks);
    ~JournalRemoval();
    JournalRemoval(const JournalRemoval&) = delete;
    JournalRemoval& operator=(const JournalRemoval&) = delete;
    // ERROR_SUCCESS when the removal may go ahead; else why not.
    DWORD Result() const { return result_; }

private:
    UniqueHandle scan_;
    bool held_ = false;
    DWORD result_ = ERROR_SUCCESS;
};

// With the slot's store lock held (a null slot: nothing to mark).
void MarkStoreBegun(StoreMarkSlot* slot);
void MarkStoreFinished(StoreMarkSlot* slot);
bool StoreMarkedBusy(const StoreMarkSlot* slot);

}  // namespace kestrune

#endif  // KESTRUNE_STORE_MARKS_H
