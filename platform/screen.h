// The terminal on standard output as a screen that a program draws on whole:
// its size and its resizes, whether the program may draw there now, and
// frames written at once.
//
// A program that draws switches the terminal to its alternate screen, so that
// the screen it found (the shell's lines) comes back untouched when it
// leaves. It leaves with screenLeaveText; on the ways out that do not pass
// through the program's own end (Ctrl-Z, a fatal signal, a second stop
// signal, exit), the console's guards (platform/console.h) write the same
// text. On systems without such a terminal here (Windows) no screen is found
// and the program keeps to plain lines.
#pragma once

#include <cstddef>

// VT sequences, as xterm, the Linux console and the terminal emulators in use
// read them. Entering: the alternate screen, cleared, and the cursor hidden.
constexpr char screenEnterText[] = "\x1b[?1049h\x1b[?25l";
// Leaving: the end of any frame cut short (an update held back by the
// terminal is shown), plain rendition, the cursor shown, the screen found.
constexpr char screenLeaveText[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

struct ScreenSize {
    int columns;  // 0 when the terminal does not tell
    int lines;
};

// Call once, after consoleOpen. True when standard output is a terminal:
// its resizes are watched from then on, and a screen left entered is given
// back on every way out.
bool screenInit();
ScreenSize screenSize();
// True once after each change of the terminal's size since the last call.
bool screenTakeResize();
// The process may draw: it is in the foreground of the terminal, not a job
// in the background that would scribble over the shell's lines.
bool screenInForeground();
// True once after the alternate screen was given back on a way out (Ctrl-Z,
// then fg; or a way out that ends the process while the main thread draws).
// Whatever was drawn is gone: the next frame enters again and draws it all.
bool screenTakeGivenBack();

// Writes the bytes to the terminal in one write, with the asynchronous
// signals held back so that no handler cuts a frame in the middle of a
// sequence. entered: whether the terminal is on the alternate screen once
// they are written (they enter or leave it, or neither). Nothing is written
// once the screen was given back, until screenTakeGivenBack has been called:
// bytes made for the alternate screen would land on the shell's. False when
// the bytes were not all written.
bool screenWrite(const char* bytes, size_t count, bool entered);
