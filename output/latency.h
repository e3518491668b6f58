// The ring a start makes: as long as the latency a play asked for (how far
// ahead of the device it is kept full, and so how soon a change made while
// the song plays is heard), the player's two seconds by default, or a single
// block for a caller that takes the frames as it needs them.
#pragma once

#include <cstdint>

#include "output/ring.h"
#include "output/settings.h"

constexpr int32_t defaultLatencyMs = 2 * bufferMs;
constexpr int32_t minLatencyMs = 20;
constexpr int32_t maxLatencyMs = defaultLatencyMs;

// True for a latency from minLatencyMs to maxLatencyMs.
bool latencyValid(int32_t latencyMs);

// Sets the ring's blockFrames and ringFrames for a start at rate, as its
// latencyMs (0: the default) and oneBlock ask: the usual blocks as long as
// the ring holds enough of them, so that the samples are those of any other
// ring; shorter blocks below that, since the render thread refills a block
// only once the device has left it.
void latencyShapeRing(Ring* ring, int32_t rate);
