// Where a pass through a song ends: at the row tick at which the song comes
// back to an order it has already played in that pass (the end of the order
// list, or a jump backwards). The song itself loops for ever; a caller that
// wants it to end sets passesToPlay.
#pragma once

#include "module/song.h"
#include "sequencer/sequencer.h"

// Clears the count of passes, as a start does; passesToPlay stays.
void songPassReset(Song* song);

// Runs the tick handler of the sequencer's song and notes the orders it
// enters. True for a tick at which a pass ends; when that was the last pass
// to play, the song has ended, and the tick's frames are not to be rendered:
// its order, row, speed and bpm are put back as they were before the tick.
bool songPassTick(Sequencer* sequencer);
