// Output settings fixed at build time, and the ring sizes a start derives from them.
#pragma once

#include <cstdint>

#include "output/ring.h"

constexpr int32_t bufferMs = 1000;  // the ring holds about twice this
constexpr int32_t blockMs = 20;     // nominal block length

// Sets the ring's blockFrames and ringFrames for rate; playStart and the
// offline renderer call it.
void computeOutputSettings(Ring* ring, int32_t rate, int32_t ringMs);
// The blockFrames that computeOutputSettings derives for rate, without setting it.
int32_t blockFramesAt(int32_t rate);

