#include "platform/lock.h"

#include <mutex>

struct PlatformLock {
    std::mutex mutex;
};

PlatformLock* lockCreate() { return new PlatformLock; }

void lockAcquire(PlatformLock* lock) { lock->mutex.lock(); }

void lockRelease(PlatformLock* lock) { lock->mutex.unlock(); }
