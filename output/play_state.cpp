#include "output/play_state.h"

#include "engine/engine.h"
#include "output/channel_controls.h"
#include "output/gain.h"
#include "output/settings.h"
#include "sequencer/sequencer.h"

void playResetState(Engine* engine, Song* song) {
    sequencerReset(&engine->sequencer, song);
    // With every voice silent, the channels' gains take hold at once.
    channelControlsApply(&engine->channelControls, &engine->sequencer.mixer);
    Ring& ring = engine->ring;
    computeOutputSettingsForLatency(&ring, engine->sequencer.mixer.mixRate,
                                    ring.latencyMs ? ring.latencyMs : defaultLatencyMs);
    if (ring.oneBlock) ring.ringFrames = ring.blockFrames;
    gainStart(&engine->gain);
}
