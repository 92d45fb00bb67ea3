// Scoped holds of a slim reader/writer lock, which needs no set-up and no
// tear-down, so it is usable from the first call on any thread and pulls
// in no threading library besides the system.
#ifndef KESTRUNE_SLIM_LOCK_H
#define KESTRUNE_SLIM_LOCK_H

#include <windows.h>

namespace kestrune {

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

class SharedLock {
public:
    explicit SharedLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
    ~SharedLock() { ReleaseSRWLockShared(&lock_); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace kestrune

#endif  // KESTRUNE_SLIM_LOCK_H
