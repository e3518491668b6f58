// The tick driver: song position, speed and tempo.
#pragma once

#include "module/song.h"
#include "sequencer/channel.h"

void songTick(Song* song);
void setBpm(Song* song, int bpm);
void resetChannel(Channel* channel, const Sample* sample);

// The row and tick passes that songTick runs (row.cpp, tick_effects.cpp).
void processRow(Song* song);
void processTickEffects(Song* song);
void applyVolumeColumn(Channel* channel, uint8_t value);
