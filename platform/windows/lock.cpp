#include "platform/lock.h"

#include <windows.h>

// A slim reader/writer lock, taken exclusively only: no kernel object, and
// nothing to release.
struct PlatformLock {
    SRWLOCK lock;
};

PlatformLock* lockCreate() { return new PlatformLock{SRWLOCK_INIT}; }

void lockAcquire(PlatformLock* lock) { AcquireSRWLockExclusive(&lock->lock); }

void lockRelease(PlatformLock* lock) { ReleaseSRWLockExclusive(&lock->lock); }
