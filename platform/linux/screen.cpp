// The screen is watched through two flags that signal handlers set (a resize,
// a screen given back) and the main thread takes; the drawing itself is the
// main thread's.
#include "platform/screen.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/console.h"

namespace {

constexpr int outputFd = STDOUT_FILENO;
// Faults are the code's own doing and cannot wait; every other signal does
// while a frame is written.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// entered is stored by the main thread around its writes and exchanged by
// restoreScreen, from a signal handler on any thread; givenBack and resized
// are stored by handlers and taken by the main thread.
std::atomic<bool> entered{false};
std::atomic<bool> givenBack{false};
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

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
    if (!entered.exchange(false)) return;
    int savedErrno = errno;
    writeAll(screenLeaveText, sizeof screenLeaveText - 1);
    givenBack.store(true);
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
    // Marked before the bytes that enter go out, so that a way out taken
    // later leaves the screen; cleared once the ones that leave are out.
    if (enteredAfter) entered.store(true);
    bool whole = writeAll(bytes, count);
    if (!enteredAfter) entered.store(false);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return whole;
}
