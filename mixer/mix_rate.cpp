#include "mixer/mix_rate.h"

#include "engine/engine.h"
#include "mixer/volume_ramp.h"

bool mixRateValid(int32_t rate) { return rate >= minMixRate && rate <= maxMixRate; }

void mixRateSet(Engine* engine, int32_t rate) {
    engine->mixRate = rate;
    engine->rampLength = rampLengthAt(rate);
    engine->rampLengthInv = rampLengthInverse(engine->rampLength);
}
