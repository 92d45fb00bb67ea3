// The one table of live handles of the C interface. Every handle the
// interface issues is registered here with its kind; every accessor and
// release function looks its handle up here before anything is read through
// it, so a handle of another kind, one already released or one never issued
// is told apart without touching memory the library does not own.
//
// A handle is an opaque number, not the object's address: numbers are never
// reused while the process lives (short of 2^30 issues on 32-bit, and even
// then a live number is skipped), so a released handle cannot come to name a
// later object. A lookup hands out shared ownership: an object released on
// one thread while another reads it stays alive until that read ends, and
// every lookup after the release fails.
#ifndef KESTRUNE_HANDLE_TABLE_H
#define KESTRUNE_HANDLE_TABLE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kestrune::handles {

// The kinds of handle the C interface issues. Values are never reused.
enum class Kind : std::uint32_t {
    Adapters = 1,
    Traffic = 2,
    Watch = 3,
    Files = 4,
    Shortcut = 5,
    Hardware = 6,
    ConfigurationApply = 7,
    Routes = 8,
    Neighbours = 9,
    Endpoints = 10,
    Statistics = 11,
    Diagnosis = 12,
    Quality = 13,
    Reachability = 14,
    Throughput = 15,
};

// Registers `object` under a fresh handle of `kind`; the table owns it from
// now on. Throws std::bad_alloc when memory runs out (the object is then
// destroyed): callers run inside capi::Guarded.
std::uintptr_t RegisterObject(Kind kind, std::shared_ptr<void> object);

// The object behind `handle` when it is live and of `kind`; else null.
std::shared_ptr<void> FindObject(std::uintptr_t handle, Kind kind) noexcept;

// Takes `handle` out of the table when it is live and of `kind`, giving its
// object (destroyed once the last reader lets go); else null, and the table
// is unchanged.
std::shared_ptr<void> UnregisterObject(std::uintptr_t handle, Kind kind) noexcept;

// How many handles are live (for the tests: every cycle of get and release
// leaves the table as it was).
std::size_t LiveCount() noexcept;

// Typed faces of the above. `Handle` is the header's opaque pointer type.
template <class Handle, class Object>
Handle Register(Kind kind, std::unique_ptr<Object> object) {
    std::shared_ptr<void> shared(std::move(object));
    return reinterpret_cast<Handle>(RegisterObject(kind, std::move(shared)));
}

template <class Object, class Handle>
std::shared_ptr<Object> Find(Handle handle, Kind kind) noexcept {
    return std::static_pointer_cast<Object>(FindObject(reinterpret_cast<std::uintptr_t>(handle), kind));
}

// The accessors' rule: ERROR_INVALID_PARAMETER for a null handle,
// ERROR_INVALID_HANDLE for one that is not a live handle of `kind`, else
// ERROR_SUCCESS with the object.
template <class Object, class Handle>
std::shared_ptr<Object> Lookup(Handle handle, Kind kind, DWORD& result) noexcept {
    if (handle == nullptr) {
        result = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto object = Find<Object>(handle, kind);
    result = object ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    return object;
}

// The release functions' rule: a live handle of `kind` is taken out and its
// object destroyed (once no reader holds it); anything else is ignored.
template <class Handle>
void Release(Handle handle, Kind kind) noexcept {
    UnregisterObject(reinterpret_cast<std::uintptr_t>(handle), kind);
}

}  // namespace kestrune::handles

#endif  // KESTRUNE_HANDLE_TABLE_H
