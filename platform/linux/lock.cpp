/*
 * Backs each lock with a heap-allocated std::mutex, reached through an opaque pointer that
 * lockDestroy frees.
 */
#include "platform/lock.h"

#include <mutex>
#include <new>

struct PlatformLock {
    std::mutex mutex;
};

PlatformLock* lockCreate() { return new (std::nothrow) PlatformLock; }

void lockDestroy(PlatformLock* lock) { delete lock; }

void lockAcquire(PlatformLock* lock) { lock->mutex.lock(); }

void lockRelease(PlatformLock* lock) { lock->mutex.unlock(); }
