// Where one pass through a song ends: at the row tick at which the song comes
// back to an order it has already played (the end of the order list, or a
// jump backwards). The tools stop there, since the song itself loops for ever.
#pragma once

#include "module/song.h"

struct SongPass {
    bool visited[orderTableSize];  // orders entered so far
    bool started;                  // the first row tick has run
    bool ended;
};

// Runs the song's tick (songTick) and notes the orders it enters. True only
// for the tick at which the pass ends, the first time it does.
bool songPassTick(SongPass* pass, Song* song);
