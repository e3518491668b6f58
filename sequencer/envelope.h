// Instrument volume and panning envelopes, fade-out and effect L.
#pragma once

#include <cstdint>

#include "module/song.h"
#include "sequencer/channel.h"

// One of a channel's two sets of envelope fields.
struct EnvelopeState {
    int32_t* tick;    // ticks along the envelope
    int32_t* point;   // index of the awaited point (end of the segment being followed)
    int32_t* value;   // running value, 16.16
    int32_t* level;   // output: integer part of value, or a point's value while holding or ended
    int32_t* step;    // per-tick increment of value, 16.16
    uint8_t* done;    // set once the last point is reached
};

// An instrument's envelope: points with count, flags, sustain and loop indices.
struct EnvelopeShape {
    const EnvelopePoint* points;  // envelopeCapacity entries
    uint8_t pointCount;
    uint8_t flags;                // EnvelopeFlag bits
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
};

// Advances one envelope by one tick; updateBit is the updateFlags bit it sets
// (updateVolume or updatePan).
void envelopeStep(Channel* channel, const EnvelopeState& state, const EnvelopeShape& envelope,
                  uint8_t updateBit);
// The per-tick pass of one channel: both envelopes, the key-off cut (row tick
// only) and the fade-out.
void updateEnvelopes(Channel* channel, const Instrument* instrument, bool rowStart);
// Effect L: moves the volume envelope to tick position (0..255).
void envelopeSetPosition(Channel* channel, const Instrument* instrument, int position);
