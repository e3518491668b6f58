#include "output/play_state.h"

#include <cstring>

#include "mixer/voice.h"
#include "output/settings.h"
#include "sequencer/channel.h"
#include "sequencer/song_pass.h"
#include "sequencer/tick.h"

void playResetState(Song* song) {
    computeOutputSettings(mixRate, bufferMs);
    resetVoices();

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
    setBpm(song, song->defaultBpm);

    int used = song->channelCount;
    if (used > channelTableSize) used = channelTableSize;
    for (int i = 0; i < used; ++i) {
        std::memset(&channels[i], 0, sizeof(Channel));
        channels[i].voice = &voices[i];
    }
}
