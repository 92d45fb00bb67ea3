#include "handle_table.h"

#include <new>
#include <unordered_map>

namespace kestrune::handles {
namespace {

struct Entry {
    Kind kind;
    std::shared_ptr<void> object;
};

// The table and its lock. A critical section rather than a slim
// reader/writer lock: those exist only from Windows Vista on, and a static
// import of them would keep the library from loading on older systems,
// where its older exports are to work. Every hold is a few instructions.
struct Table {
    Table() { ::InitializeCriticalSection(&lock); }
    ~Table() { ::DeleteCriticalSection(&lock); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    CRITICAL_SECTION lock;
    std::unordered_map<std::uintptr_t, Entry> live;
    // Handles step by 4 so that they look like aligned pointers to a
    // debugger, and start away from the small numbers a careless caller
    // might pass.
    std::uintptr_t next = 0x10000;
};

Table& TheTable() {
    static Table table;
    return table;
}

class Locked {
public:
    explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { ::EnterCriticalSection(&lock_); }
    ~Locked() { ::LeaveCriticalSection(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

}  // namespace

std::uintptr_t RegisterObject(Kind kind, std::shared_ptr<void> object) {
    Table& table = TheTable();
    // The object is destroyed outside the lock when the insertion fails.
    std::shared_ptr<void> held = std::move(object);
    Locked lock(table.lock);
    std::uintptr_t handle;
    do {
        handle = table.next;
        table.next += 4;
        if (table.next == 0) table.next = 0x10000;
    } while (table.live.count(handle) != 0);
    table.live.emplace(handle, Entry{kind, held});
    return handle;
}

std::shared_ptr<void> FindObject(std::uintptr_t handle, Kind kind) noexcept {
    Table& table = TheTable();
    Locked lock(table.lock);
    const auto found = table.live.find(handle);
    if (found == table.live.end() || found->second.kind != kind) return nullptr;
    return found->second.object;
}

std::shared_ptr<void> UnregisterObject(std::uintptr_t handle, Kind kind) noexcept {
    Table& table = TheTable();
    std::shared_ptr<void> object;
    {
        Locked lock(table.lock);
        const auto found = table.live.find(handle);
        if (found == table.live.end() || found->second.kind != kind) return nullptr;
        object = std::move(found->second.object);
        table.live.erase(found);
    }
    return object;
}

std::size_t LiveCount() noexcept {
    Table& table = TheTable();
    Locked lock(table.lock);
    return table.live.size();
}

}  // namespace kestrune::handles
