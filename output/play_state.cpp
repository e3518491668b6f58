#include "output/play_state.h"

#include "engine/engine.h"
#include "output/settings.h"
#include "sequencer/sequencer.h"

void playResetState(Engine* engine, Song* song) {
    sequencerReset(&engine->sequencer, song);
    computeOutputSettings(&engine->ring, engine->sequencer.mixer.mixRate, bufferMs);
}
