// Instrument volume and panning envelopes, fade-out and effect L.
#pragma once

#include <cstdint>

#include "module/song.h"
#include "sequencer/channel.h"

// One of a channel's two sets of envelope fields.
struct EnvelopeState {
    int32_t* tick;
    int32_t* point;
    int32_t* value;
    int32_t* level;
    int32_t* step;
    uint8_t* done;
};

// An instrument's envelope: points with count, flags, sustain and loop indices.
struct EnvelopeShape {
    const EnvelopePoint* points;
    uint8_t pointCount;
    uint8_t flags;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
};

void envelopeStep(Channel* channel, const EnvelopeState& state, const EnvelopeShape& envelope,
                  uint8_t updateBit);
void updateEnvelopes(Channel* channel, const Instrument* instrument, bool rowStart);
void envelopeSetPosition(Channel* channel, const Instrument* instrument, int position);
