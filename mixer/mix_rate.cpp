#include "mixer/mix_rate.h"

#include "mixer/volume_ramp.h"

int32_t mixRate = defaultMixRate;

bool mixRateValid(int32_t rate) { return rate >= minMixRate && rate <= maxMixRate; }

void mixRateSet(int32_t rate) {
    mixRate = rate;
    rampLength = rampLengthAt(rate);
    rampLengthInv = rampLengthInverse(rampLength);
}
