/*
 * Rewinds a song so that the next songTick runs as a row tick from order 0, row 0.
 */
#include "sequencer/sequencer.h"

#include <cstring>

#include "sequencer/song_pass.h"
#include "sequencer/tick.h"

void sequencerReset(Sequencer* sequencer, Song* song) {
    sequencer->song = song;
    resetVoices(&sequencer->mixer);

    song->globalVolume = song->defaultGlobalVolume;
    // Minus one means no position is decided, so the first row tick keeps the order and row set
    // below.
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
    // Works through sequencer->song, so that must be assigned first.
    setBpm(sequencer, song->defaultBpm);

    const int used = usedChannelCount(song);
    for (int i = 0; i < used; ++i) {
        // This wipes the voice pointer too, so the binding has to follow.
        std::memset(&sequencer->channels[i], 0, sizeof(Channel));
        sequencer->channels[i].voice = &sequencer->mixer.voices[i];
    }
}
