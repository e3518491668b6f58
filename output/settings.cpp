#include "output/settings.h"

int32_t blockFrames;
int32_t ringFrames;

namespace {
constexpr int32_t blockMs = 20;  // nominal block length
constexpr int32_t blockFrameMultiple = 4;
}  // namespace

int32_t blockFramesAt(int32_t rate) {
    return (rate * blockMs / 1000 + blockFrameMultiple - 1) & ~(blockFrameMultiple - 1);
}

void computeOutputSettings(int32_t rate, int32_t ringMs) {
    blockFrames = blockFramesAt(rate);
    ringFrames = (ringMs / blockMs) * blockFrames * 2;
}
