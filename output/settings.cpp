#include "output/settings.h"

float mixRateInv;
int32_t blockFrames;
int32_t ringFrames;
int32_t rampLength;
float rampLengthInv;

namespace {
constexpr int32_t blockMs = 20;             // nominal block length
constexpr int32_t rampFramesAt44100 = 128;  // one volume ramp at 44100 Hz
constexpr int32_t rampReferenceRate = 44100;
}  // namespace

void computeOutputSettings(int32_t rate, int32_t ringMs) {
    blockFrames = (rate * blockMs / 1000 + 3) & ~3;  // rounded up to a multiple of 4
    ringFrames = (ringMs / blockMs) * blockFrames * 2;
    rampLength = rate * rampFramesAt44100 / rampReferenceRate;
    mixRateInv = static_cast<float>(1.0 / rate);
    rampLengthInv = static_cast<float>(1.0 / rampLength);
}
