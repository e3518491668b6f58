/*
 * Range-checks a mix rate and stores one together with its derived ramp values.
 */
#include "mixer/mix_rate.h"

#include "mixer/volume_ramp.h"

bool mixRateValid(int32_t rate) { return rate >= minMixRate && rate <= maxMixRate; }

void mixRateSet(Mixer* mixer, int32_t rate) {
    mixer->mixRate = rate;
    mixer->rampLength = rampLengthAt(rate);
    // Reads the rampLength just stored, so it must come after it.
    mixer->rampLengthInv = rampLengthInverse(mixer->rampLength);
}
