#include "tools/play/play_display.h"

#include <cstdio>

#include "app/status_line.h"
#include "output/channel_records.h"
#include "output/play.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto statusInterval = std::chrono::milliseconds(300);
// 30 frames a second: the row shown is never more than a frame behind the
// row heard, and a frame that comes a poll late still leaves 25 a second.
constexpr auto frameInterval = std::chrono::microseconds(33333);

bool viewToShow(const PlayDisplay& display) {
    return display.viewPossible && display.viewWanted && patternViewFits(display.size) && screenInForeground();
}

void endStatusLine(PlayDisplay* display) {
    if (!display->statusShown) return;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    display->statusShown = false;
}

void printStatusLine(PlayDisplay* display, const Engine* engine) {
    std::fputs(formatStatusLine(getOrder(engine), getRow(engine), getTimeMs(engine)).text, stdout);
    std::fflush(stdout);
    display->statusShown = true;
}

void printWaitingLines(PlayDisplay* display) {
    if (display->waitingLines.empty()) return;
    std::fputs(display->waitingLines.c_str(), stdout);
    std::fflush(stdout);
    display->waitingLines.clear();
}

// After a way out gave the screen back (Ctrl-Z, then fg), the view is
// entered again and drawn whole.
void noticeGivenBack(PlayDisplay* display) {
    if (!screenTakeGivenBack()) return;
    display->viewShown = false;
    printWaitingLines(display);
    display->nextLook = {};
}

// Back to the shell's screen, with the lines waiting for it.
void leaveView(PlayDisplay* display) {
    if (!display->viewShown) return;
    display->bytes.assign(screenLeaveText);
    display->bytes += display->waitingLines;
    screenWrite(display->bytes.data(), display->bytes.size(), false);
    display->waitingLines.clear();
    display->viewShown = false;
}

ViewMoment momentHeard(const Engine* engine, const Song& song, bool paused) {
    ViewMoment moment{getOrder(engine), getRow(engine), getTimeMs(engine), paused, {}};
    for (int channel = 0; channel < song.channelCount; ++channel)
        moment.levels[channel] = getChannelRecord(engine, channel).level;
    return moment;
}

// One write: the alternate screen left for the waiting lines and entered
// again, or entered for the first time, then the lines that changed.
void drawView(PlayDisplay* display, const Engine* engine, const Song& song, ListPlace place, bool paused) {
    std::string& bytes = display->bytes;
    bytes.clear();
    if (display->viewShown && !display->waitingLines.empty()) {
        bytes += screenLeaveText;
        bytes += display->waitingLines;
        display->waitingLines.clear();
        display->viewShown = false;
    }
    if (!display->viewShown) {
        bytes += screenEnterText;
        display->frame.shown.clear();
    }
    patternViewCompose(song, place, momentHeard(engine, song, paused), display->size, &display->lines);
    screenFrameAppend(&display->frame, display->lines, &bytes);
    if (!bytes.empty()) screenWrite(bytes.data(), bytes.size(), true);
    display->viewShown = true;
}

}  // namespace

void displayOpen(PlayDisplay* display, bool viewWanted) {
    display->viewPossible = screenInit();
    display->viewWanted = viewWanted;
    if (display->viewPossible) display->size = screenSize();
}

void displayUpdate(PlayDisplay* display, const Engine* engine, const Song& song, ListPlace place, bool paused) {
    noticeGivenBack(display);
    if (screenTakeResize()) {
        display->size = screenSize();
        display->frame.shown.clear();
        display->nextLook = {};
    }
    const auto now = Clock::now();
    if (now < display->nextLook) return;
    if (viewToShow(*display)) {
        drawView(display, engine, song, place, paused);
        // On the beat of the frames, unless a whole frame late.
        display->nextLook = now - display->nextLook < frameInterval ? display->nextLook + frameInterval
                                                                    : now + frameInterval;
    } else {
        leaveView(display);
        printStatusLine(display, engine);
        display->nextLook = now + statusInterval;
    }
}

void displayToggleView(PlayDisplay* display) {
    if (!display->viewPossible) return;
    display->viewWanted = !display->viewWanted;
    display->nextLook = {};
}

void displayPrintLine(PlayDisplay* display, const std::string& line) {
    if (display->viewShown) {
        if (display->statusShown) display->waitingLines += '\n';
        display->statusShown = false;
        display->waitingLines += line;
        display->waitingLines += '\n';
        return;
    }
    endStatusLine(display);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void displayEnd(PlayDisplay* display) {
    noticeGivenBack(display);
    leaveView(display);
    printWaitingLines(display);
    endStatusLine(display);
}
