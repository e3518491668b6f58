// STUB: replaced by the tick driver.
#include "sequencer/tick.h"
Channel channels[channelTableSize];
void songTick(Song*) {}
void setBpm(Song* song, int bpm) { song->bpm = bpm; song->samplesPerTick = 882; }
void resetChannel(Channel*, const Sample*) {}
const Cell* currentRowCells(const Song*) { return nullptr; }
ChannelSelection selectChannelSample(const Song*, const Channel*) { return {&silentInstrument, &silentSample}; }
void processRow(Song*) {}
void processTickEffects(Song*) {}
void applyVolumeColumn(Channel*, uint8_t) {}
