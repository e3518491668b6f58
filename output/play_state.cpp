#include "output/play_state.h"

#include "engine/engine.h"
#include "output/channel_controls.h"
#include "output/gain.h"
#include "output/latency.h"
#include "sequencer/sequencer.h"

void playResetState(Engine* engine, Song* song) {
    sequencerReset(&engine->sequencer, song);
    // With every voice silent, the channels' gains take hold at once.
    channelControlsApply(&engine->channelControls, &engine->sequencer.mixer);
    latencyShapeRing(&engine->ring, engine->sequencer.mixer.mixRate);
    gainStart(&engine->gain);
}
