#include "engine/engine.h"

#include "mixer/mix_rate.h"

void engineInit(Engine* engine) {
    mixRateSet(&engine->sequencer.mixer, defaultMixRate);
    engine->renderThreadDone.store(true, std::memory_order_relaxed);
    gainReset(&engine->gain);
}
