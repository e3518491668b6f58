// The screen is watched through flags that signal handlers set (a resize, a
// screen given back) and the main thread takes; the drawing itself is the
// main thread's. A way out may give the screen back from a handler on
// another thread while the main thread draws: the two take turns at the
// terminal, so that no frame follows the bytes that leave.
#include "platform/screen.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/console.h"

namespace {

constexpr int outputFd = STDOUT_FILENO;
// Faults are the code's own doing and cannot wait; every other signal does
// while a frame is written.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// How long a turn at the terminal is waited for: a write can hang on a
// terminal stopped by Ctrl-S, and a way out must not hang behind it for good.
constexpr int turnAttempts = 200;
constexpr long turnWaitNanoseconds = 1'000'000;

// Taken in turn by screenWrite (main thread, signals held) and restoreScreen
// (a signal handler, any thread), which alone change entered and set
// givenBack; the main thread takes givenBack and resized, which handlers set.
std::atomic<bool> terminalBusy{false};
std::atomic<bool> entered{false};
std::atomic<bool> givenBack{false};
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

// False when the turn did not come in time.
bool takeTurn() {
    for (int attempt = 0; attempt < turnAttempts; ++attempt) {
        if (!terminalBusy.exchange(true, std::memory_order_acquire)) return true;
        timespec wait{0, turnWaitNanoseconds};
        nanosleep(&wait, nullptr);
    }
    return false;
}

void endTurn() { terminalBusy.store(false, std::memory_order_release); }

// Every byte, through interruptions; false when the terminal refuses (hung up).
bool writeAll(const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(outputFd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Through consoleClose: on exit, a fatal signal, a second stop signal, Ctrl-Z.
void restoreScreen() {
    int savedErrno = errno;
    const bool turn = takeTurn();  // without it, on regardless: the way out comes first
    if (entered.exchange(false)) {
        writeAll(screenLeaveText, sizeof screenLeaveText - 1);
        givenBack.store(true);
    }
    if (turn) endTurn();
    errno = savedErrno;
}

void onResize(int) { resized.store(true); }

}  // namespace

bool screenInit() {
    if (isatty(outputFd) == 0) return false;
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    consoleAlsoRestore(restoreScreen);
    return true;
}

ScreenSize screenSize() {
    winsize size{};
    if (ioctl(outputFd, TIOCGWINSZ, &size) != 0) return {0, 0};
    return {size.ws_col, size.ws_row};
}

bool screenTakeResize() { return resized.exchange(false); }

bool screenInForeground() { return tcgetpgrp(outputFd) == getpgrp(); }

bool screenTakeGivenBack() { return givenBack.exchange(false); }

bool screenWrite(const char* bytes, size_t count, bool enteredAfter) {
    sigset_t held;
    sigset_t previous;
    sigfillset(&held);
    for (int fault : faultSignals) sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    bool whole = false;
    if (takeTurn()) {
        if (!givenBack.load()) {
            // Marked before the bytes that enter go out, so that a way out
            // taken later leaves the screen; cleared once those that leave are.
            if (enteredAfter) entered.store(true);
            whole = writeAll(bytes, count);
            if (!enteredAfter) entered.store(false);
        }
        endTurn();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return whole;
}
