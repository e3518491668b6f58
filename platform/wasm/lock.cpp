// The WebAssembly build runs on one thread (a page's or an AudioWorklet's),
// so there is never anyone to wait for.
#include "platform/lock.h"

struct PlatformLock {
    char unused;
};

PlatformLock* lockCreate() {
    static PlatformLock onlyLock;
    return &onlyLock;
}

void lockDestroy(PlatformLock*) {}

void lockAcquire(PlatformLock*) {}

void lockRelease(PlatformLock*) {}
