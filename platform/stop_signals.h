// Requests to stop from outside the keyboard poll: SIGINT, SIGTERM and SIGHUP
// on Linux; Ctrl+C and Ctrl+Break at a Windows console, reported as SIGINT
// and SIGBREAK. They ask the player to stop the way ESC does: the poll loop
// sees the request, and the song is freed and the terminal restored before
// the process ends. A second request while stopping ends it at once.
#pragma once

#include <span>

// Signals ignored when the program starts (a background job of a script) stay ignored.
void stopSignalsInstall();
// The first stop signal received, or 0.
int stopSignalReceived();
// Ends the process by the given signal with its default action, so that the
// caller sees it died of that signal (a shell reports 128 + the number; on
// Windows the status is that of a process ended by Ctrl+C, 0xC000013A).
[[noreturn]] void stopSignalRaiseAgain(int signal);

// The signals by which a user or the system asks any program to end.
std::span<const int> stopSignalNumbers();
