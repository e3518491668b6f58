// The voice mixer: linear interpolation at a 32.32 step, click-free volume
// ramps, forward and ping-pong loops, added into float stereo frames.
#pragma once

#include <cstdint>

struct MixFrame {
    float left;
    float right;
};

struct Engine;

// Adds the next count frames of the engine's voices 0..63 into frames.
void mixVoices(Engine* engine, MixFrame* frames, int count);

// Moves voices 0..63 through their next count frames and leaves them, ramps
// and all, exactly where mixVoices would, at a fraction of its cost: no
// frame is mixed, and frames (which may be null) is not touched.
void mixVoicesUnheard(Engine* engine, MixFrame* frames, int count);

// A voice with both gains 0 and no ramp to run adds nothing; on by default
// it is moved through its sample without being mixed. Off only to check that
// skipping changes nothing.
void mixSetSilentVoiceSkip(bool enabled);
