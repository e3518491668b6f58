// The song's volume, applied to the mixed frames as they become PCM. A
// caller may change it from any thread at any time; the renderer takes the
// new value at the next frames it converts and slides there over a few
// milliseconds, so that a change, a fade or a duck makes no click. At full
// volume (1) with no slide under way nothing is touched: the PCM is, bit for
// bit, the conversion of the mix alone.
//
// Threading: wanted is stored by any thread (release) and loaded by the
// renderer (acquire); the rest is the renderer's.
#pragma once

#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"

constexpr int32_t gainUnit = 65536;                 // wanted: volume x 65536
constexpr int32_t maxGain = 4 * gainUnit;           // volume 4
constexpr int32_t gainSlideMilliseconds = 5;        // how long a change takes to arrive

struct OutputGain {
    std::atomic<int32_t> wanted;  // 0..maxGain: 1/65536 steps of volume
    int32_t applied;              // what the frames converted last were at, 0..maxGain
    int32_t from;                 // where the slide under way started
    int32_t slideFrames;          // its length
    int32_t slideDone;            // frames of it converted; == slideFrames: none under way
};

// Full volume, no slide: a record made zero is at volume 0, this one at 1.
void gainReset(OutputGain* gain);
// At the start of a performance: at the volume wanted at once, no slide.
void gainStart(OutputGain* gain);
// Asks for volume wanted / gainUnit (0..maxGain); any thread.
void gainSetWanted(OutputGain* gain, int32_t wanted);
int32_t gainWanted(const OutputGain* gain);

// Scales count frames in place by the volume, sliding towards the one
// wanted now over gainSlideMilliseconds at rate; nothing at full volume.
void gainApply(OutputGain* gain, MixFrame* frames, int32_t count, int32_t rate);
