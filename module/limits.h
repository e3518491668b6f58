// The limits a loaded song keeps so that playback never reads outside its
// records. The module format itself stays within them; a module that breaks
// one is clamped where a sound reading exists and rejected where none does.
#pragma once

#include <cstdint>

#include "module/song.h"

constexpr int maxChannelCount = 32;       // channels of a song; the sequencer's table holds as many
constexpr uint32_t maxModulePatterns = 256;
constexpr uint32_t maxPatternRows = 256;
constexpr int maxInstrumentCount = 128;   // cells name instruments 1..128

// Header values, checked once the header is read and before anything is
// built from them: clamps songLength, restartPosition and a negative
// instrumentCount; false when the channel, pattern or instrument count is
// beyond what the format holds.
bool songApplyHeaderLimits(Song* song, uint32_t modulePatternCount);

bool patternRowsAllowed(uint32_t rows);

// The note and instrument bytes of a packed cell as stored in a Cell: 97 is
// key-off (255), notes 98..254 and instruments above 128 become 0 ("none").
uint8_t cellStoredNote(uint8_t moduleNote);
uint8_t cellStoredInstrument(uint8_t moduleInstrument);

// Point counts above 12 become 12; a sustain or loop flag whose point index is
// not below the point count is cleared.
void instrumentApplyEnvelopeLimits(Instrument* instrument);

// Loops that would end beyond the sample are shortened, or dropped when they
// start beyond it, so the guard frame stays inside the data.
void sampleApplyLoopLimits(Sample* sample);
