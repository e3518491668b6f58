// The cost of the player's render loop with nothing to do: a real-time thread
// that wakes every 5 ms, as the render thread does, and goes back to sleep.
// bench/player_cpu runs it beside the players so that what the poll costs by
// itself on this machine can be told apart from the work around it. Runs
// until SIGTERM or SIGINT.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio_realtime.h"

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(5);  // the render thread's

std::atomic<bool> stopPolling{false};

}  // namespace

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the poller inherits the mask

    std::thread poller([] {
        while (!stopPolling.load(std::memory_order_acquire)) std::this_thread::sleep_for(pollInterval);
    });
    audioRequestRealtime(poller.native_handle());

    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopPolling.store(true, std::memory_order_release);
    poller.join();
    return 0;
}
