// The tick driver: song position, speed and tempo.
#pragma once

#include "module/song.h"
#include "sequencer/channel.h"

struct Engine;

// The tick handler the loader installs: runs the engine's song one tick on.
void songTick(Engine* engine);
// Frames per tick for a tempo, at the engine's rate; a tempo below 1 (only a
// song header can give one) plays at 125.
void setBpm(Engine* engine, int bpm);
void resetChannel(Channel* channel, const Sample* sample);

// The row and tick passes that songTick runs (row.cpp, tick_effects.cpp).
void processRow(Engine* engine);
void processTickEffects(Engine* engine);

// The volume-column byte (1..255) at the row tick, and its running part on
// the later ticks of the row (volume_column.cpp).
void applyVolumeColumn(Channel* channel, uint8_t value);
void applyVolumeColumnLaterTick(Channel* channel, uint8_t value);
