// Single-owner wrapper for platform resources (handles, keys, blocks,
// modules). The traits say what the empty value is and how to release one,
// so "released on every path" holds by construction.
#ifndef KESTRUNE_UNIQUE_ANY_H
#define KESTRUNE_UNIQUE_ANY_H

#include <windows.h>

#include "system_calls.h"

namespace kestrune {

template <class Traits>
class UniqueAny {
public:
    using Value = typename Traits::Value;

    UniqueAny() = default;
    explicit UniqueAny(Value value) : value_(value) {}
    ~UniqueAny() { reset(); }

    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Value get() const { return value_; }
    bool valid() const { return value_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }

    // Releases what is held and takes `value` instead.
    void reset(Value value = Traits::invalid()) {
        if (valid()) Traits::close(value_);
        value_ = value;
    }
    Value release() {
        Value value = value_;
        value_ = Traits::invalid();
        return value;
    }

private:
    Value value_ = Traits::invalid();
};

struct HkeyTraits {
    using Value = HKEY;
    static Value invalid() { return nullptr; }
    static void close(Value key) { ::RegCloseKey(key); }
};
using UniqueHkey = UniqueAny<HkeyTraits>;

// Kernel handles whose empty value is null (events, threads).
struct HandleTraits {
    using Value = HANDLE;
    static Value invalid() { return nullptr; }
    static void close(Value handle) { sys::CloseHandle(handle); }
};
using UniqueHandle = UniqueAny<HandleTraits>;

// File and device handles, whose empty value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value handle) { sys::CloseHandle(handle); }
};
using UniqueFileHandle = UniqueAny<FileHandleTraits>;

struct GlobalBlockTraits {
    using Value = HGLOBAL;
    static Value invalid() { return nullptr; }
    static void close(Value block) { sys::GlobalFree(block); }
};
using UniqueGlobalBlock = UniqueAny<GlobalBlockTraits>;

struct ModuleTraits {
    using Value = HMODULE;
    static Value invalid() { return nullptr; }
    static void close(Value module) { sys::FreeLibrary(module); }
};
using UniqueModule = UniqueAny<ModuleTraits>;

// Directory listings opened by name (FindFirstFileA, FindFirstFileExW),
// as both the ANSI and the UTF-16 walks open them.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value listing) { sys::FindClose(listing); }
};
using UniqueFindHandle = UniqueAny<FindHandleTraits>;

// Views of file mappings (MapViewOfFile).
struct ViewTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value view) { ::UnmapViewOfFile(view); }
};
using UniqueView = UniqueAny<ViewTraits>;

}  // namespace kestrune

#endif  // KESTRUNE_UNIQUE_ANY_H
