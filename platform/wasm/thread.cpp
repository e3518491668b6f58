// No threads in the WebAssembly build: playback never gets as far as starting
// one (there is no device), and nothing waits on a clock.
#include "platform/thread.h"

PlatformThread* threadStartTimeCritical(int (*)(void*), void*) { return nullptr; }

void threadJoin(PlatformThread*) {}

void sleepMilliseconds(uint32_t) {}
