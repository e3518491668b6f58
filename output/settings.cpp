#include "output/settings.h"

namespace {
constexpr int32_t blockMs = 20;  // nominal block length
constexpr int32_t blockFrameMultiple = 4;
}  // namespace

int32_t blockFramesAt(int32_t rate) {
    return (rate * blockMs / 1000 + blockFrameMultiple - 1) & ~(blockFrameMultiple - 1);
}

void computeOutputSettings(Ring* ring, int32_t rate, int32_t ringMs) {
    ring->blockFrames = blockFramesAt(rate);
    ring->ringFrames = (ringMs / blockMs) * ring->blockFrames * 2;
}
