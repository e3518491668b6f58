// The mixed float frames as the device plays them: 16-bit PCM, rounded to
// nearest with halfway cases to even, clipped.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount);
