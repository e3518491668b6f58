#include "tools/support/song_pass.h"

#include "sequencer/tick.h"

bool songPassTick(SongPass* pass, Song* song) {
    const bool rowTick = song->tick == 0;
    // A decided next order means this row tick enters that order.
    const bool entersOrder = rowTick && (song->nextOrder >= 0 || !pass->started);
    songTick(song);
    if (!rowTick) return false;
    pass->started = true;
    if (!entersOrder || pass->ended) return false;
    auto order = static_cast<uint8_t>(song->order);
    pass->ended = pass->visited[order];
    pass->visited[order] = true;
    return pass->ended;
}
