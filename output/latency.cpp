#include "output/latency.h"

#include <algorithm>

namespace {
constexpr int32_t millisecondsPerSecond = 1000;
constexpr int32_t blockFrameMultiple = 4;
// A ring of fewer blocks would leave the device, and the sound server behind
// it, less than half the ring while the render thread refills the rest.
constexpr int32_t minRingBlocks = 4;
constexpr int32_t ringsPerBuffer = 2;  // computeOutputSettings's ring is twice its ringMs

int32_t roundDownToFrameMultiple(int32_t frames) { return frames & ~(blockFrameMultiple - 1); }

void shapeForLatency(Ring* ring, int32_t rate, int32_t latencyMs) {
    if (latencyMs >= minRingBlocks * blockMs) {
        computeOutputSettings(ring, rate, latencyMs / ringsPerBuffer);
        return;
    }
    const int64_t latencyFrames = int64_t{rate} * latencyMs / millisecondsPerSecond;
    ring->blockFrames =
        std::max(blockFrameMultiple, roundDownToFrameMultiple(static_cast<int32_t>(latencyFrames / minRingBlocks)));
    ring->ringFrames = ring->blockFrames * minRingBlocks;
}
}  // namespace

bool latencyValid(int32_t latencyMs) { return latencyMs >= minLatencyMs && latencyMs <= maxLatencyMs; }

void latencyShapeRing(Ring* ring, int32_t rate) {
    shapeForLatency(ring, rate, ring->latencyMs ? ring->latencyMs : defaultLatencyMs);
    if (ring->oneBlock) ring->ringFrames = ring->blockFrames;
}
