// The tick driver: song position, speed and tempo.
#pragma once

#include "module/song.h"
#include "sequencer/channel.h"

void songTick(Song* song);
// Frames per tick for a tempo; a tempo below 1 (only a song header can give one) plays at 125.
void setBpm(Song* song, int bpm);
void resetChannel(Channel* channel, const Sample* sample);

// The row and tick passes that songTick runs (row.cpp, tick_effects.cpp).
void processRow(Song* song);
void processTickEffects(Song* song);

// The volume-column byte (1..255) at the row tick, and its running part on
// the later ticks of the row (volume_column.cpp).
void applyVolumeColumn(Channel* channel, uint8_t value);
void applyVolumeColumnLaterTick(Channel* channel, uint8_t value);
