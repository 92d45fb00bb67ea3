// A process-wide object that is built at first use and never destroyed.
// The library's threads (a watch's, an operation's, a request's) may still
// run while the process ends: in a program that links the library's
// sources, the runtime destroys function statics at exit while those
// threads go on, and a table or lock destroyed under them is a crash. An
// object that is never destroyed is still there for them; the process's
// end frees its memory.
#ifndef KESTRUNE_NO_DESTRUCTOR_H
#define KESTRUNE_NO_DESTRUCTOR_H

#include <new>
#include <utility>

namespace kestrune {

template <typename T>
class NoDestructor {
public:
    template <typename... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &**this; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kestrune

#endif  // KESTRUNE_NO_DESTRUCTOR_H
