#include "platform/lock.h"

#include <windows.h>

#include <new>

// A slim reader/writer lock, taken exclusively only: no kernel object, and
// nothing to release.
struct PlatformLock {
    SRWLOCK lock;
};

PlatformLock* lockCreate() { return new (std::nothrow) PlatformLock{SRWLOCK_INIT}; }

void lockDestroy(PlatformLock* lock) { delete lock; }

void lockAcquire(PlatformLock* lock) { AcquireSRWLockExclusive(&lock->lock); }

void lockRelease(PlatformLock* lock) { ReleaseSRWLockExclusive(&lock->lock); }
