// A slim reader/writer lock held for a scope. The lock needs no set-up and
// no tear-down, so it is usable from the first call on any thread, and it
// comes from the system itself (no threading runtime to ship beside the
// library).
#ifndef KESTRUNE_SLIM_LOCK_H
#define KESTRUNE_SLIM_LOCK_H

#include <windows.h>

namespace kestrune {

class ExclusiveSlimLock {
public:
    explicit ExclusiveSlimLock(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveSlimLock() { ::ReleaseSRWLockExclusive(&lock_); }
    ExclusiveSlimLock(const ExclusiveSlimLock&) = delete;
    ExclusiveSlimLock& operator=(const ExclusiveSlimLock&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace kestrune

#endif  // KESTRUNE_SLIM_LOCK_H
