// A lock for short sections that several threads may enter. The C++
// library of the Windows cross-compiler (MinGW-w64 with win32 threads) has
// no std::mutex, so each system gives its own.
#pragma once

struct PlatformLock;

// A new lock, free; null when memory is short.
PlatformLock* lockCreate();
// Releases a lock that no thread holds or waits for. Null does nothing.
void lockDestroy(PlatformLock* lock);
// Waits until the calling thread holds the lock. Not recursive.
void lockAcquire(PlatformLock* lock);
// Frees the lock the calling thread holds.
void lockRelease(PlatformLock* lock);

// Holds a lock for its scope.
struct LockHeld {
    explicit LockHeld(PlatformLock* held) : lock(held) { lockAcquire(lock); }
    ~LockHeld() { lockRelease(lock); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    PlatformLock* const lock;
};
