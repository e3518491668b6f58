// The console keyboard: key codes read without echo and without waiting.
//
// On a terminal, input is switched to non-canonical mode without echo while
// the program is in the terminal's foreground; the keyboard's signal keys
// (Ctrl-C, Ctrl-Z, Ctrl-\) keep working. The terminal's own settings come back
// at consoleClose, at exit, on Ctrl-Z (and are set again after the resume) and
// on a fatal signal. When standard input is not a terminal, its bytes are the
// key codes, read in the same way without waiting; the end of input is no key.
#pragma once

#include <cstdint>

// Call once, before the first consolePollKey.
void consoleOpen();
// Restores the terminal settings that consoleOpen found, then runs the
// restore given to consoleAlsoRestore. Safe to call again and from a signal
// handler.
void consoleClose();
// Has consoleClose also run restore, which must be safe in a signal handler:
// whatever else the program changed on the terminal (its screen) comes back
// on the same ways out. The guards of those ways out are installed here when
// consoleOpen did not (standard input not a terminal). Main thread, after
// consoleOpen; one restore for the life of the process.
void consoleAlsoRestore(void (*restore)());
// The left and right arrow keys yield these on every system. They are the
// codes of Ctrl-Z and Ctrl-backslash, which a terminal turns into signals instead.
constexpr uint8_t consoleKeyLeft = 0x1A;
constexpr uint8_t consoleKeyRight = 0x1C;

// Takes the next key code when one is waiting; false at once otherwise. On a
// terminal, a key that sends an escape sequence (arrows, function keys) is
// taken whole and yields the sequence's last byte, or consoleKeyLeft or
// consoleKeyRight for those arrows, so only the ESC key itself yields 27.
bool consolePollKey(uint8_t* key);
