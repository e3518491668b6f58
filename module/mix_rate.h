// The rate everything is rendered at, fixed at build time, and the volume ramp
// that follows from it. The sequencer (frames per tick), the voices (the
// resampling step) and the mixer (ramps) all read these.
#pragma once

#include <cstdint>

constexpr int32_t mixRate = 44100;  // output frames per second

namespace mixRateDetail {
constexpr int32_t rampFramesAt44100 = 128;
constexpr int32_t rampReferenceRate = 44100;  // frames per second
}  // namespace mixRateDetail

// Output frames of one volume ramp: 128 at 44100 Hz, the same time at other rates.
constexpr int32_t rampLength = mixRate * mixRateDetail::rampFramesAt44100 / mixRateDetail::rampReferenceRate;
// Single precision on purpose: the ramp steps are formed with this rounded value.
constexpr float rampLengthInv = static_cast<float>(1.0 / rampLength);
