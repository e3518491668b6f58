/*
 * Compares the lines to draw with the copy kept in the frame and emits escape sequences and text
 * for the differing ones only, then keeps the new lines for the next comparison.
 */
#include "tools/play/screen_frame.h"

#include <cstdio>

namespace {

// VT sequences.
constexpr char updateBegin[] = "\x1b[?2026h";  // synchronized update: hold the drawing...
constexpr char updateEnd[] = "\x1b[?2026l";    // ...and show it all now
constexpr char highlightOn[] = "\x1b[7m";      // reverse video
constexpr char highlightOff[] = "\x1b[0m";
constexpr char eraseToLineEnd[] = "\x1b[K";

bool sameLine(const ViewLine& a, const ViewLine& b) { return a.highlighted == b.highlighted && a.text == b.text; }

void appendLine(const ViewLine& line, int index, std::string* out) {
    char moveTo[32];
    std::snprintf(moveTo, sizeof moveTo, "\x1b[%d;1H", index + 1);  // lines count from 1
    *out += moveTo;
    if (line.highlighted) *out += highlightOn;
    *out += line.text;
    // Reverse video ends before the erase, so the highlight stops with the text and does not
    // depend on how the terminal fills erased cells.
    if (line.highlighted) *out += highlightOff;
    *out += eraseToLineEnd;
}

}  // namespace

void screenFrameAppend(ScreenFrame* frame, const std::vector<ViewLine>& lines, std::string* out) {
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < frame->shown.size() && sameLine(frame->shown[i], lines[i])) continue;
        // The opening mark waits for the first changed line, so an unchanged frame adds no bytes.
        if (!changed) *out += updateBegin;
        changed = true;
        appendLine(lines[i], static_cast<int>(i), out);
    }
    if (changed) *out += updateEnd;
    frame->shown = lines;
}
