/*
 * Derives block and ring lengths in frames from the sample rate.
 */
#include "output/settings.h"

#include "output/ring.h"

namespace {
constexpr int32_t blockFrameMultiple = 4;
constexpr int32_t millisecondsPerSecond = 1000;
}  // namespace

int32_t blockFramesAt(int32_t rate) {
    // At 44100 Hz, 882 frames round up to 884.
    return (rate * blockMs / millisecondsPerSecond + blockFrameMultiple - 1) & ~(blockFrameMultiple - 1);
}

void computeOutputSettings(Ring* ring, int32_t rate, int32_t ringMs) {
    ring->blockFrames = blockFramesAt(rate);
    // Dividing first keeps whole blocks: 1000 ms gives 50, doubled to 100.
    ring->ringFrames = (ringMs / blockMs) * ring->blockFrames * 2;
}

