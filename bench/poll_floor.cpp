// The cost of the player's render loop with nothing to do: a thread started
// and paused exactly as the render thread is, waking every 5 ms and going
// back to sleep. bench/player_cpu runs it beside the players so that what the
// poll costs by itself on this machine can be told apart from the work around
// it. Runs until SIGTERM or SIGINT.
#include <signal.h>

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace {

constexpr uint32_t pollMilliseconds = 5;  // the render thread's

std::atomic<bool> stopPolling{false};

int poll(void*) {
    while (!stopPolling.load(std::memory_order_acquire)) sleepMilliseconds(pollMilliseconds);
    return 0;
}

}  // namespace

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the poller inherits the mask

    PlatformThread* poller = threadStartTimeCritical(poll, nullptr);
    if (poller == nullptr) return 1;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopPolling.store(true, std::memory_order_release);
    threadJoin(poller);
    return 0;
}
