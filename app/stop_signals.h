// SIGINT, SIGTERM and SIGHUP ask the player to stop the way ESC does: the poll
// loop sees the request, and the song is freed and the terminal restored
// before the process ends. A second request while stopping ends it at once.
#pragma once

// Signals ignored when the program starts (a background job of a script) stay ignored.
void stopSignalsInstall();
// The first stop signal received, or 0.
int stopSignalReceived();
// Ends the process by the given signal with its default action, so that the
// caller sees it died of that signal (a shell reports 128 + the number).
[[noreturn]] void stopSignalRaiseAgain(int signal);
