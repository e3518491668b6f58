// The bytes that bring a terminal from the lines it shows to the next ones:
// each line that changed is written over in place (the cursor put at its
// start, the text, the rest of the line erased), the others not at all, and
// nothing scrolls. The whole goes between the marks of a synchronized update,
// which the terminals that know them show at once and the others ignore, so a
// frame never shows half drawn.
#pragma once

#include <string>
#include <vector>

#include "tools/play/pattern_view.h"

struct ScreenFrame {
    // The lines on the terminal, as last drawn; empty when unknown (a screen
    // just entered, a resize), and then the next frame draws every line.
    std::vector<ViewLine> shown;
};

// Appends the frame that draws lines to out, nothing when every line is as
// shown; shown becomes lines.
void screenFrameAppend(ScreenFrame* frame, const std::vector<ViewLine>& lines, std::string* out);
