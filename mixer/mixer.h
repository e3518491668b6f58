// The voice mixer: linear interpolation at a 32.32 step, click-free volume
// ramps, forward and ping-pong loops, added into float stereo frames.
#pragma once

#include <cstdint>

struct MixFrame {
    float left;
    float right;
};

// Adds the next count frames of voices 0..63 into frames.
void mixVoices(MixFrame* frames, int count);

// Moves voices 0..63 through their next count frames and leaves them, ramps
// and all, exactly where mixVoices would, at a fraction of its cost: no
// frame is mixed, and frames (which may be null) is not touched.
void mixVoicesUnheard(MixFrame* frames, int count);

// Frames from now within which a volume ramp may run, if a call of the mixer
// starts now: the longest ramp under way, or a whole new one for gains that
// changed. Past them, a call's frames may be cut anywhere without changing
// where the voices end up.
int32_t mixRampReach();

// A voice with both gains 0 and no ramp to run adds nothing; on by default
// it is moved through its sample without being mixed. Off only to check that
// skipping changes nothing.
void mixSetSilentVoiceSkip(bool enabled);
