/*
 * Threads and sleeping over the Win32 API: one heap record carries the entry and its argument into
 * the new thread, and threadJoin frees it.
 */
#include "platform/thread.h"

#include <windows.h>

#include <cstdlib>

struct PlatformThread {
    HANDLE handle;
    int (*entry)(void*);
    void* argument;
};

namespace {

DWORD WINAPI runEntry(LPVOID parameter) {
    auto* thread = static_cast<PlatformThread*>(parameter);
    return static_cast<DWORD>(thread->entry(thread->argument));
}

}  // namespace

PlatformThread* threadStartTimeCritical(int (*entry)(void*), void* argument) {
    auto* thread = static_cast<PlatformThread*>(std::calloc(1, sizeof(PlatformThread)));
    if (thread == nullptr) return nullptr;
    // Both are set before CreateThread, since the new thread may read them before that call
    // returns.
    thread->entry = entry;
    thread->argument = argument;
    thread->handle = CreateThread(nullptr, 0, runEntry, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        std::free(thread);
        return nullptr;
    }
    SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
    return thread;
}

void threadJoin(PlatformThread* thread) {
    // runEntry reads the record on the other thread, so it is freed only after this wait.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    std::free(thread);
}

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }
