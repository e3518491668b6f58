// Output settings, fixed at build time, and the values playStart derives from them.
#pragma once

#include <cstdint>

constexpr int32_t mixRate = 44100;   // frames per second
constexpr int32_t bufferMs = 1000;   // the ring holds about twice this

// Derived by playStart (computeOutputSettings), read by the mixer and renderer.
extern float mixRateInv;             // 1 / mixRate, single precision
extern int32_t blockFrames;          // frames per block, a multiple of 4
extern int32_t ringFrames;           // frames in the whole ring
extern int32_t rampLength;           // frames of one volume ramp
extern float rampLengthInv;          // 1 / rampLength, single precision

void computeOutputSettings(int32_t rate, int32_t ringMs);
