#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGBREAK};
// What a process ended by Ctrl+C reports: STATUS_CONTROL_C_EXIT.
constexpr UINT controlCExitStatus = 0xC000013A;

// Set by the handler, which the system runs on a thread of its own; read by
// the main thread's poll loop.
std::atomic<int> receivedSignal{0};

BOOL WINAPI onConsoleControl(DWORD event) {
    int signal = 0;
    if (event == CTRL_C_EVENT) signal = SIGINT;
    if (event == CTRL_BREAK_EVENT) signal = SIGBREAK;
    if (signal == 0) return FALSE;  // closing the console or logging off: the default ends the process
    int expected = 0;
    if (receivedSignal.compare_exchange_strong(expected, signal)) return TRUE;
    // Asked again while stopping: shutdown may be stuck, so end now.
    ExitProcess(controlCExitStatus);
}

}  // namespace

void stopSignalsInstall() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

std::span<const int> stopSignalNumbers() { return stopSignals; }

int stopSignalReceived() { return receivedSignal.load(); }

void stopSignalRaiseAgain(int) { ExitProcess(controlCExitStatus); }
