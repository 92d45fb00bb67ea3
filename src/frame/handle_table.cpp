#include "handle_table.h"

#include <new>
#include <unordered_map>

#include "lock.h"
#include "no_destructor.h"

namespace kestrune::handles {
namespace {

struct Entry {
    Kind kind;
    std::shared_ptr<void> object;
};

// The table and its lock (every hold is a few instructions).
struct Table {
    Lock lock;
    std::unordered_map<std::uintptr_t, Entry> live;
    // Handles step by 4 so that they look like aligned pointers to a
    // debugger, and start away from the small numbers a careless caller
    // might pass.
    std::uintptr_t next = 0x10000;
};

Table& TheTable() {
    static NoDestructor<Table> table;
    return *table;
}

}  // namespace

std::uintptr_t RegisterObject(Kind kind, std::shared_ptr<void> object) {
    Table& table = TheTable();
    // The object is destroyed outside the lock when the insertion fails.
    std::shared_ptr<void> kept = std::move(object);
    Held locked(table.lock);
    std::uintptr_t handle;
    do {
        handle = table.next;
        table.next += 4;
        if (table.next == 0) table.next = 0x10000;
    } while (table.live.count(handle) != 0);
    table.live.emplace(handle, Entry{kind, kept});
    return handle;
}

std::shared_ptr<void> FindObject(std::uintptr_t handle, Kind kind) noexcept {
    Table& table = TheTable();
    Held locked(table.lock);
    const auto found = table.live.find(handle);
    if (found == table.live.end() || found->second.kind != kind) return nullptr;
    return found->second.object;
}

std::shared_ptr<void> UnregisterObject(std::uintptr_t handle, Kind kind) noexcept {
    Table& table = TheTable();
    std::shared_ptr<void> object;
    {
        Held locked(table.lock);
        const auto found = table.live.find(handle);
        if (found == table.live.end() || found->second.kind != kind) return nullptr;
        object = std::move(found->second.object);
        table.live.erase(found);
    }
    return object;
}

std::size_t LiveCount() noexcept {
    Table& table = TheTable();
    Held locked(table.lock);
    return table.live.size();
}

}  // namespace kestrune::handles
