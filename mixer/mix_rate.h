// The rate a song renders at. The mixer makes its frames at this rate,
// and the sequencer (frames per tick), the voices (the resampling step), the
// volume ramps and the output all read it from the mixer. It is 44100
// unless a caller chooses another before output starts; it never changes
// while a song renders.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

constexpr int32_t defaultMixRate = 44100;  // output frames per second
constexpr int32_t minMixRate = 8000;       // the range a caller may choose from, frames per second
constexpr int32_t maxMixRate = 192000;

// True for a rate from minMixRate to maxMixRate.
bool mixRateValid(int32_t rate);

// Sets the mixer's mixRate and what it derives from it (the ramp length).
// Precondition: mixRateValid(rate), and no output running.
void mixRateSet(Mixer* mixer, int32_t rate);
