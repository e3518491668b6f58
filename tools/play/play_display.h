// What songbox-play shows while a song plays. On a terminal big enough: the
// view of the pattern (tools/play/pattern_view.h) on the alternate screen,
// brought up to date about 30 times a second. Otherwise, and always when
// standard output is not a terminal: the player's status line every 300 ms,
// as songbox prints it. The v key switches between the two; the view gives
// way to the status line while the terminal is below 40 columns or 8 lines,
// or while the program is a job in the background, and comes back after.
//
// Lines for the shell's screen (the songs' titles) are printed there; while
// the view is up, in the same write as its next frame, which leaves the
// alternate screen for them and enters it again, so that nothing flashes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "tools/play/pattern_view.h"
#include "tools/play/screen_frame.h"

struct Engine;

struct PlayDisplay {
    bool viewPossible = false;  // standard output is a terminal
    bool viewWanted = false;    // --view or --no-view, then the v key
    bool statusShown = false;   // a status line is on the screen, not yet ended by a line feed
    bool viewShown = false;     // the terminal is on the alternate screen, with the view
    ScreenSize size{};          // the terminal's, as last told
    std::string waitingLines;   // for the shell's screen, written with the next frame
    ScreenFrame frame;
    std::vector<ViewLine> lines;  // the next frame's; kept for the room of their strings
    std::string bytes;            // the next write; kept likewise
    std::chrono::steady_clock::time_point nextLook{};  // when the next frame or status line is due
};

// viewWanted: false after --no-view. Call once, after consoleOpen.
void displayOpen(PlayDisplay* display, bool viewWanted);
// Draws the view's frame or prints the status line when one is due; called
// at every poll of the keys.
void displayUpdate(PlayDisplay* display, const Engine* engine, const Song& song, ListPlace place, bool paused);
// The v key: nothing changes when standard output is not a terminal.
void displayToggleView(PlayDisplay* display);
// A line for the shell's screen, such as a song's title (without its line feed).
void displayPrintLine(PlayDisplay* display, const std::string& line);
// Before anything else is printed, such as a message on standard error: the
// status line is ended, the view left, the waiting lines printed.
void displayEnd(PlayDisplay* display);
