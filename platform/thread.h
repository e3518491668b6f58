// The render thread and the pauses of the polling loops.
#pragma once

#include <cstdint>

struct PlatformThread;

// Starts entry(argument) on a new thread and asks the system to run it ahead
// of ordinary work, as audio must be (a refusal leaves it at normal priority).
// Null when no thread could be created.
PlatformThread* threadStartTimeCritical(int (*entry)(void*), void* argument);
// Waits for the thread to return and releases it.
void threadJoin(PlatformThread* thread);

// Suspends the calling thread for at least the given time.
void sleepMilliseconds(uint32_t milliseconds);
