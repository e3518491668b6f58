// Where each row of a song starts, from the sequencer alone: the first frame
// of every row tick, with the order and row it plays, as songbox-render's
// --timeline writes them. At the rate set last with mixRateSet.
//
//   mixRateSet(testEngine(), 48000);
//   std::vector<RowStart> rows = rowTimeline(song, 60 * 48000);  // the first pass, at most 60 s
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/song.h"
#include "tests/support/test_engine.h"

struct RowStart {
    int64_t frame;  // the row tick's first frame, from the song's start
    int32_t order;
    int32_t row;
    bool operator==(const RowStart&) const = default;
};

// The row ticks of the song's first pass that begin before capFrames. Resets
// the song's performance; leaves its tick handler as it was.
std::vector<RowStart> rowTimeline(Song* song, int64_t capFrames);

// "frame order row", for messages.
std::string rowStartText(const RowStart& start);
