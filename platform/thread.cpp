/*
 * Threads and sleeping over the C++ standard library; the heap handle made at the start owns the
 * std::thread until threadJoin frees it.
 */
#include "platform/thread.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/audio_realtime.h"

struct PlatformThread {
    std::thread thread;
};

PlatformThread* threadStartTimeCritical(int (*entry)(void*), void* argument) {
    auto* handle = new (std::nothrow) PlatformThread;
    if (handle == nullptr) return nullptr;
    try {
        handle->thread = std::thread(entry, argument);
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    audioRequestRealtime(handle->thread.native_handle());
    return handle;
}

void threadJoin(PlatformThread* handle) {
    handle->thread.join();
    // Destroying a std::thread that is still joinable terminates the program, so the join must
    // come first.
    delete handle;
}

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
