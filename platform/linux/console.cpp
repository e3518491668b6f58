// The terminal is changed lazily: each poll first makes sure the keyboard mode
// is on, and only while the process is in the terminal's foreground, so a run
// in the background never stops on SIGTTOU or SIGTTIN, and after Ctrl-Z and
// fg the mode comes back by itself.
#include "platform/console.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int inputFd = STDIN_FILENO;

constexpr uint8_t escapeCode = 27;
constexpr uint8_t csiIntroducer = '[';   // ESC [ parameters final: arrows, function keys
constexpr uint8_t ss3Introducer = 'O';   // ESC O final: arrows in application mode
constexpr uint8_t csiFinalFirst = 0x40;
constexpr uint8_t csiFinalLast = 0x7E;
constexpr int escapeSequenceMaxBytes = 32;  // what one key can send; anything longer is cut
constexpr uint8_t arrowRightFinal = 'C';     // the last byte of the arrows' sequences
constexpr uint8_t arrowLeftFinal = 'D';

// Signals that end the process: the terminal is restored, then the handler
// that was there before (the default, or a sanitizer's) takes over. SIGPIPE
// comes when whatever reads the output (| head) has gone.
constexpr int fatalSignals[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGPIPE};
struct sigaction previousFatalActions[std::size(fatalSignals)];

// Main thread only.
pthread_t consoleThread;  // the thread that polls keys; Ctrl-Z is handled there
bool inputIsTerminal = false;
bool inputEnded = false;
int pendingByte = -1;  // read ahead while telling the ESC key from a sequence; -1 none

// savedTerminal is written before terminalChanged is set and read only after
// it is cleared, by the main thread or by a signal handler on any thread.
termios savedTerminal;
std::atomic<bool> terminalChanged{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from signal handlers");

using Restore = void (*)();
// Set once by the main thread, read by consoleClose on any thread.
std::atomic<Restore> alsoRestore{nullptr};
static_assert(std::atomic<Restore>::is_always_lock_free, "used from signal handlers");
bool guardsInstalled = false;  // main thread only

enum class Input { byte, none, ended };

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void installHandler(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, previous);
}

void onFatalSignal(int signal) {
    consoleClose();
    for (size_t i = 0; i < std::size(fatalSignals); ++i) {
        if (fatalSignals[i] == signal) sigaction(signal, &previousFatalActions[i], nullptr);
    }
    // Delivered through the previous handler once this one returns; a fault
    // that is not raised simply happens again.
    raise(signal);
}

void onTerminalStop(int signal) {
    int savedErrno = errno;
    if (!pthread_equal(pthread_self(), consoleThread)) {
        // Handled on the polling thread, which holds it back while it
        // changes the terminal (see applyKeyboardMode).
        pthread_kill(consoleThread, signal);
        errno = savedErrno;
        return;
    }
    consoleClose();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, signal);
    pthread_sigmask(SIG_UNBLOCK, &stopSet, nullptr);
    raise(signal);  // the process stops here until it is continued
    installHandler(signal, onTerminalStop, nullptr);
    errno = savedErrno;
}

void installTerminalGuards() {
    if (guardsInstalled) return;  // twice would make our own handler the one to hand on to
    guardsInstalled = true;
    for (size_t i = 0; i < std::size(fatalSignals); ++i) {
        if (!ignoredAtStart(fatalSignals[i])) {
            installHandler(fatalSignals[i], onFatalSignal, &previousFatalActions[i]);
        }
    }
    if (!ignoredAtStart(SIGTSTP)) installHandler(SIGTSTP, onTerminalStop, nullptr);
    std::atexit(consoleClose);
}

bool inTerminalForeground() { return tcgetpgrp(inputFd) == getpgrp(); }

// Non-canonical input without echo, reads that never wait.
void applyKeyboardMode() {
    if (terminalChanged.load() || !inTerminalForeground()) return;
    termios settings;
    if (tcgetattr(inputFd, &settings) != 0) return;
    savedTerminal = settings;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // A stop handled between the flag and the change would restore the
    // terminal before it was changed, clear the flag, and leave the change to
    // be made after fg with nobody to undo it. SIGTSTP waits until both are done.
    sigset_t stopSet;
    sigset_t previousMask;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stopSet, &previousMask);
    terminalChanged.store(true);
    if (tcsetattr(inputFd, TCSANOW, &settings) != 0) terminalChanged.store(false);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

// One byte when one can be read at once. Sets inputEnded at the end of input.
Input readWaitingByte(uint8_t* byte) {
    if (pendingByte >= 0) {
        *byte = static_cast<uint8_t>(pendingByte);
        pendingByte = -1;
        return Input::byte;
    }
    pollfd input{inputFd, POLLIN, 0};
    int ready = poll(&input, 1, 0);
    if (ready == 0 || (ready < 0 && (errno == EINTR || errno == EAGAIN))) return Input::none;
    if (ready > 0 && (input.revents & POLLNVAL) == 0) {
        ssize_t count = read(inputFd, byte, 1);
        if (count == 1) return Input::byte;
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return Input::none;
        // In this mode a terminal reads nothing when no key is waiting; only a
        // pipe or a file reads nothing at its end.
        if (count == 0 && inputIsTerminal && (input.revents & POLLHUP) == 0) return Input::none;
    }
    inputEnded = true;
    return Input::ended;
}

// A sequence's last byte, or the code of the arrow key that ends with it.
uint8_t arrowOr(uint8_t final) {
    if (final == arrowRightFinal) return consoleKeyRight;
    if (final == arrowLeftFinal) return consoleKeyLeft;
    return final;
}

// After an ESC from a terminal: bytes that came with it make it a sequence,
// which is read whole. Yields 27 only for the ESC key alone.
uint8_t finishEscapeSequence() {
    uint8_t byte = escapeCode;
    if (readWaitingByte(&byte) != Input::byte) return escapeCode;
    if (byte == escapeCode) {
        pendingByte = byte;  // ESC pressed twice: this one is the next key
        return escapeCode;
    }
    if (byte == ss3Introducer) {
        uint8_t final = byte;
        readWaitingByte(&final);
        return final == escapeCode ? ss3Introducer : arrowOr(final);
    }
    if (byte != csiIntroducer) return byte;  // Alt with a key
    for (int i = 0; i < escapeSequenceMaxBytes; ++i) {
        uint8_t next = 0;
        if (readWaitingByte(&next) != Input::byte) break;
        if (next == escapeCode) {
            pendingByte = next;
            break;
        }
        byte = next;
        if (byte >= csiFinalFirst && byte <= csiFinalLast) return arrowOr(byte);
    }
    return byte;
}

}  // namespace

void consoleOpen() {
    consoleThread = pthread_self();
    inputIsTerminal = isatty(inputFd) != 0;
    if (inputIsTerminal) {
        installTerminalGuards();
        applyKeyboardMode();
    }
}

void consoleClose() {
    // Keys typed but not read are dropped rather than left for the shell.
    if (terminalChanged.exchange(false)) tcsetattr(inputFd, TCSAFLUSH, &savedTerminal);
    if (Restore restore = alsoRestore.load()) restore();
}

void consoleAlsoRestore(void (*restore)()) {
    alsoRestore.store(restore);
    installTerminalGuards();
}

bool consolePollKey(uint8_t* key) {
    if (inputEnded) return false;
    if (inputIsTerminal) {
        applyKeyboardMode();
        if (!terminalChanged.load()) return false;  // in the background: reading would stop us
    }
    uint8_t byte = 0;
    if (readWaitingByte(&byte) != Input::byte) return false;
    if (inputIsTerminal && byte == escapeCode) byte = finishEscapeSequence();
    *key = byte;
    return true;
}
