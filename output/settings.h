// Output settings fixed at build time, and the ring sizes playStart derives from them.
#pragma once

#include <cstdint>

#include "mixer/mix_rate.h"

constexpr int32_t bufferMs = 1000;  // the ring holds about twice this

// Derived by computeOutputSettings, which playStart and the offline renderer call.
extern int32_t blockFrames;  // frames per block, a multiple of 4
extern int32_t ringFrames;   // frames in the whole ring

void computeOutputSettings(int32_t rate, int32_t ringMs);
// The blockFrames that computeOutputSettings derives for rate, without setting it.
int32_t blockFramesAt(int32_t rate);
