#include "output/settings.h"

#include <algorithm>

#include "output/ring.h"

namespace {
constexpr int32_t blockMs = 20;  // nominal block length
constexpr int32_t blockFrameMultiple = 4;
constexpr int32_t millisecondsPerSecond = 1000;
// A ring of fewer blocks would leave the device, and the sound server behind
// it, less than half the ring while the render thread refills the rest.
constexpr int32_t minRingBlocks = 4;
constexpr int32_t ringsPerBuffer = 2;  // computeOutputSettings's ring is twice its ringMs

int32_t roundDownToFrameMultiple(int32_t frames) { return frames & ~(blockFrameMultiple - 1); }
}  // namespace

int32_t blockFramesAt(int32_t rate) {
    return (rate * blockMs / millisecondsPerSecond + blockFrameMultiple - 1) & ~(blockFrameMultiple - 1);
}

void computeOutputSettings(Ring* ring, int32_t rate, int32_t ringMs) {
    ring->blockFrames = blockFramesAt(rate);
    ring->ringFrames = (ringMs / blockMs) * ring->blockFrames * 2;
}

bool latencyValid(int32_t latencyMs) { return latencyMs >= minLatencyMs && latencyMs <= maxLatencyMs; }

void computeOutputSettingsForLatency(Ring* ring, int32_t rate, int32_t latencyMs) {
    if (latencyMs >= minRingBlocks * blockMs) {
        computeOutputSettings(ring, rate, latencyMs / ringsPerBuffer);
        return;
    }
    const int64_t latencyFrames = int64_t{rate} * latencyMs / millisecondsPerSecond;
    ring->blockFrames =
        std::max(blockFrameMultiple, roundDownToFrameMultiple(static_cast<int32_t>(latencyFrames / minRingBlocks)));
    ring->ringFrames = ring->blockFrames * minRingBlocks;
}
