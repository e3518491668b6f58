// songbox-play's view of the song being heard, as lines of text for a
// terminal of a given size (here 60 columns):
//
//   [1/3] "flow" (FastTracker v2.00)                  the place in the list, the names
//   ord 3/24 pat 5 row 12/64 0:41.23                  where the sound is, and paused
//      | 1 ######    | 2 ##        | 3              +5   a level bar per channel, and
//    10|C-4 01 40 A0F|... -- -- ...|... -- -- ...          how many channels did not fit
//    11|... -- -- ...|D#5 02 -- 104|... -- -- ...
//    12|C-4 01 40 A0F|... -- -- ...|... -- -- ...     the row being heard, highlighted,
//    13|... -- -- ...|... -- -- ...|... -- -- ...     in the middle of the rows shown
//
// Each channel takes a column of 13 characters in FastTracker 2's notation
// (tools/support/tracker_notation.h); the channels that do not fit the width
// are left out from the last, and their count closes the level line. Rows
// before the first and after the last of the pattern are blank. Nothing is
// written in a line's last column, so that no terminal wraps a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/limits.h"
#include "module/song.h"
#include "platform/screen.h"

// The smallest terminal the view is drawn on; below, songbox-play keeps to its status line.
constexpr int viewMinColumns = 40;
constexpr int viewMinLines = 8;

struct ViewLine {
    std::string text;  // printable ASCII; a highlighted line is padded to the width drawn
    bool highlighted;
};

// The song's place in songbox-play's list.
struct ListPlace {
    int number;  // 1..count
    int count;
};

// What the position queries tell of the moment being heard.
struct ViewMoment {
    int order;      // position in the order list
    int row;
    int32_t timeMs;
    bool paused;
    uint8_t levels[maxChannelCount];  // each channel's level, 0..127
};

bool patternViewFits(ScreenSize size);
// Sets lines to the size's count of lines of the view; the strings keep
// their room from frame to frame.
void patternViewCompose(const Song& song, ListPlace place, const ViewMoment& moment, ScreenSize size,
                        std::vector<ViewLine>* lines);
