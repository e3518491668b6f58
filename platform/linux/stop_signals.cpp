#include "platform/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/console.h"

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int shellSignalStatusBase = 128;  // exit status a shell gives to death by signal N: 128 + N

// Set by the handler on any thread, read by the main thread's poll loop.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void restoreDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void onStopSignal(int signal) {
    int expected = 0;
    if (receivedSignal.compare_exchange_strong(expected, signal)) return;
    // Asked again while stopping: shutdown may be stuck, so end now.
    consoleClose();
    restoreDefaultAction(signal);
    raise(signal);
}

}  // namespace

void stopSignalsInstall() {
    for (int signal : stopSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

std::span<const int> stopSignalNumbers() { return stopSignals; }

int stopSignalReceived() { return receivedSignal.load(); }

void stopSignalRaiseAgain(int signal) {
    restoreDefaultAction(signal);
    raise(signal);
    std::_Exit(shellSignalStatusBase + signal);  // not reached: the default action ends the process
}
