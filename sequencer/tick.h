// The tick driver: song position, speed and tempo.
#pragma once

#include "module/song.h"
#include "sequencer/channel.h"
#include "sequencer/sequencer.h"

// The tick handler the loader installs: runs the sequencer's song one tick on.
void songTick(Sequencer* sequencer);
// Frames per tick for a tempo, at the rate of the sequencer's mixer; a tempo
// below 1 (only a song header can give one) plays at 125.
void setBpm(Sequencer* sequencer, int bpm);
void resetChannel(Channel* channel, const Sample* sample);
