// The rate everything is rendered at, fixed at build time. The mixer makes
// its frames at this rate, and the sequencer (frames per tick), the voices
// (the resampling step), the volume ramps and the output all read it.
#pragma once

#include <cstdint>

constexpr int32_t mixRate = 44100;  // output frames per second
