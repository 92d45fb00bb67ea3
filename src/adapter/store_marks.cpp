#include "store_marks.h"

#include <vector>

#include "interrupted_store.h"
#include "journal_text.h"

namespace kestrune {

namespace {

const wchar_t kSectionName[] = L"Global\\Kestrune.ConfigurationStores.1";

// Reads of the shared words with a full barrier, in the order written.
LONG Load(volatile LONG& word) { return ::InterlockedCompareExchange(const_cast<LONG*>(&word), 0, 0); }

struct SharedMarks {
    std::unique_ptr<StoreMarks> marks;
    DWORD error = ERROR_SUCCESS;
};

}  // namespace

void MarkStoreBegun(StoreMarkSlot* slot) {
    if (slot != nullptr) ::InterlockedExchange(const_cast<LONG*>(&slot->busy), 1);
}

void MarkStoreFinished(StoreMarkSlot* slot) {
    if (slot == nullptr) return;
    ::InterlockedIncrement(const_cast<LONG*>(&slot->finished));
    ::InterlockedExchange(const_cast<LONG*>(&slot->busy), 0);
}

bool StoreMarkedBusy(const StoreMarkSlot* slot) {
    return slot != nullptr && Load(const_cast<StoreMarkSlot*>(slot)->busy) != 0;
}

StoreMarks::StoreMarks(UniqueHandle section, UniqueView view, std::wstring scanName)
    : section_(std::move(section)),
      view_(std::move(view)),
      table_(static_cast<StoreMarkTable*>(view_.get())),
      scanName_(std::move(scanName)) {}

UniqueHandle StoreMarks::ScanMutex() const {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, scanName_.c_str());
    if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
        mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, scanName_.c_str());
    return UniqueHandle(mutex);
}

JournalRemoval::JournalRemoval(StoreMarks* marks) {
    if (marks == nullptr || Load(marks->Table().ready) != 0) return;
    scan_ = marks->ScanMutex();
    if (!scan_) {
        result_ = ::GetLastError();
        return;
    }
    const DWORD waited = ::WaitForSingleObject(scan_.get(), 30000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_) result_ = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : ::GetLastError();
}

JournalRemoval::~JournalRemoval() {
    if (held_) ::ReleaseMutex(scan_.get());
}

std::unique_ptr<StoreMarks> StoreMarks::Open(const wchar_t* sectionName, DWORD* error) {
    HANDLE made = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StoreMarkTable),
                                       sectionName);
    // Made by another account: open it for what a reader and a store need.
    if (made == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
        made = ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, sectionName);
    UniqueHandle section(made);
    // A section of the name that is smaller than the table maps no view.
    UniqueView view(section ? ::MapViewOfFile(made, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(StoreMarkTable))
                            : nullptr);
    if (!view) {
        if (error != nullptr) *error = ::GetLastError();
        return nullptr;
    }
    return std::unique_ptr<StoreMarks>(
        new StoreMarks(std::move(section), std::move(view), std::wstring(sectionName) + L".Scan"));
}

StoreMarks* StoreMarks::Shared(DWORD* error) {
    static SharedMarks shared = [] {
        SharedMarks made;
        made.marks = Open(kSectionName, &made.error);
        if (made.marks && Load(made.marks->table_->ready) == 0) made.marks->MarkLeftJournals();
        return made;
    }();
    if (!shared.marks && error != nullptr) *error = shared.error;
    return shared.marks.get();
}

StoreMarkSlot* StoreMarks::Find(std::uint64_t key, bool claim) {
    if (key == 0) return nullptr;
    const LONG64 wanted = static_cast<LONG64>(key);
    for (unsigned probe = 0; probe < kStoreMarkSlots; ++probe) {
        StoreMarkSlot& slot = table_->slots[(key + probe) % kStoreMarkSlots];
        // Taking a free slot and looking at one are the same exchange; the
        // look writes nothing new.
        const LONG64 held =
            ::InterlockedCompareExchange64(const_cast<LONG64*>(&slot.key), claim ? wanted : 0, 0);
        if (held == wanted || (held == 0 && claim)) return &slot;
        // Slots are taken in probe order and never given up: a free one ends the search.
        if (held == 0) return nullptr;
    }
    if (claim) ::InterlockedExchange(const_cast<LONG*>(&table_->full), 1);
    return nullptr;
}

bool StoreMarks::BeginRead(std::uint64_t key, ReadStamp& stamp) {
    if (key == 0) return false;
    if (Load(table_->ready) == 0) {
        MarkLeftJournals();
        if (Load(table_->ready) == 0) return false;
    }
    stamp.slot = Find(key, false);
    if (stamp.slot == nullptr) return Load(table_->full) == 0;
    // The count before the mark: a store that finishes between the two
    // changes the count the end compares with.
    stamp.finished = Load(stamp.slot->finished);
    return Load(stamp.slot->busy) == 0;
}

bool StoreMarks::EndRead(std::uint64_t key, const ReadStamp& stamp) {
    StoreMarkSlot* const slot = Find(key, false);
    if (slot != stamp.slot) return false;
    if (slot == nullptr) return Load(table_->full) == 0;
    // The mark before the count: a store that began during the reading is
    // either still marked or has counted itself finished.
    return Load(slot->busy) == 0 && Load(slot->finished) == stamp.finished;
}

void StoreMarks::MarkLeftJournals() {
    // No journal goes while the key is listed, so the listing skips none;
    // one made meanwhile is listed twice at most.
    const UniqueHandle scan = ScanMutex();
    if (!scan) return;
    const DWORD waited = ::WaitForSingleObject(scan.get(), 30000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
    if (Load(table_->ready) == 0) {
        bool sure = true;
        HKEY opened = nullptr;
        const LONG result =
            ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_READ | KEY_WOW64_64KEY, &opened);
        if (result == ERROR_SUCCESS) {
            const UniqueHkey journal(opened);
            std::vector<char> name(16384);
            for (DWORD index = 0;; ++index) {
                DWORD length = static_cast<DWORD>(name.size());
                const LONG listed =
                    ::RegEnumValueA(opened, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
                if (listed == ERROR_NO_MORE_ITEMS) break;
                if (listed != ERROR_SUCCESS) {
                    sure = false;
                    break;
                }
                const std::string adapterName(name.data(), length);
                // A name beyond ASCII may not come back as the bytes it was
                // written with, so its slot is not known for sure.
                for (const char c : adapterName)
                    if (static_cast<unsigned char>(c) >= 0x80) sure = false;
                MarkStoreBegun(Claim(AdapterStoreKey(adapterName)));
            }
        } else if (result != ERROR_FILE_NOT_FOUND) {
            sure = false;
        }
        if (sure) ::InterlockedExchange(const_cast<LONG*>(&table_->ready), 1);
    }
    ::ReleaseMutex(scan.get());
}

}  // namespace kestrune
