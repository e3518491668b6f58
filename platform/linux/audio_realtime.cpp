#include "platform/linux/audio_realtime.h"

#include <sched.h>

#include <algorithm>

namespace {
// Above ordinary threads, below the system's own interrupt and watchdog
// threads (1..99 on Linux): a busy render must not starve the machine.
constexpr int audioRealtimePriority = 10;
}  // namespace

bool audioRequestRealtime(pthread_t thread) {
    sched_param param{};
    param.sched_priority = std::clamp(audioRealtimePriority, sched_get_priority_min(SCHED_FIFO),
                                      sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0;
}
