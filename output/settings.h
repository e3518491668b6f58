// Output settings fixed at build time, and the ring sizes a start derives from them.
#pragma once

#include <cstdint>

#include "output/ring.h"

constexpr int32_t bufferMs = 1000;  // the ring holds about twice this

// How far ahead of the device a play keeps the ring full: what it takes for
// a change made while the song plays to be heard. The player's ring of twice
// bufferMs unless a caller chooses a shorter one.
constexpr int32_t defaultLatencyMs = 2 * bufferMs;
constexpr int32_t minLatencyMs = 20;
constexpr int32_t maxLatencyMs = defaultLatencyMs;

// Sets the ring's blockFrames and ringFrames for rate; playStart and the
// offline renderer call it.
void computeOutputSettings(Ring* ring, int32_t rate, int32_t ringMs);
// The blockFrames that computeOutputSettings derives for rate, without setting it.
int32_t blockFramesAt(int32_t rate);

// True for a latency from minLatencyMs to maxLatencyMs.
bool latencyValid(int32_t latencyMs);
// The settings of a ring of latencyMs (minLatencyMs..maxLatencyMs): the
// usual blocks as long as the ring holds enough of them, so that the
// samples are those of any other ring; shorter blocks below that, since the
// render thread refills a block only once the device has left it.
void computeOutputSettingsForLatency(Ring* ring, int32_t rate, int32_t latencyMs);
