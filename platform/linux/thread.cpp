/*
 * Runs a thread from a heap record holding its entry and argument, and sleeps for whole
 * milliseconds. threadJoin frees the record once the thread has ended, so a started thread is
 * joined exactly once.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/audio_realtime.h"

struct PlatformThread {
    pthread_t thread;
    int (*entry)(void*);
    void* argument;
};

namespace {

constexpr long nanosecondsPerMillisecond = 1000000;
constexpr uint32_t millisecondsPerSecond = 1000;

void* runEntry(void* parameter) {
    auto* thread = static_cast<PlatformThread*>(parameter);
    thread->entry(thread->argument);
    return nullptr;
}

}  // namespace

PlatformThread* threadStartTimeCritical(int (*entry)(void*), void* argument) {
    auto* thread = static_cast<PlatformThread*>(std::calloc(1, sizeof(PlatformThread)));
    if (thread == nullptr) return nullptr;
    // Filled in before pthread_create, as the new thread may read them at once.
    thread->entry = entry;
    thread->argument = argument;
    if (pthread_create(&thread->thread, nullptr, runEntry, thread) != 0) {
        std::free(thread);
        return nullptr;
    }
    // The entry may already be running by now; a refusal does not fail the start.
    audioRequestRealtime(thread->thread);
    return thread;
}

void threadJoin(PlatformThread* thread) {
    pthread_join(thread->thread, nullptr);
    std::free(thread);
}

void sleepMilliseconds(uint32_t milliseconds) {
    // 1500 ms splits into 1 s and 500000000 ns, as nanosleep rejects a full second of nanoseconds.
    timespec left{static_cast<time_t>(milliseconds / millisecondsPerSecond),
                  static_cast<long>(milliseconds % millisecondsPerSecond) * nanosecondsPerMillisecond};
    // A signal handled meanwhile cuts the sleep short; the rest is slept on.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
