#include "output/settings.h"

#include "engine/engine.h"

namespace {
constexpr int32_t blockMs = 20;  // nominal block length
constexpr int32_t blockFrameMultiple = 4;
}  // namespace

int32_t blockFramesAt(int32_t rate) {
    return (rate * blockMs / 1000 + blockFrameMultiple - 1) & ~(blockFrameMultiple - 1);
}

void computeOutputSettings(Engine* engine, int32_t rate, int32_t ringMs) {
    engine->blockFrames = blockFramesAt(rate);
    engine->ringFrames = (ringMs / blockMs) * engine->blockFrames * 2;
}
