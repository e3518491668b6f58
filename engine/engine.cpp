/*
 * Gives a new engine its starting state, part by part.
 */
#include "engine/engine.h"

#include "mixer/channel_gain.h"
#include "mixer/mix_rate.h"

void engineInit(Engine* engine) {
    mixRateSet(&engine->sequencer.mixer, defaultMixRate);
    // True because no render thread runs yet; playStop waits for this.
    engine->renderThreadDone.store(true, std::memory_order_relaxed);
    gainReset(&engine->gain);
    channelGainsReset(&engine->sequencer.mixer);
    channelControlsReset(&engine->channelControls);
}
