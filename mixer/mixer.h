// The voice mixer: linear interpolation at a 32.32 step, click-free volume
// ramps, forward and ping-pong loops, added into float stereo frames.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

struct MixFrame {
    float left;
    float right;
};

// The mixer of one song: its voices and what it derives from the rate. The
// sequencer that drives it holds it (sequencer/sequencer.h).
struct Mixer {
    Voice voices[voiceTableSize];
    int32_t mixRate;      // output frames per second; fixed while a song renders
    int32_t rampLength;   // output frames of one volume ramp at mixRate
    float rampLengthInv;  // 1 / rampLength, single precision
    // Each channel's gain over what the song asks of its voices, in 1/65536
    // (channelGainUnit: as the song plays it); kept across resets of the
    // voices (mixer/channel_gain.h).
    int32_t channelGains[mixerChannelCount];
};

// Adds the next count frames of the mixer's voices 0..63 into frames.
void mixVoices(Mixer* mixer, MixFrame* frames, int count);

// Moves voices 0..63 through their next count frames and leaves them, ramps
// and all, exactly where mixVoices would, at a fraction of its cost: no
// frame is mixed, and frames (which may be null) is not touched.
void mixVoicesUnheard(Mixer* mixer, MixFrame* frames, int count);

// A voice with both gains 0 and no ramp to run adds nothing; on by default
// it is moved through its sample without being mixed. Off only to check that
// skipping changes nothing.
void mixSetSilentVoiceSkip(bool enabled);
