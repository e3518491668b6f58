// The rate an engine renders at. The mixer makes its frames at this rate,
// and the sequencer (frames per tick), the voices (the resampling step), the
// volume ramps and the output all read it from the engine. It is 44100
// unless a caller chooses another before output starts; it never changes
// while a song renders.
#pragma once

#include <cstdint>

struct Engine;

constexpr int32_t defaultMixRate = 44100;  // output frames per second
constexpr int32_t minMixRate = 8000;       // the range a caller may choose from, frames per second
constexpr int32_t maxMixRate = 192000;

// True for a rate from minMixRate to maxMixRate.
bool mixRateValid(int32_t rate);

// Sets the engine's mixRate and what the mixer derives from it (the ramp
// length). Precondition: mixRateValid(rate), and no output running.
void mixRateSet(Engine* engine, int32_t rate);
