#include "output/play_state.h"

#include <cstring>

#include "engine/engine.h"
#include "output/gain.h"
#include "output/settings.h"
#include "sequencer/song_pass.h"
#include "sequencer/tick.h"

void playResetState(Engine* engine, Song* song) {
    engine->song = song;
    computeOutputSettingsForLatency(engine, engine->mixRate, engine->latencyMs ? engine->latencyMs : defaultLatencyMs);
    if (engine->ringOneBlock) engine->ringFrames = engine->blockFrames;
    resetVoices(engine);
    gainStart(&engine->gain);

    song->globalVolume = song->defaultGlobalVolume;
    song->nextOrder = -1;
    song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->order = 0;
    song->tickSamplesLeft = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->timeMs = 0;
    song->renderedFrames = 0;
    songPassReset(song);
    setBpm(engine, song->defaultBpm);

    const int used = usedChannelCount(song);
    for (int i = 0; i < used; ++i) {
        std::memset(&engine->channels[i], 0, sizeof(Channel));
        engine->channels[i].voice = &engine->voices[i];
    }
}
