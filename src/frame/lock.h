// The library's one lock: a critical section held for the length of a scope.
// Not the C++ runtime's mutex, which would bring in a threads library the
// DLL does not ship, and not the slim reader/writer lock, whose functions
// exist only from Windows Vista on: a static import of them would keep the
// library from loading on older systems, where its older exports are to
// work.
#ifndef KESTRUNE_LOCK_H
#define KESTRUNE_LOCK_H

#include <windows.h>

namespace kestrune {

class Lock {
public:
    Lock() { ::InitializeCriticalSection(&section_); }
    ~Lock() { ::DeleteCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds a Lock from construction to the end of the scope.
class Held {
public:
    explicit Held(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Lock& lock_;
};

}  // namespace kestrune

#endif  // KESTRUNE_LOCK_H
