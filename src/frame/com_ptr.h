// Owners for what the shell calls hand out: COM interface pointers, item ID
// lists (freed with the allocator they came from) and the calling thread's
// COM initialisation.
#ifndef KESTRUNE_COM_PTR_H
#define KESTRUNE_COM_PTR_H

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "unique_any.h"

namespace kestrune {

template <class Interface>
struct ComTraits {
    using Value = Interface*;
    static Value invalid() { return nullptr; }
    static void close(Value pointer) { pointer->Release(); }
};
// One reference to a COM interface, dropped with Release.
template <class Interface>
using ComPtr = UniqueAny<ComTraits<Interface>>;

struct TaskMemoryTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value block) { ::CoTaskMemFree(block); }
};
// A block of the COM task allocator that the shell handed out (a wide name,
// a known folder's path, a link's item ID list), freed with CoTaskMemFree.
using UniqueTaskMemory = UniqueAny<TaskMemoryTraits>;

// An item ID list owned by this code, freed with the allocator it came from
// (the allocator is borrowed and must outlive the list).
class UniqueItemIdList {
public:
    explicit UniqueItemIdList(IMalloc* allocator, LPITEMIDLIST list = nullptr) : allocator_(allocator), list_(list) {}
    ~UniqueItemIdList() { reset(); }
    UniqueItemIdList(const UniqueItemIdList&) = delete;
    UniqueItemIdList& operator=(const UniqueItemIdList&) = delete;

    LPITEMIDLIST get() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    void reset(LPITEMIDLIST list = nullptr) {
        if (list_ != nullptr) allocator_->Free(list_);
        list_ = list;
    }
    LPITEMIDLIST release() {
        LPITEMIDLIST list = list_;
        list_ = nullptr;
        return list;
    }

private:
    IMalloc* allocator_;
    LPITEMIDLIST list_;
};

// COM initialised on the calling thread (apartment-threaded) for the life of
// the object. Only an initialisation that succeeded (S_OK or S_FALSE) is
// undone, so a thread that already belonged to another concurrency model
// keeps it untouched.
class ComInitialization {
public:
    ComInitialization() : initialized_(SUCCEEDED(::CoInitialize(nullptr))) {}
    ~ComInitialization() {
        if (initialized_) ::CoUninitialize();
    }
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;

private:
    bool initialized_;
};

}  // namespace kestrune

#endif  // KESTRUNE_COM_PTR_H
