// What happens to a position that passes the end of a sample's loop: the
// forward wrap and the ping-pong reflection, each in constant time however
// far the last step overshot (a huge step may cross the loop many times).
#pragma once

#include <cstdint>

#include "module/song.h"

// Voice direction values.
constexpr int32_t directionForward = 1;
constexpr int32_t directionBackward = 2;  // only inside a ping-pong loop

// A sample's loop in frames, held to the int32 range of a voice position.
struct LoopBounds {
    int64_t start;      // loopStart
    int64_t end;        // loopStart + loopLength: the frame at which playback wraps or ends
    int64_t length;     // end - start; 0 for a sample with nothing to loop
    int64_t sampleEnd;  // the sample's length
};

LoopBounds loopBounds(const Sample& sample);

struct LoopLanding {
    uint64_t position;  // signed 32.32
    int32_t direction;
};

// The position boundary * 2^32 + overshoot (boundary at or past the loop end)
// less the loop length as often as it takes to fall below the loop end.
uint64_t wrapForwardLoop(const LoopBounds& loop, int64_t boundary, uint64_t overshoot);

// Ping-pong: the position boundary * 2^32 + overshoot, having passed the loop
// end moving forward, reflected at the loop's ends until it lies inside.
LoopLanding reflectPastEnd(const LoopBounds& loop, int64_t boundary, uint64_t overshoot);

// Ping-pong: the position start * 2^32 - overshoot, having reached or passed
// the loop start moving backward, reflected until it lies inside. Landing
// exactly on the start reflects to one 2^-32 unit below it.
LoopLanding reflectPastStart(const LoopBounds& loop, uint64_t overshoot);
